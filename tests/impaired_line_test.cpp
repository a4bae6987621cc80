// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver on audio on a medium-wave line, as the bench's channel makes
// it: fading, lightning crashes, a carrier in the band, another station, a
// recording started late, a dropout, a stall. Above all, on every line, no
// character printed wrong without '*'; and each line gives its floor of
// characters printed right. The channel itself is checked first, against
// facts of the emission written down here.
#include "CarrierNotch.h"
#include "Channel.h"
#include "Demodulator.h"
#include "NoiseBlanker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace navtex;

namespace {

// The emission of a message as the bench makes it: phasing, then every
// code in its DX slot and five slots later in its RX slot.
TEST(SimulatedLine, EmissionHoldsEveryCodeTwiceAfterThePhasing)
{
    // Z C Z C, space, A, then CR LF for the line end and CR LF to close: 10 codes.
    const std::vector<std::uint8_t> bits = EmissionOf("ZCZC A\n");
    const auto code = [&](std::size_t slot) {
        int c = 0;
        for (std::size_t b = 0; b < 7; ++b)
            c = (c << 1) | bits[7 * slot + b];
        return c;
    };
    // 40 phasing characters, 2 × 10 + 6 slots, the closing signal.
    ASSERT_EQ(bits.size(), 7u * (40 + 26 + 1));
    EXPECT_EQ(code(0), 0b0110011);  // phasing signal 1
    EXPECT_EQ(code(1), 0b1111000);  // phasing signal 2, alpha
    EXPECT_EQ(code(40), 0b1100011); // Z in its DX slot
    EXPECT_EQ(code(41), 0b1111000); // alpha: no RX copy yet
    EXPECT_EQ(code(45), 0b1100011); // Z in its RX slot
    EXPECT_EQ(code(48), 0b0011101); // the space, code 4, DX
    EXPECT_EQ(code(50), 0b1110001); // A, code 5, DX
    EXPECT_EQ(code(55), 0b1110001); // A, RX
    EXPECT_EQ(code(52), 0b0001111); // CR, DX
    EXPECT_EQ(code(66), 0b1111111); // the closing signal
}

TEST(SimulatedLine, PrintedTextTalliedAgainstWhatWasSent)
{
    struct Case {
        const char* printed;
        const char* sent;
        long right, marked, wrong, missing;
    };
    const Case cases[] = {
        {"ABCD", "ABCD", 4, 0, 0, 0},  {"A*CD", "ABCD", 3, 1, 0, 0}, {"AXCD", "ABCD", 3, 0, 1, 0},
        {"ACD", "ABCD", 3, 0, 0, 1},   {"AB*CD", "ABCD", 4, 1, 0, 0}, {"ABXCD", "ABCD", 4, 0, 1, 0},
        {"", "ABCD", 0, 0, 0, 4},      {"CD", "ABCD", 2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printed) + " / " + c.sent);
        const PrintedTally t = TallyPrinted(c.printed, c.sent);
        EXPECT_EQ(t.sent, static_cast<long>(std::string(c.sent).size()));
        EXPECT_EQ(t.right, c.right);
        EXPECT_EQ(t.marked, c.marked);
        EXPECT_EQ(t.wrong, c.wrong);
        EXPECT_EQ(t.missing, c.missing);
    }
}

TEST(SimulatedLine, RecordingLengthFollowsTheStartAndTheStall)
{
    const std::vector<std::uint8_t> bits(700, 1); // 7 s
    const auto seconds = [&](const LineConditions& c) {
        return static_cast<double>(SimulateLine(bits, 4000, 1000, c, 1).size()) / 4000;
    };
    LineConditions plain;
    EXPECT_DOUBLE_EQ(seconds(plain), 8);
    LineConditions late;
    late.skipSeconds = 2;
    EXPECT_DOUBLE_EQ(seconds(late), 5.5);
    LineConditions dropped;
    dropped.stall = Stall{3, 0.5, true};
    EXPECT_DOUBLE_EQ(seconds(dropped), 7.5);
    LineConditions waited;
    waited.stall = Stall{3, 0.5, false};
    EXPECT_DOUBLE_EQ(seconds(waited), 8.5);
}

