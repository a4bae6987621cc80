// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver on audio: the two-copy decision, and whole emissions made
// by the audio modulator, through noise of a fixed seed, off centre and
// off clock; what it does with noise alone and with a signal that goes.
#include "Channel.h"
#include "Demodulator.h"
#include "Emission.h"
#include "FonctionsC.h"
#include "FskModulator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace navtex;

namespace {

// Codes in line order, first bit on the left, from the published table.
constexpr std::uint8_t A = 0b1110001;
constexpr std::uint8_t Z = 0b1100011;
constexpr std::uint8_t E = 0b0110101;
constexpr std::uint8_t PHASING_1 = 0b0110011;
constexpr std::uint8_t ALPHA = 0b1111000;

using Amplitudes = std::array<std::array<double, 2>, 7>;

// One copy heard cleanly: 1 on the tone of each bit, nothing on the other.
Amplitudes Clean(std::uint8_t code, double strength = 1.0)
{
    Amplitudes a{};
    for (int i = 0; i < 7; ++i) {
        const bool b = (code >> (6 - i)) & 1;
        a[static_cast<std::size_t>(i)] = b ? std::array<double, 2>{strength, 0.05} : std::array<double, 2>{0.05, strength};
    }
    return a;
}

// Bit i heard on the wrong tone, only just.
Amplitudes Flipped(Amplitudes a, std::initializer_list<int> bits)
{
    for (int i : bits) {
        auto& bit = a[static_cast<std::size_t>(i)];
        const bool wasB = bit[0] > bit[1];
        bit = wasB ? std::array<double, 2>{0.45, 0.55} : std::array<double, 2>{0.55, 0.45};
    }
    return a;
}

Amplitudes Silent()
{
    Amplitudes a{};
    for (auto& bit : a)
        bit = {0.3, 0.3};
    return a;
}

// What a receiver that takes the first copy with four 1-bits prints: the
// DX copy read bit by bit if valid, else the RX copy, else nothing.
int FirstValidCopy(const Amplitudes& dx, const Amplitudes& rx)
{
    const auto hard = [](const Amplitudes& a) {
        int code = 0, ones = 0;
        for (const auto& bit : a) {
            const int b = bit[0] > bit[1] ? 1 : 0;
            code = (code << 1) | b;
            ones += b;
        }
        return ones == 4 ? code : -1;
    };
    return hard(dx) >= 0 ? hard(dx) : hard(rx);
}

constexpr double SCALE = 8; // 2A/σ² of a clear line

struct PairCase {
    const char* what;
    Amplitudes dx;
    Amplitudes rx;
    PairDecision::Kind kind;
    int code;      // expected, when kind is Code
    bool corrected;
    int firstValid; // the first-valid-copy rule's answer, -1 for lost
};

TEST(TwoCopyDecision, WeighsBothCopiesWhereTheFirstValidCopyRuleFails)
{
    const PairCase cases[] = {
        {"both clean", Clean(A), Clean(A), PairDecision::Kind::Character, A, false, A},
        {"DX with one bit wrong: not a code", Flipped(Clean(A), {2}), Clean(A), PairDecision::Kind::Character, A, true, A},
        // A with its third and sixth bits turned reads Z, a valid code: the
        // rule prints Z, while the weak bits lose against a clear RX copy.
        {"DX damaged into another code", Flipped(Clean(A), {2, 5}), Clean(A), PairDecision::Kind::Character, A, true, Z},
        {"both copies damaged in different bits", Flipped(Clean(E), {0}), Flipped(Clean(E), {6}),
         PairDecision::Kind::Character, E, true, -1},
        {"RX damaged into another code, DX clean", Clean(A), Flipped(Clean(A), {2, 5}), PairDecision::Kind::Character, A,
         true, A},
        {"two clear copies that disagree", Clean(A), Clean(Z), PairDecision::Kind::Lost, 0, false, A},
        // One a little stronger: alone, it would win by far; but a copy that
        // clearly reads another code is no damaged copy of this one.
        {"two clear copies that disagree, one stronger", Clean(A), Clean(Z, 0.9), PairDecision::Kind::Lost, 0, false, A},
        {"nothing heard", Silent(), Silent(), PairDecision::Kind::Lost, 0, false, -1},
        {"phasing pair", Clean(PHASING_1), Clean(ALPHA), PairDecision::Kind::Phasing, 0, false, PHASING_1},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PairDecision d =
            DecidePair(ScoresFromBits(c.dx, SCALE), ScoresFromBits(c.rx, SCALE), DEFAULT_MIN_MARGIN);
        EXPECT_EQ(d.kind, c.kind);
        if (c.kind == PairDecision::Kind::Character) {
            EXPECT_EQ(d.code, c.code);
            EXPECT_EQ(d.corrected, c.corrected);
        }
        EXPECT_EQ(FirstValidCopy(c.dx, c.rx), c.firstValid);
    }
}

TEST(TwoCopyDecision, ThirtyFiveCodesOfFourOnes)
{
    const auto& codes = ValidCodes();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int ones = 0;
        for (int b = 0; b < 7; ++b)
            ones += (codes[i] >> b) & 1;
        EXPECT_EQ(ones, 4);
        if (i > 0) {
            EXPECT_LT(codes[i - 1], codes[i]);
        }
    }
}

// The emission of `text` as the station's audio modulator makes it, with
// half a second of silence around it.
std::vector<float> EmissionAudio(const std::string& text, int rate, double centreHz, bool reverse = false)
{
    WorkingBuffers b;
    Generate(b, text);
    FskSettings settings;
    settings.sampleRate = rate;
    settings.centreHz = centreHz;
    settings.reverse = reverse;
    std::vector<float> audio(static_cast<std::size_t>(rate / 2), 0.0f);
    const auto tones = ModulateAll(settings, EmissionBits(EmissionCharacters(b.ModeBBuffer)));
    audio.insert(audio.end(), tones.begin(), tones.end());
    audio.resize(audio.size() + static_cast<std::size_t>(rate / 2), 0.0f);
    return audio;
}

void AddNoise(std::vector<float>& audio, double ebn0Db, int rate, std::uint64_t seed)
{
    LineNoise noise(seed);
    noise.Add(audio.data(), audio.size(), NoiseForEbN0(std::pow(10.0, -6.0 / 20), ebn0Db, rate));
}

// What the receiver prints of `audio` (8 kHz, the tones at -6 dBFS) with
// white noise at `ebn0Db` added, the whole brought well inside full scale
// so that the noise is not clipped.
std::string HeardUnclipped(std::vector<float> audio, double ebn0Db, std::uint64_t noiseSeed)
{
    LineNoise noise(noiseSeed);
    noise.Add(audio.data(), audio.size(), NoiseForEbN0(std::pow(10.0, -6.0 / 20), ebn0Db, 8000));
    for (float& v : audio)
        v *= 0.05f;
    Demodulator d(DemodulatorSettings{8000, 1000, false});
    d.Push(audio.data(), audio.size());
    d.Flush();
    return d.Printed();
}

std::string Framed(const std::string& text)
{
    return "ZCZC YA00\n" + text + "\n\nNNNN\n";
}

struct LineCase {
    int rate;
    double sentCentre;
    double listenedCentre;
    double clockError; // the receiver's idea of the rate, off by this share
    bool reverse;
};

TEST(Demodulator, PrintsTheExactTextAtEveryRateOffCentreAndOffClock)
{
    const std::string text = "GALE 8 NW 1500 UTC";
    const LineCase cases[] = {
        {8000, 1000, 1000, 0, false},      {11025, 1000, 1000, 0, false},   {22050, 1000, 1000, 0, false},
        {44100, 1000, 1000, 0, false},     {48000, 1000, 1000, 0, false},   {48000, 1700, 1700, 0, false},
        {48000, 1000, 1000, 0, true},      {11025, 1050, 1000, 0, false},   {8000, 920, 1000, 0, false},
        {48000, 1000, 1000, 0.001, false}, {8000, 1000, 1000, -0.001, false}, {22050, 1090, 1000, 0.001, true},
        // Cheap cards and resampling chains: half a per cent either way.
        {48000, 1000, 1000, 0.005, false}, {8000, 1000, 1000, -0.005, false}, {11025, 1040, 1000, 0.005, true},
    };
    std::uint64_t seed = 1;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, sent on " + std::to_string(c.sentCentre) + ", heard on " +
                     std::to_string(c.listenedCentre) + ", clock " + std::to_string(c.clockError) +
                     (c.reverse ? ", reversed" : ""));
        std::vector<float> audio = EmissionAudio(text, c.rate, c.sentCentre, c.reverse);
        AddNoise(audio, 12, c.rate, seed++);
        Demodulator d(DemodulatorSettings{c.rate * (1 + c.clockError), c.listenedCentre, c.reverse});
        d.Push(audio.data(), audio.size());
        d.Flush();
        EXPECT_EQ(d.Printed(), Framed(text));
        EXPECT_TRUE(d.Finished());
        EXPECT_EQ(d.Lost(), 0);
        EXPECT_NEAR(d.CentreHz(), c.listenedCentre + (c.sentCentre - c.listenedCentre) + c.sentCentre * c.clockError,
                    2.0);
    }
}