// A click in a steady tone is blanked, the tone is not, nor is a line that
// grows louder for good.
TEST(NoiseBlanker, BlanksAClickNotATone)
{
    constexpr int rate = 8000;
    std::vector<float> line(rate);
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = 0.1f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(i) / rate));
    NoiseBlanker blanker(rate);
    std::vector<float> steady = line;
    blanker.Process(steady.data(), steady.size());
    const long settling = blanker.Blanked(); // the first samples, against a level still at zero
    EXPECT_LE(settling, rate / 20);
    // A 2 ms click twenty times the tone.
    std::vector<float> clicked = line;
    for (std::size_t i = 4000; i < 4016; ++i)
        clicked[i] += (i % 2 ? 2.0f : -2.0f);
    NoiseBlanker again(rate);
    again.Process(clicked.data(), clicked.size());
    EXPECT_GE(again.Blanked() - settling, 16);
    EXPECT_LE(again.Blanked() - settling, 16 + 4 + 8 + 2);
    for (std::size_t i = 4004; i < 4020; ++i)
        EXPECT_EQ(clicked[i], 0.0f) << i; // out half a millisecond late
    // Ten times louder for good: blanked for 30 ms at most, then passed.
    std::vector<float> louder = line;
    for (std::size_t i = 4000; i < louder.size(); ++i)
        louder[i] *= 10;
    NoiseBlanker third(rate);
    third.Process(louder.data(), louder.size());
    EXPECT_LE(third.Blanked() - settling, rate * 3 / 100 + 2);
    EXPECT_NE(louder.back(), 0.0f);
}

// Lone clicks at a sound card's rate: each is taken out by itself, and the
// tone around it is left alone.
TEST(NoiseBlanker, TakesOutALoneClickByItself)
{
    constexpr int rate = 48000;
    constexpr std::size_t delay = rate / 2000; // half a millisecond
    std::vector<float> line(rate);
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = 0.1f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(i) / rate));
    NoiseBlanker plain(rate);
    std::vector<float> steady = line;
    plain.Process(steady.data(), steady.size());
    const long settling = plain.Blanked();
    std::vector<float> clicked = line;
    std::vector<std::size_t> clicks;
    for (std::size_t i = rate / 10; i < line.size(); i += rate / 100 + 7)
        clicks.push_back(i);
    for (std::size_t i : clicks)
        clicked[i] += 2.0f;
    NoiseBlanker blanker(rate);
    blanker.Process(clicked.data(), clicked.size());
    EXPECT_EQ(blanker.Blanked() - settling, static_cast<long>(clicks.size()));
    for (std::size_t i : clicks) {
        EXPECT_EQ(clicked[i + delay], 0.0f) << i;
        EXPECT_EQ(clicked[i + delay - 1], line[i - 1]) << i;
        EXPECT_EQ(clicked[i + delay + 1], line[i + 1]) << i;
    }
}

// Keyed tones at 100 baud, as baseband: what the notch must leave alone.
std::vector<std::complex<float>> Keyed(std::size_t n, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::complex<float>> z(n);
    double phase = 0, hz = 85;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 16 == 0)
            hz = (random() & 1) ? 85 : -85;
        phase += 2 * M_PI * hz / 1600;
        z[i] = std::polar(1.0f, static_cast<float>(phase));
    }
    return z;
}