// A receiver on the other sideband swaps the tones: the phasing heard the
// other way round says so. A sense given and held is kept, even wrong.
TEST(Demodulator, TonesTheOtherWayRoundAreRecognisedFromThePhasing)
{
    struct Case {
        bool sentReversed;
        bool reverse;
        bool detectSense;
        bool printed;
    };
    const Case cases[] = {
        {true, false, true, true},   // the other sideband, nothing said
        {false, true, true, true},   // said reversed, wrongly: found right
        {true, true, false, true},   // said and held
        {false, true, false, false}, // held, and wrong: nothing to print
    };
    const std::string text = "SECURITE 47-12N 003-40W";
    std::uint64_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sent " << (c.sentReversed ? "reversed" : "plain") << ", told "
                                        << (c.reverse ? "reversed" : "plain") << (c.detectSense ? "" : ", held"));
        std::vector<float> audio = EmissionAudio(text, 8000, 1000, c.sentReversed);
        AddNoise(audio, 12, 8000, seed++);
        DemodulatorSettings settings{8000, 1000, c.reverse};
        settings.detectSense = c.detectSense;
        Demodulator d(settings);
        d.Push(audio.data(), audio.size());
        d.Flush();
        if (c.printed) {
            EXPECT_EQ(d.Printed(), Framed(text));
            EXPECT_EQ(d.Reversed(), c.sentReversed);
        } else {
            EXPECT_EQ(d.Printed(), "");
        }
    }
}

// A transmitter whose centre drifts while it sends, made here tone by tone
// with its own phase accumulator: 8 Hz over the emission, from 30 Hz off.
TEST(Demodulator, FollowsATransmitterThatDrifts)
{
    const std::string text = "DRIFTING OSCILLATOR 0123456789 TEST";
    WorkingBuffers b;
    Generate(b, text);
    const auto bits = EmissionBits(EmissionCharacters(b.ModeBBuffer));
    const int rate = 8000;
    const std::size_t perBit = rate / 100;
    std::vector<float> audio(rate / 2, 0.0f);
    double phase = 0;
    const double amplitude = std::pow(10.0, -6.0 / 20);
    for (std::size_t k = 0; k < bits.size(); ++k) {
        const double centre = 1030 + 8.0 * static_cast<double>(k) / static_cast<double>(bits.size());
        const double hz = centre + (bits[k] ? 85 : -85);
        for (std::size_t i = 0; i < perBit; ++i) {
            audio.push_back(static_cast<float>(amplitude * std::sin(phase)));
            phase += 2 * M_PI * hz / rate;
        }
    }
    audio.resize(audio.size() + rate / 2, 0.0f);
    AddNoise(audio, 10, rate, 11);
    Demodulator d(DemodulatorSettings{rate, 1000, false});
    d.Push(audio.data(), audio.size());
    d.Flush();
    EXPECT_EQ(d.Printed(), Framed(text));
    EXPECT_NEAR(d.CentreHz(), 1038, 2.0);
}