TEST(CarrierNotch, FollowsACarrierAndLeavesKeyedTonesAlone)
{
    constexpr std::size_t N = 1600 * 6;
    // Keyed tones alone, and the phasing signals again and again: nothing.
    for (const bool phasing : {false, true}) {
        std::vector<std::complex<float>> z = Keyed(N, 1);
        if (phasing) {
            const int bits[14] = {0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0};
            double phase = 0;
            for (std::size_t i = 0; i < N; ++i) {
                phase += 2 * M_PI * (bits[(i / 16) % 14] ? 85 : -85) / 1600;
                z[i] = std::polar(1.0f, static_cast<float>(phase));
            }
        }
        CarrierNotch notch;
        for (const auto& v : z)
            notch.Take(v);
        EXPECT_EQ(notch.Following(), 0u) << phasing;
    }
    // A carrier 30 dB above them, 65 Hz from a tone: followed and taken out.
    const std::vector<std::complex<float>> tones = Keyed(N, 2);
    CarrierNotch notch;
    double left = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::complex<float> carrier =
            std::polar(31.6f, static_cast<float>(2 * M_PI * 150 * static_cast<double>(i) / 1600 + 0.3));
        const std::complex<float> out = notch.Take(tones[i] + carrier);
        if (i >= N / 2)
            left += std::norm(out - tones[i]);
    }
    ASSERT_EQ(notch.Following(), 1u);
    EXPECT_NEAR(notch.FrequencyHz(0), 150, 0.1);
    // What is left of the carrier and what the notch took of the tones, in
    // all: more than 20 dB below the tones.
    EXPECT_LT(left / (N / 2), 0.01);
    // Gone: let go.
    for (std::size_t i = 0; i < 1600 * 3; ++i)
        notch.Take(tones[i]);
    EXPECT_EQ(notch.Following(), 0u);
}

constexpr int RATE = 4000;

const std::string SHORT = "ZCZC SE41\nGALE WARNING NR 17\nSE 8 TO 9 FROM 1800 UTC.\n\nNNNN\n";
const std::string LINES = "ZCZC FE07\nBISCAY: SW 5 TO 7.\nFITZROY: W 6, ROUGH.\nSOLE: SW 7, HIGH.\n"
                          "SHANNON: NW 8, VERY ROUGH.\nROCKALL: N 6.\n\nNNNN\n";

struct Reception {
    std::string printed;
    PrintedTally tally;
    bool missedStart = false;
    bool finished = false;
    long rephasings = 0;
};

// A whole recording, as navtex-receive hears it.
Reception Hear(const std::string& message, const LineConditions& line, std::uint64_t seed, int rate = RATE)
{
    const std::vector<std::uint8_t> bits = EmissionOf(message);
    const std::vector<float> audio = SimulateLine(bits, rate, 1000, line, seed);
    Demodulator d(DemodulatorSettings{static_cast<double>(rate), 1000, false});
    Reception r;
    std::size_t used = 0;
    while (used < audio.size() && !d.Done())
        used += d.Push(audio.data() + used, audio.size() - used);
    d.Flush();
    r.printed = d.Printed();
    r.tally = TallyPrinted(r.printed, message);
    r.missedStart = d.MissedStart();
    r.finished = d.Finished();
    r.rephasings = d.Rephasings();
    return r;
}

struct Impaired {
    const char* what;
    const std::string& message;
    std::function<LineConditions(double seconds)> line;
    double rightShare; // of what was sent, at least
    bool exact = false;
    int rate = RATE; // impulses are drawn sample by sample: at a sound card's rate
};

// Every case: each of its recordings prints nothing wrong without '*', and
// at least its share of the message right.
void Check(const Impaired& c, std::initializer_list<std::uint64_t> seeds)
{
    const double seconds = static_cast<double>(EmissionOf(c.message).size()) / 100;
    for (std::uint64_t seed : seeds) {
        SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
        const Reception r = Hear(c.message, c.line(seconds), seed, c.rate);
        EXPECT_EQ(r.tally.wrong, 0) << r.printed;
        EXPECT_GE(static_cast<double>(r.tally.right), c.rightShare * static_cast<double>(r.tally.sent)) << r.printed;
        if (c.exact) {
            EXPECT_EQ(r.printed, c.message);
        }
    }
}

LineConditions Floor(double ebn0Db)
{
    LineConditions line;
    line.ebn0Db = ebn0Db;
    return line;
}

TEST(ImpairedLine, CrashesAreBlankedAndCannotMakeACopyLookSure)
{
    const Impaired cases[] = {
        {"bursts 20 dB over the floor, 10 % of the time", SHORT,
         [](double) { LineConditions l = Floor(15); l.crashes = Crashes{0.10, 20}; return l; }, 1, true},
        {"bursts 30 dB over the floor, 1 % of the time", SHORT,
         [](double) { LineConditions l = Floor(15); l.crashes = Crashes{0.01, 30}; return l; }, 1, true},
    };
    for (const Impaired& c : cases)
        Check(c, {1, 2});
}