// Another station's carrier on the same audio, 35 dB stronger than the
// NAVTEX tones and 500 Hz above their centre, stays out of the receiver.
TEST(Demodulator, KeepsAStrongCarrierBesideTheBandOut)
{
    const int rate = 8000;
    WorkingBuffers b;
    Generate(b, "NEIGHBOUR");
    FskSettings settings;
    settings.sampleRate = rate;
    settings.levelDbfs = -40;
    std::vector<float> audio = ModulateAll(settings, EmissionBits(EmissionCharacters(b.ModeBBuffer)));
    const double tones = std::pow(10.0, -40.0 / 20);
    const double carrier = tones * std::pow(10.0, 35.0 / 20);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] += static_cast<float>(carrier * std::sin(2 * M_PI * 1500 * static_cast<double>(i) / rate));
    LineNoise noise(13);
    noise.Add(audio.data(), audio.size(), NoiseForEbN0(tones, 12, rate));
    Demodulator d(DemodulatorSettings{rate, 1000, false});
    d.Push(audio.data(), audio.size());
    d.Flush();
    EXPECT_EQ(d.Printed(), Framed("NEIGHBOUR"));
}

TEST(Demodulator, BlockSizeDoesNotChangeWhatIsPrinted)
{
    std::vector<float> audio = EmissionAudio("VIS 2", 11025, 1000);
    AddNoise(audio, 9, 11025, 42);
    std::string printed[2];
    for (const std::size_t block : {std::size_t{1}, std::size_t{100000}}) {
        Demodulator d(DemodulatorSettings{11025, 1000, false});
        for (std::size_t i = 0; i < audio.size(); i += block)
            d.Push(audio.data() + i, std::min(block, audio.size() - i));
        d.Flush();
        printed[block == 1 ? 0 : 1] = d.Printed();
    }
    EXPECT_EQ(printed[0], Framed("VIS 2"));
    EXPECT_EQ(printed[1], printed[0]);
}

TEST(Demodulator, WeakSignalLosesCharactersAndCountsThem)
{
    // At 4 dB some characters are beyond recovery: printed as lost, and
    // counted. Even a receiver that knew the timing and the centre exactly
    // would, at this level, read about one character in seven hundred
    // wrong with all the confidence a character needs: one at most.
    const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 TIMES";
    std::vector<float> audio = EmissionAudio(text, 8000, 1000);
    AddNoise(audio, 4, 8000, 9);
    Demodulator d(DemodulatorSettings{8000, 1000, false});
    d.Push(audio.data(), audio.size());
    d.Flush();
    const std::string printed = d.Printed();
    long stars = 0;
    for (char c : printed)
        stars += c == '*' ? 1 : 0;
    EXPECT_GT(stars, 0) << printed;
    EXPECT_LE(stars, d.Lost());
    const PrintedTally tally = TallyPrinted(printed, Framed(text));
    EXPECT_LE(tally.wrong, 1) << printed;
    EXPECT_GT(tally.right, tally.sent * 8 / 10) << printed;
}

// On these lines the centre followed from the characters wandered a couple
// of hertz off just as the header ended: the carriage return, read bit by
// bit as the same code in both copies, came out of the whole-character
// reading as another code, and printed as a wrong figure without '*'.
TEST(Demodulator, ACharacterIsNeverPrintedAgainstWhatBothCopiesSay)
{
    const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 TIMES";
    for (const double ebn0Db : {10.0, 12.0}) {
        SCOPED_TRACE(ebn0Db);
        const std::string printed = HeardUnclipped(EmissionAudio(text, 8000, 1000), ebn0Db, 38 * 31 + 7);
        const PrintedTally tally = TallyPrinted(printed, Framed(text));
        EXPECT_EQ(tally.wrong, 0) << printed;
        EXPECT_GT(tally.right, tally.sent * 9 / 10) << printed;
    }
}