// Man-made impulsive noise: a sample here and there, far above the floor,
// often enough that blanking a millisecond around each would leave nothing.
TEST(ImpairedLine, ImpulsiveNoiseIsTakenOutSampleBySample)
{
    const auto impulses = [](double share, double levelDb) {
        return [=](double) {
            LineConditions l = Floor(15);
            l.impulses = Impulses{share, levelDb};
            return l;
        };
    };
    const Impaired cases[] = {
        {"class A impulses on 5 % of the samples, 20 dB over the floor, 48 kHz", SHORT, impulses(0.05, 20), 1, true,
         48000},
        {"class A impulses on 10 % of the samples, 20 dB over the floor, 48 kHz", SHORT, impulses(0.10, 20), 1, true,
         48000},
        {"class A impulses on 5 % of the samples, 20 dB over the floor, 8 kHz", SHORT, impulses(0.05, 20), 1, true,
         8000},
        {"bursts 20 dB over the floor, 10 % of the time, 48 kHz", SHORT,
         [](double) { LineConditions l = Floor(15); l.crashes = Crashes{0.10, 20}; return l; }, 1, true, 48000},
    };
    for (const Impaired& c : cases)
        Check(c, {1, 2});
}

TEST(ImpairedLine, SteadyCarriersInTheBandAreTakenOut)
{
    const Impaired cases[] = {
        {"a carrier 150 Hz above the centre, as strong as the signal", SHORT,
         [](double) { LineConditions l = Floor(15); l.carriers = {Carrier{150, 0}}; return l; }, 1, true},
        {"a carrier on the centre, 30 dB above the signal", SHORT,
         [](double) { LineConditions l = Floor(15); l.carriers = {Carrier{0, 30}}; return l; }, 1, true},
        {"a carrier 220 Hz below, 20 dB above", SHORT,
         [](double) { LineConditions l = Floor(15); l.carriers = {Carrier{-220, 20}}; return l; }, 1, true},
        // On the slope of the front end's band filter.
        {"a carrier 340 Hz above, 30 dB above", SHORT,
         [](double) { LineConditions l = Floor(15); l.carriers = {Carrier{340, 30}}; return l; }, 1, true},
        {"a carrier 345 Hz below, 30 dB above", SHORT,
         [](double) { LineConditions l = Floor(15); l.carriers = {Carrier{-345, 30}}; return l; }, 1, true},
        // Two at once, 60 Hz from the tones and 170 Hz apart, as the tones are.
        {"two carriers, 145 Hz above and 25 Hz below, 30 dB above", SHORT,
         [](double) { LineConditions l = Floor(15); l.carriers = {Carrier{145, 30}, Carrier{-25, 30}}; return l; }, 1,
         true},
    };
    for (const Impaired& c : cases)
        Check(c, {3});
}

// White noise where nearly every message comes out exact: a card that is
// right must not learn a wrong rate from the noise of the phasing.
TEST(ImpairedLine, AWeakLineOnARightCardKeepsItsStart)
{
    const Impaired c{"white noise, 7 dB, 8 kHz", LINES, [](double) { return Floor(7); }, 1, true, 8000};
    Check(c, {1, 2, 3, 4, 5, 6, 7, 8});
}

// A sound card whose clock is far off, and a receiver on the other
// sideband, no option given for either.
TEST(ImpairedLine, AClockHalfAPerCentOffAndTonesTheOtherWayRound)
{
    const auto clock = [](double error, double ebn0Db) {
        return [=](double) {
            LineConditions l = Floor(ebn0Db);
            l.clockError = error;
            return l;
        };
    };
    const Impaired cases[] = {
        {"clock 0.5 % fast, 12 dB", LINES, clock(0.005, 12), 1, true},
        {"clock 0.5 % slow, 12 dB", LINES, clock(-0.005, 12), 1, true},
        // At 8 dB the phasing, 2.8 s of it, is too short to learn the rate
        // on a weak line: the phase is found first, and the rate then learnt
        // from how fast the rhythm of the bits turns against the clock.
        {"clock 0.3 % fast, 8 dB", LINES, clock(0.003, 8), 1, true},
        {"clock 0.3 % slow, 8 dB", LINES, clock(-0.003, 8), 1, true},
        {"clock 0.5 % fast, 8 dB", LINES, clock(0.005, 8), 1, true},
        {"clock 0.5 % slow, 8 dB", LINES, clock(-0.005, 8), 1, true},
        {"tones reversed, 15 dB", LINES,
         [](double) { LineConditions l = Floor(15); l.reversed = true; return l; }, 1, true},
    };
    for (const Impaired& c : cases)
        Check(c, {5, 6});
}