// A broadcast as the broadcaster sends it, ten seconds of phasing, on weak
// white noise kept well inside full scale. On the first line the centre
// the search gave was 8 Hz off when the phase was found, and the few
// characters read at first moved it too slowly: nothing was printed. On the
// second a letter shift was read as X after a line of figures, and a whole
// word came out in figures without '*'.
TEST(Demodulator, WeakBroadcastsThatOnceWentWrong)
{
    const std::string text = "GALE WARNING NR 17\nBISCAY: SW 5 TO 7.\nFITZROY: W 6, ROUGH.\nSOLE: SW 7, HIGH.\n"
                             "SHANNON: NW 8, VERY ROUGH.\nROCKALL: N 6. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG "
                             "1234567890 TIMES\nPLYMOUTH: SE 4, MODERATE.";
    const Emission emission = MakeEmission(Identity{}, text, PhasingCharacters(10));
    FskSettings settings;
    settings.sampleRate = 8000;
    settings.centreHz = 1000;
    std::vector<float> clean(4000, 0.0f);
    const std::vector<float> tones = ModulateAll(settings, emission.bits);
    clean.insert(clean.end(), tones.begin(), tones.end());
    clean.resize(clean.size() + 4000, 0.0f);
    const struct {
        double ebn0Db;
        std::uint64_t noiseSeed;
        bool exact;
    } cases[] = {{6, 33 * 7919 + 13, true}, {5, 28 * 7919 + 13, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ebn0Db);
        const std::string printed = HeardUnclipped(clean, c.ebn0Db, c.noiseSeed);
        const PrintedTally tally = TallyPrinted(printed, Framed(text));
        EXPECT_EQ(tally.wrong, 0) << printed;
        EXPECT_GT(tally.right, tally.sent * 9 / 10) << printed;
        if (c.exact) {
            EXPECT_EQ(printed, Framed(text));
        }
    }
}

// Sound lost by the input in the middle of a message (a card that ran
// over, a buffer that filled), the receiver told how much: the characters
// it took print as '*' (a short gap takes none: the other copy holds
// each), none wrong, none left out as if never sent. Two
// pairs exactly (0,28 s) is the length that, spliced, would read on in
// the same phase with characters silently gone. An estimated length may
// be off by a few bits; the phase is then found again after it.
TEST(Demodulator, SoundLostByTheInputPrintsStarsNeverASplice)
{
    const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 TIMES AND AGAIN THE FOX";
    constexpr int RATE = 8000;
    std::vector<float> audio = EmissionAudio(text, RATE, 1000);
    AddNoise(audio, 14, RATE, 5);
    // Half a second of silence, 2,8 s of phasing, the header: the text is
    // on the air from about 4,5 s.
    struct GapCase {
        const char* what;
        double at;     // seconds into the recording
        double lost;   // seconds taken out
        double told;   // what the receiver is told
        bool exact;
    };
    const GapCase cases[] = {
        {"two pairs, counted", 6.0, 0.28, 0.28, true},
        {"a fifth of a bit, counted", 6.503, 0.002, 0.002, true},
        {"a third of a second, counted", 7.21, 0.35, 0.35, true},
        {"a second and a half, counted", 6.4, 1.5, 1.5, true},
        {"two pairs, told 30 ms more", 6.0, 0.28, 0.31, false},
        {"0,4 s, told 25 ms less", 7.0, 0.4, 0.375, false},
        {"one pair, its length unknown", 6.7, 0.14, 0.0, false},
        // The bits after it four out of place: read where the phase was,
        // seven bits now and then pass for a character, in both copies.
        {"2,5 s, told 40 ms less", 5.65, 2.5, 2.46, false},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto at = static_cast<std::size_t>(c.at * RATE);
        const auto lost = static_cast<std::size_t>(c.lost * RATE);
        Demodulator d(DemodulatorSettings{RATE, 1000, false});
        d.Push(audio.data(), at);
        d.Gap(c.told, c.exact);
        d.Push(audio.data() + at + lost, audio.size() - at - lost);
        d.Flush();
        const PrintedTally tally = TallyPrinted(d.Printed(), Framed(text));
        EXPECT_EQ(tally.wrong, 0) << d.Printed();
        // Each character goes out twice, 0,35 s apart: a shorter gap
        // leaves every one a copy; a far longer one takes both of some.
        if (c.exact) {
            EXPECT_EQ(tally.missing, 0) << d.Printed();
        }
        if (c.lost > 1) {
            EXPECT_GT(tally.marked, 0) << d.Printed();
        }
        // A gap takes about one character for each 0,14 s it lasts; finding
        // the phase again after an estimated one costs a few more.
        EXPECT_GE(tally.right, tally.sent - std::lround(c.lost / 0.14) - 12) << d.Printed();
        EXPECT_TRUE(d.Finished()) << d.Printed();
    }
}

// The receiver window restarts its receiver after each message: a reset
// receiver hears the next one exactly as a new receiver would, whether the
// first message ended or was cut off in the middle.
TEST(Demodulator, ResetListensAsNew)
{
    std::vector<float> first = EmissionAudio("FIRST MESSAGE", 8000, 1040);
    AddNoise(first, 10, 8000, 21);
    std::vector<float> second = EmissionAudio("SECOND 2", 8000, 980);
    AddNoise(second, 8, 8000, 22);
    Demodulator fresh(DemodulatorSettings{8000, 1000, false});
    fresh.Push(second.data(), second.size());
    fresh.Flush();
    ASSERT_EQ(fresh.Printed(), Framed("SECOND 2"));
    for (const std::size_t heard : {first.size(), first.size() / 2}) {
        SCOPED_TRACE(heard);
        Demodulator reused(DemodulatorSettings{8000, 1000, false});
        reused.Push(first.data(), heard);
        EXPECT_TRUE(reused.Phased());
        reused.Reset();
        EXPECT_FALSE(reused.Phased());
        EXPECT_EQ(reused.Printed(), "");
        EXPECT_EQ(reused.Received(), 0);
        reused.Push(second.data(), second.size());
        reused.Flush();
        EXPECT_EQ(reused.Printed(), fresh.Printed());
        EXPECT_EQ(reused.Received(), fresh.Received());
        EXPECT_EQ(reused.Corrected(), fresh.Corrected());
        EXPECT_EQ(reused.CentreHz(), fresh.CentreHz());
    }
}

// One message after another with digital silence between, as a sound
// server's monitor carries a station's sends: a receiver that goes on
// from the end of the first, new or reset, prints the second. Once, the
// silence left its level far below the next signal's, and it never printed.
TEST(Demodulator, TheNextMessageAfterDigitalSilenceIsPrinted)
{
    for (const int rate : {8000, 48000}) {
        FskSettings settings;
        settings.sampleRate = rate;
        const std::vector<float> first = ModulateAll(settings, MakeEmission(Identity{'X', 'A', 5}, "FIRST").bits);
        // The second with the ten seconds of phasing a broadcaster sends.
        const std::vector<float> second =
            ModulateAll(settings, MakeEmission(Identity{'N', 'A', 0}, "SECOND 2", PhasingCharacters(10)).bits);
        // Under and over the three seconds past which the receiver skips silence.
        for (const double silence : {2.0, 6.0}) {
            for (const bool reset : {false, true}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(static_cast<int>(silence)) +
                             (reset ? " s, reset" : " s, new"));
                std::vector<float> audio = first;
                audio.resize(audio.size() + static_cast<std::size_t>(silence * rate), 0.0f);
                audio.insert(audio.end(), second.begin(), second.end());
                audio.resize(audio.size() + static_cast<std::size_t>(rate / 2), 0.0f);
                auto d = std::make_unique<Demodulator>(DemodulatorSettings{static_cast<double>(rate), 1000, false});
                const std::size_t used = d->Push(audio.data(), audio.size());
                ASSERT_TRUE(d->Finished());
                EXPECT_EQ(d->Printed(), "ZCZC XA05\nFIRST\n\nNNNN\n");
                if (reset)
                    d->Reset();
                else
                    d = std::make_unique<Demodulator>(DemodulatorSettings{static_cast<double>(rate), 1000, false});
                d->Push(audio.data() + used, audio.size() - used);
                d->Flush();
                EXPECT_EQ(d->Printed(), "ZCZC NA00\nSECOND 2\n\nNNNN\n");
            }
        }
    }
}