// On a weak line with a card far off, the phase may be found a bit off
// before the rate is learnt: read a bit off, the end of the phasing and the
// header passed for characters, and printed as a message joined in the
// middle. The right phase, beside it, must replace it first; the message,
// its header gone by then, prints from its next line.
TEST(ImpairedLine, APhaseFoundABitOffBeforeTheRateIsLearntIsReplaced)
{
    const std::string gale =
        "ZCZC SE41\nGALE WARNING: WIND SOUTHWEST 8 TO 9, LOCALLY 10 LATER IN AREA PORTLAND AND PLYMOUTH.\n\nNNNN\n";
    const Impaired c{"clock 0.5 % slow, 6 dB", gale,
                     [](double) {
                         LineConditions l = Floor(6);
                         l.clockError = -0.005;
                         return l;
                     },
                     0, false, 8000};
    Check(c, {5000});
}

// A receiver's AGC that pumps moves signal and noise together, far faster
// than levels learnt from characters follow.
TEST(ImpairedLine, AnAgcThatPumpsLeavesTheTextWhole)
{
    const auto pumping = [](double depthDb, double hz) {
        return [=](double) {
            LineConditions l = Floor(15);
            l.pumping = Pumping{depthDb, hz};
            return l;
        };
    };
    const Impaired cases[] = {
        {"level pumping 10 dB either way at 0.5 Hz", LINES, pumping(10, 0.5), 1, true},
        {"level pumping 10 dB either way at 0.2 Hz", LINES, pumping(10, 0.2), 1, true},
        {"level pumping 15 dB either way at 1 Hz", LINES, pumping(15, 1), 1, true},
    };
    for (const Impaired& c : cases)
        Check(c, {7, 8});
}

TEST(ImpairedLine, FadingLosesCharactersButPrintsNoneWrong)
{
    const Impaired cases[] = {
        {"Rayleigh, one path, 0.1 Hz, 15 dB", LINES,
         [](double) { LineConditions l = Floor(15); l.fading = Fading{1, 0.1, 2}; return l; }, 0.6},
        {"Rayleigh, one path, 1 Hz, 15 dB", LINES,
         [](double) { LineConditions l = Floor(15); l.fading = Fading{1, 1, 2}; return l; }, 0.7},
        {"Rayleigh, two paths 2 ms apart, 1 Hz, 20 dB", LINES,
         [](double) { LineConditions l = Floor(20); l.fading = Fading{2, 1, 2}; return l; }, 0.6},
    };
    for (const Impaired& c : cases)
        Check(c, {4});
}

TEST(ImpairedLine, AnotherStationOnTheFrequency)
{
    const Impaired c{"another station 3 dB weaker, 4 Hz off, starting 2 s earlier", SHORT, [](double) {
                         LineConditions l = Floor(20);
                         l.other = OtherStation{EmissionOf(LINES), -3, 4, -2};
                         return l;
                     },
                     0.9};
    Check(c, {6, 7});
}