// What is printed as it comes waits for the sixteen pairs a new phase may
// read again (2,24 s) and the slot a pair is weighed after (0,07 s), from
// the end of the character's second copy; the first four characters of a
// line wait longer, as NNNN may rewrite them, but no other does. The end
// of the message prints the rest at once.
TEST(Demodulator, ACharacterPrintsOnceSixteenPairsHaveFollowedIt)
{
    constexpr int RATE = 8000;
    const std::string text = "GALE WARNING NR 17\nSW 8 TO 9 FROM 1800 UTC, VERY ROUGH OR HIGH";
    const Emission emission = MakeEmission(Identity{}, text);
    FskSettings settings;
    settings.sampleRate = RATE;
    std::vector<float> audio(RATE / 2, 0.0f); // the lead, before the first bit
    const std::vector<float> tones = ModulateAll(settings, emission.bits);
    audio.insert(audio.end(), tones.begin(), tones.end());
    Demodulator d(DemodulatorSettings{RATE, 1000, false});
    const std::size_t header = std::string("ZCZC YA00\n").size();
    std::vector<double> settledAt; // seconds into the recording, each printed character
    const std::size_t block = RATE / 100;
    for (std::size_t at = 0; at < audio.size(); at += block) {
        d.Push(audio.data() + at, std::min(block, audio.size() - at));
        // The end of the message prints the rest at once.
        if (d.Done())
            break;
        while (settledAt.size() < d.Settled())
            settledAt.push_back(static_cast<double>(at + block) / RATE);
    }
    ASSERT_GT(settledAt.size(), header + text.size() / 2) << d.Printed();
    for (std::size_t i = 0; i < text.size() && header + i < settledAt.size(); ++i) {
        SCOPED_TRACE(i);
        const double secondCopyEnd = 0.5 + static_cast<double>(emission.textDone[i]) * 0.07;
        const double delay = settledAt[header + i] - secondCopyEnd;
        EXPECT_GE(delay, 2.31);
        const std::size_t lineStart = text.rfind('\n', i == 0 ? 0 : i - 1);
        const std::size_t inLine = lineStart == std::string::npos || i == 0 ? i : i - lineStart - 1;
        // The filters' 20 ms and a block's 10 ms besides.
        if (inLine >= 4) {
            EXPECT_LE(delay, 2.31 + 0.05);
        }
    }
}