// The dropout and the fade come in the middle of the message; the stalls
// too (after which the phase is found again: see SettledTextIsNeverReadAgain).
TEST(ImpairedLine, ThroughAFadeOrAStallTheMessageGoesOn)
{
    const Impaired cases[] = {
        {"signal gone for 3 s, back clean", LINES,
         [](double s) { LineConditions l = Floor(15); l.fade = Fade{s * 0.45, 3, -100, 0, true}; return l; }, 0.6},
        {"a 3 s fade to -22 dB, the phase turned by 2.9 rad", LINES,
         [](double s) { LineConditions l = Floor(15); l.fade = Fade{s * 0.45, 3, -22, 2.9, false}; return l; }, 0.7},
        {"0.3 s lost by the sound card", LINES,
         [](double s) { LineConditions l = Floor(15); l.stall = Stall{s * 0.45, 0.3, true}; return l; }, 0.8},
        {"the sender stopped for 0.35 s", LINES,
         [](double s) { LineConditions l = Floor(15); l.stall = Stall{s * 0.45, 0.35, false}; return l; }, 0.8},
    };
    for (const Impaired& c : cases)
        Check(c, {8});
    // After the dropout the message ends at its NNNN, not at the loss.
    LineConditions dropout = Floor(15);
    dropout.fade = Fade{8, 3, -100, 0, true};
    const Reception r = Hear(LINES, dropout, 9);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.printed.substr(r.printed.size() - 6), "\nNNNN\n") << r.printed;
    EXPECT_NE(r.printed.find("***"), std::string::npos) << r.printed;
}

// The signal stops before the end of the message while the noise goes on,
// as when a transmitter fails: the characters whose RX copy never came
// rest on their DX copy alone, the last of which the end may have cut in
// two. Wherever the cut falls in a line of text, nothing is printed wrong.
TEST(ImpairedLine, SignalThatStopsLeavesNoGuessAtTheCut)
{
    for (std::uint64_t k = 0; k < 70; ++k) {
        const double at = 7.5 + 0.05 * static_cast<double>(k);
        LineConditions line = Floor(10);
        line.fade = Fade{at, 1000, -100, 0, true};
        line.tailSeconds = 1;
        const Reception r = Hear(SHORT, line, 20 + k);
        EXPECT_EQ(r.tally.wrong, 0) << "cut at " << at << " s: " << r.printed;
        EXPECT_FALSE(r.finished) << r.printed;
    }
}

// What is printed as it comes, up to Settled(), is never taken back: not
// when a stall makes the receiver find the phase again and read the last
// seconds anew.
TEST(ImpairedLine, SettledTextIsNeverReadAgain)
{
    for (const bool lost : {true, false})
        for (const std::uint64_t seed : {10, 11}) {
            SCOPED_TRACE(std::string(lost ? "samples lost" : "sender stopped") + ", seed " + std::to_string(seed));
            LineConditions line = Floor(12);
            line.stall = Stall{8, 0.3, lost};
            const std::vector<float> audio = SimulateLine(EmissionOf(LINES), RATE, 1000, line, seed);
            Demodulator d(DemodulatorSettings{RATE, 1000, false});
            std::vector<std::string> shown;
            for (std::size_t at = 0; at < audio.size() && !d.Done(); at += RATE / 20) {
                d.Push(audio.data() + at, std::min<std::size_t>(RATE / 20, audio.size() - at));
                shown.push_back(d.Printed().substr(0, d.Settled()));
            }
            d.Flush();
            EXPECT_GE(d.Rephasings(), 1);
            const std::string printed = d.Printed();
            EXPECT_EQ(d.Settled(), printed.size());
            std::size_t longest = 0;
            for (const std::string& s : shown) {
                EXPECT_EQ(printed.rfind(s, 0), 0u) << s << "\n---\n" << printed;
                longest = std::max(longest, s.size());
            }
            EXPECT_GT(longest, printed.size() / 2);
        }
}

TEST(ImpairedLine, RecordingThatStartsLate)
{
    // Half a second of phasing left: the whole message.
    const Impaired phasing{"0.5 s of phasing left", SHORT, [](double) {
                               LineConditions l = Floor(15);
                               l.skipSeconds = 2.3;
                               return l;
                           },
                           1, true};
    Check(phasing, {11, 12});
    // In the middle: from the next line on, said so.
    for (const std::uint64_t seed : {13, 14}) {
        SCOPED_TRACE(seed);
        LineConditions l = Floor(15);
        l.skipSeconds = 7;
        const Reception r = Hear(LINES, l, seed);
        EXPECT_TRUE(r.missedStart);
        ASSERT_GT(r.printed.size(), 20u);
        const std::size_t at = LINES.size() - r.printed.size();
        EXPECT_EQ(LINES[at - 1], '\n');
        EXPECT_EQ(LINES.substr(at), r.printed);
    }
}

} // namespace