// Nothing but noise, a carrier or another kind of FSK: nothing is printed,
// and no character phase is taken.
TEST(Demodulator, NoiseAloneFindsNoPhasing)
{
    constexpr int RATE = 4000;
    const std::size_t length = RATE * 20;
    struct Case {
        const char* what;
        std::function<void(std::vector<float>&)> make;
    };
    const Case cases[] = {
        {"white noise",
         [](std::vector<float>& a) {
             LineNoise noise(3);
             noise.Add(a.data(), a.size(), 0.2);
         }},
        {"white noise and lightning crashes",
         [](std::vector<float>& a) {
             LineNoise floor(4);
             floor.Add(a.data(), a.size(), 0.02);
             LineNoise crash(5);
             for (std::size_t at = 1000; at + 40 < a.size(); at += 1777)
                 crash.Add(a.data() + at, 40, 0.5);
         }},
        {"a carrier in the band",
         [](std::vector<float>& a) {
             for (std::size_t i = 0; i < a.size(); ++i)
                 a[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1085 * static_cast<double>(i) / RATE));
             LineNoise noise(6);
             noise.Add(a.data(), a.size(), 0.01);
         }},
        {"50-baud FSK of random bits, 170 Hz apart",
         [](std::vector<float>& a) {
             std::mt19937 random(8);
             double phase = 0;
             int bit = 0;
             for (std::size_t i = 0; i < a.size(); ++i) {
                 if (i % (RATE / 50) == 0)
                     bit = static_cast<int>(random() & 1);
                 phase += 2 * M_PI * (bit ? 1085.0 : 915.0) / RATE;
                 a[i] = 0.3f * static_cast<float>(std::sin(phase));
             }
             LineNoise noise(9);
             noise.Add(a.data(), a.size(), 0.05);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> audio(length, 0.0f);
        c.make(audio);
        Demodulator d(DemodulatorSettings{RATE, 1000, false});
        d.Push(audio.data(), audio.size());
        d.Flush();
        EXPECT_FALSE(d.Phased());
        EXPECT_EQ(d.Printed(), "");
    }
}

TEST(Demodulator, EmissionCutShortPrintsWhatCame)
{
    std::vector<float> audio = EmissionAudio("NAVIGATION WARNING 123 BUOY ADRIFT", 8000, 1000);
    AddNoise(audio, 12, 8000, 5);
    audio.resize(audio.size() * 7 / 10);
    Demodulator d(DemodulatorSettings{8000, 1000, false});
    d.Push(audio.data(), audio.size());
    d.Flush();
    const std::string printed = d.Printed();
    EXPECT_FALSE(d.Finished());
    ASSERT_GT(printed.size(), 12u);
    EXPECT_EQ(Framed("NAVIGATION WARNING 123 BUOY ADRIFT").rfind(printed, 0), 0u) << printed;
}

// The emission stops in the middle of the message: the receiver listens on
// through what could be a fade, and ends the message only after
// LOSS_SECONDS of nothing, printing none of that loss.
TEST(Demodulator, SignalGoneForLongerThanAnyFadeEndsTheMessage)
{
    constexpr int RATE = 8000;
    const std::string text = "SECURITE SECURITE SECURITE";
    std::vector<float> audio = EmissionAudio(text, RATE, 1000);
    audio.resize(audio.size() * 6 / 10);
    const std::size_t cut = audio.size();
    audio.resize(cut + static_cast<std::size_t>(RATE * (Demodulator::LOSS_SECONDS + 2)), 0.0f);
    AddNoise(audio, 12, RATE, 9);
    Demodulator d(DemodulatorSettings{RATE, 1000, false});
    // Still listening a few seconds into the loss.
    d.Push(audio.data(), cut + RATE * 5);
    EXPECT_FALSE(d.Done());
    d.Push(audio.data() + cut + RATE * 5, audio.size() - cut - RATE * 5);
    EXPECT_TRUE(d.SignalLost());
    EXPECT_FALSE(d.Finished());
    const std::string printed = d.Printed();
    ASSERT_GT(printed.size(), 12u);
    EXPECT_EQ(printed.find("**"), std::string::npos) << printed;
    EXPECT_EQ(Framed(text).rfind(printed.substr(0, printed.size() - 1), 0), 0u) << printed;
}

TEST(Demodulator, DaysOfDigitalSilenceInBoundedTimeAndMemory)
{
    // 24 hours at 4 kHz, pushed in blocks: nothing to decode, nothing kept.
    std::vector<float> block(1 << 16, 0.0f);
    Demodulator d(DemodulatorSettings{4000, 1000, false});
    const long long total = 24LL * 3600 * 4000;
    for (long long pushed = 0; pushed < total; pushed += static_cast<long long>(block.size()))
        d.Push(block.data(), block.size());
    EXPECT_FALSE(d.Phased());
    // A message after it is heard.
    std::vector<float> audio = EmissionAudio("AFTER", 8000, 1000);
    Demodulator late(DemodulatorSettings{8000, 1000, false});
    late.Push(audio.data(), audio.size());
    EXPECT_EQ(late.Printed(), Framed("AFTER"));
}

TEST(Demodulator, RefusesRatesAndCentresItCannotHearInFrench)
{
    struct Refused {
        double rate;
        double centre;
        const char* reason;
    };
    const Refused cases[] = {
        {1, 1000, "La fréquence d'échantillonnage de 1 Hz ne convient pas : le récepteur prend de 4\u202F000 à 384\u202F000 Hz."},
        {NAN, 1000, "La fréquence d'échantillonnage de ? Hz"},
        {48000, 100, "La fréquence centrale de 100 Hz sort de la bande audio"},
        {48000, NAN, "La fréquence centrale n'est pas un nombre"},
        {4000, 2000, "À 4\u202F000 Hz d'échantillonnage, le récepteur ne peut chercher le signal jusqu'à 2\u202F300 Hz"},
    };
    for (const Refused& c : cases) {
        const auto reason = CheckDemodulatorSettings(DemodulatorSettings{c.rate, c.centre, false});
        ASSERT_TRUE(reason.has_value()) << c.reason;
        EXPECT_EQ(reason->rfind(c.reason, 0), 0u) << *reason;
        EXPECT_THROW(Demodulator(DemodulatorSettings{c.rate, c.centre, false}), std::invalid_argument);
    }
    EXPECT_FALSE(CheckDemodulatorSettings(DemodulatorSettings{4000, 1000, false}).has_value());
    EXPECT_FALSE(CheckDemodulatorSettings(DemodulatorSettings{384000, 3000, false}).has_value());
}

TEST(Demodulator, SamplesOutOfRangeOrNotANumberDoNoHarm)
{
    std::vector<float> audio = EmissionAudio("OK", 8000, 1000);
    for (std::size_t i = 0; i < audio.size(); i += 97)
        audio[i] = (i % 2) ? NAN : 1e30f;
    Demodulator d(DemodulatorSettings{8000, 1000, false});
    d.Push(audio.data(), audio.size());
    d.Flush();
    EXPECT_EQ(d.Printed(), Framed("OK"));
}

} // namespace
