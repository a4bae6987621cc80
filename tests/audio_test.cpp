// SPDX-License-Identifier: GPL-3.0-or-later
// The audio emission, measured from outside: the tests recover tones, phase,
// envelope and bits with their own filters and never look at how the
// modulator computes them.
#include "Emission.h"
#include "FonctionsC.h"
#include "FskModulator.h"
#include "SoundFile.h"
#include "SoundLine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <sys/resource.h>
#include <csignal>
#include <fstream>
#include <iterator>

using namespace navtex;
using navtex::audio::WriteEmissionFile;

namespace {

constexpr int RATES[] = {8000, 11025, 22050, 44100, 48000};
constexpr double PI = std::numbers::pi;

// Bit k of a 100-baud signal starts at round(k × rate / 100).
std::size_t Edge(int rate, std::size_t k)
{
    return static_cast<std::size_t>(std::llround(static_cast<double>(k) * rate / 100.0));
}

std::vector<std::uint8_t> MessageBits(const std::string& text)
{
    WorkingBuffers b;
    Generate(b, text);
    return EmissionBits(EmissionCharacters(b.ModeBBuffer));
}

const std::vector<std::uint8_t>& Message()
{
    static const auto bits = MessageBits("GALE WARNING 1234 NE 8, 55N 003W");
    return bits;
}

// The tone a bit should be on: B (1) high, Y (0) low; a reversed
// transmitter the other way round. Centre ± 85 Hz for NAVTEX's 170 Hz shift.
double ToneHz(std::uint8_t bit, const FskSettings& s)
{
    const bool high = (bit != 0) != s.reverse;
    return s.centreHz + (high ? 85.0 : -85.0);
}

double Omega(double hz, int rate)
{
    return 2 * PI * hz / rate;
}

// Power of one frequency over a stretch of samples (Goertzel).
double Goertzel(const float* s, std::size_t n, double hz, int rate)
{
    const double coeff = 2 * std::cos(Omega(hz, rate));
    double q1 = 0, q2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double q0 = coeff * q1 - q2 + s[i];
        q2 = q1;
        q1 = q0;
    }
    return q1 * q1 + q2 * q2 - coeff * q1 * q2;
}

// A textbook receiver that knows the bit clock: one Goertzel filter per tone
// over each bit period, then the stronger tone wins.
std::vector<std::uint8_t> Receive(const std::vector<float>& s, int rate, double markHz, double spaceHz)
{
    std::vector<std::uint8_t> bits;
    for (std::size_t k = 0; Edge(rate, k + 1) <= s.size(); ++k) {
        const float* p = s.data() + Edge(rate, k);
        const std::size_t n = Edge(rate, k + 1) - Edge(rate, k);
        bits.push_back(Goertzel(p, n, markHz, rate) > Goertzel(p, n, spaceHz, rate) ? 1 : 0);
    }
    return bits;
}

std::vector<std::uint8_t> Receive(const std::vector<float>& s, const FskSettings& set)
{
    return Receive(s, set.sampleRate, ToneHz(1, set), ToneHz(0, set));
}

// Phase of a sinusoid of known step ω at sample n, from samples n and n + 1:
// s[n] = a sin φ and s[n+1] = a sin(φ + ω) give a cos φ.
double PhaseAt(const std::vector<float>& s, std::size_t n, double omega)
{
    const double sine = s[n];
    const double cosine = (s[n + 1] - s[n] * std::cos(omega)) / std::sin(omega);
    return std::atan2(sine, cosine);
}

double AmplitudeAt(const std::vector<float>& s, std::size_t n, double omega)
{
    const double cosine = (s[n + 1] - s[n] * std::cos(omega)) / std::sin(omega);
    return std::hypot(static_cast<double>(s[n]), cosine);
}

double Wrap(double angle)
{
    return std::remainder(angle, 2 * PI);
}

// Samples clear of both 5 ms ramps, with a sample to spare.
std::size_t SteadyFrom(int rate)
{
    return static_cast<std::size_t>(std::ceil(0.005 * rate)) + 2;
}

double RaisedCosine(double x)
{
    return x >= 1 ? 1.0 : 0.5 * (1 - std::cos(PI * x));
}

// The envelope of the first and last bits, sample by sample, against a
// raised cosine over 5 ms. The phase comes from the steady part of the same
// bit, whose tone is constant; a sample may sit half a sample either way.
void ExpectRamps(const std::vector<float>& s, const FskSettings& set, double amplitude, std::uint8_t firstBit,
                 std::uint8_t lastBit)
{
    const int rate = set.sampleRate;
    const double rampSamples = 0.005 * rate;
    const double tolerance = PI / (4 * rampSamples) + 0.005;
    const std::size_t steady = SteadyFrom(rate);
    ASSERT_LT(2 * steady + 2, s.size());
    EXPECT_LT(std::abs(s.front()), 0.05 * amplitude);
    EXPECT_LT(std::abs(s.back()), 0.05 * amplitude);

    const double wFirst = Omega(ToneHz(firstBit, set), rate);
    const double phaseRise = PhaseAt(s, steady, wFirst);
    const double wLast = Omega(ToneHz(lastBit, set), rate);
    const std::size_t fallRef = s.size() - 2 - steady;
    const double phaseFall = PhaseAt(s, fallRef, wLast);
    double worst = 0;
    for (std::size_t i = 0; i <= steady; ++i) {
        const double rise = std::sin(phaseRise - wFirst * static_cast<double>(steady - i));
        if (std::abs(rise) > 0.3) {
            const double expected = RaisedCosine((static_cast<double>(i) + 0.5) / rampSamples);
            worst = std::max(worst, std::abs(s[i] / (amplitude * rise) - expected));
        }
        const std::size_t n = s.size() - 1 - i;
        const double fall = std::sin(phaseFall + wLast * static_cast<double>(n - fallRef));
        if (std::abs(fall) > 0.3) {
            const double expected = RaisedCosine((static_cast<double>(i) + 0.5) / rampSamples);
            worst = std::max(worst, std::abs(s[n] / (amplitude * fall) - expected));
        }
    }
    EXPECT_LT(worst, tolerance) << "envelope off the 5 ms raised cosine";
}

FskSettings At(int rate, bool reverse = false)
{
    FskSettings s;
    s.sampleRate = rate;
    s.reverse = reverse;
    return s;
}

// 10^(-6/20), the peak of a -6 dBFS tone.
constexpr double MINUS_6_DBFS = 0.501187;

} // namespace

TEST(FskSignal, LastsExactlyItsBitsAtEveryRate)
{
    for (int rate : RATES)
        for (std::size_t nbits : {std::size_t{1}, std::size_t{3}, std::size_t{7}, Message().size()}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << nbits << " bits");
            const std::vector<std::uint8_t> bits(Message().begin(), Message().begin() + static_cast<long>(nbits));
            const auto s = ModulateAll(At(rate), bits);
            EXPECT_EQ(s.size(), Edge(rate, nbits));
            EXPECT_EQ(FskModulator(At(rate), bits).TotalSamples(), s.size());
        }
    // 11025 Hz: 110.25 samples a bit, and a quarter sample a bit must not add up.
    EXPECT_EQ(ModulateAll(At(11025), std::vector<std::uint8_t>(4000, 1)).size(), 441000u);
    EXPECT_TRUE(ModulateAll(At(48000), {}).empty());
}

TEST(FskSignal, EveryBitOnItsToneAtEveryRateAndReversed)
{
    const auto& bits = Message();
    for (int rate : RATES)
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz" << (reverse ? ", inversé" : ""));
            const FskSettings set = At(rate, reverse);
            const auto s = ModulateAll(set, bits);
            ASSERT_EQ(s.size(), Edge(rate, bits.size()));
            int wrong = 0;
            for (std::size_t k = 1; k + 1 < bits.size(); ++k) { // the ramped bits are checked elsewhere
                const std::size_t n = Edge(rate, k + 1) - Edge(rate, k);
                const float* p = s.data() + Edge(rate, k);
                const double on = Goertzel(p, n, ToneHz(bits[k], set), rate);
                const double off = Goertzel(p, n, ToneHz(1 - bits[k], set), rate);
                // A full-level tone of n samples at the filter's frequency gives (a n / 2)².
                const double full = std::pow(MINUS_6_DBFS * static_cast<double>(n) / 2, 2);
                if (!(on > 0.9 * full && on > 20 * off))
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(Receive(s, set), bits);
        }
}

TEST(FskSignal, PhaseContinuousLevelSteadyAndEdgesOnTheBitClock)
{
    const auto& bits = Message();
    for (int rate : RATES)
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz" << (reverse ? ", inversé" : ""));
            const FskSettings set = At(rate, reverse);
            const auto s = ModulateAll(set, bits);
            ASSERT_EQ(s.size(), Edge(rate, bits.size()));
            const std::size_t from = SteadyFrom(rate);
            const std::size_t to = s.size() - SteadyFrom(rate);
            double worstResidual = 0, worstLevel = 0;
            int jumps = 0;
            for (std::size_t k = 0; k < bits.size(); ++k) {
                const double w = Omega(ToneHz(bits[k], set), rate);
                const std::size_t a = std::max(Edge(rate, k), from);
                const std::size_t b = std::min(Edge(rate, k + 1), to);
                // Inside a bit, one sinusoid: s[n+2] = 2 cos ω s[n+1] - s[n]. A
                // tone change a sample early or late breaks this next to the edge.
                for (std::size_t n = a; n + 2 < b; ++n) {
                    worstResidual = std::max(worstResidual, std::abs(s[n + 2] - 2 * std::cos(w) * s[n + 1] + s[n]));
                    worstLevel = std::max(worstLevel, std::abs(AmplitudeAt(s, n, w) - MINUS_6_DBFS));
                }
                // Across the edge to the next bit, the phase moves on by one
                // sample's step of either tone, never more.
                const std::size_t edge = Edge(rate, k + 1);
                if (k + 1 < bits.size() && edge >= from + 2 && edge + 2 <= to) {
                    const double wNext = Omega(ToneHz(bits[k + 1], set), rate);
                    const double before = PhaseAt(s, edge - 2, w) + w;
                    const double advance = Wrap(PhaseAt(s, edge, wNext) - before);
                    if (std::min(std::abs(advance - w), std::abs(advance - wNext)) > 1e-3)
                        ++jumps;
                }
            }
            EXPECT_LT(worstResidual, 1e-5);
            EXPECT_LT(worstLevel, 1e-4);
            EXPECT_EQ(jumps, 0);
        }
}

TEST(FskSignal, RisesAndFallsOverFiveMillisecondsInsideTheEndBits)
{
    const auto& bits = Message();
    for (int rate : RATES)
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz" << (reverse ? ", inversé" : ""));
            const FskSettings set = At(rate, reverse);
            ExpectRamps(ModulateAll(set, bits), set, MINUS_6_DBFS, bits.front(), bits.back());
        }
}

TEST(FskSignal, PeakFollowsTheLevelInDbfs)
{
    struct Case {
        double dbfs;
        double peak; // 10^(dBFS / 20)
    };
    for (const Case c : {Case{0, 1.0}, Case{-6, MINUS_6_DBFS}, Case{-20, 0.1}, Case{-60, 0.001}}) {
        SCOPED_TRACE(c.dbfs);
        FskSettings set;
        set.levelDbfs = c.dbfs;
        const auto s = ModulateAll(set, Message());
        float peak = 0;
        for (float v : s)
            peak = std::max(peak, std::abs(v));
        // At 48 kHz a sample falls within 0.25 % of every crest.
        EXPECT_LE(peak, c.peak * 1.00001);
        EXPECT_GE(peak, c.peak * 0.995);
    }
}

TEST(FskModulator, BlockSizeDoesNotChangeTheSignal)
{
    for (int rate : {11025, 48000}) {
        const auto whole = ModulateAll(At(rate), Message());
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{441}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocs de " << block);
            FskModulator m(At(rate), Message());
            std::vector<float> out;
            std::vector<float> buffer(block);
            while (const std::size_t n = m.Render(buffer.data(), block)) {
                ASSERT_LE(n, block);
                out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
                ASSERT_EQ(m.SamplesRendered(), out.size());
            }
            EXPECT_EQ(out, whole);
            EXPECT_EQ(m.Render(buffer.data(), block), 0u);
        }
    }
}

TEST(FskModulator, BitAtFollowsTheBitClock)
{
    for (int rate : RATES) {
        SCOPED_TRACE(rate);
        FskModulator m(At(rate), Message());
        const std::size_t nbits = Message().size();
        for (std::size_t k = 0; k < nbits; ++k) {
            ASSERT_EQ(m.BitAt(Edge(rate, k)), static_cast<long>(k));
            ASSERT_EQ(m.BitAt(Edge(rate, k + 1) - 1), static_cast<long>(k));
        }
        EXPECT_EQ(m.BitAt(m.TotalSamples()), -1);
    }
}

TEST(FskModulator, CancelEndsTheCharacterThenSendsSevenOnesAndFalls)
{
    const auto& bits = Message();
    const std::size_t last = bits.size() / 7 - 1; // the closing character
    struct Case {
        const char* name;
        std::size_t renderToBit;  // render up to the start of this bit first
        std::size_t renderExtra;  // and this many samples more
        std::size_t cancelAtBit;  // cancel at a sample in the middle of this bit
        std::size_t keptBits;     // the emission's bits that still go out
    };
    const Case cases[] = {
        {"au milieu d'un caractère", 50 * 7 + 3, 17, 50 * 7 + 3, 51 * 7},
        {"plus loin que l'envoi", 50 * 7 + 3, 0, 60 * 7, 61 * 7},
        {"déjà passé : fin du caractère en cours", 50 * 7 + 3, 0, 10 * 7 + 2, 51 * 7},
        {"dernier échantillon d'un caractère rendu", 51 * 7, 0, 5, 51 * 7},
        {"avant tout rendu", 0, 0, 0, 7},
        {"dans le caractère de fin : rien ne change", last * 7 + 1, 0, last * 7 + 1, bits.size() - 7},
    };
    for (int rate : {11025, 48000})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.name);
            const FskSettings set = At(rate);
            const auto whole = ModulateAll(set, bits);
            FskModulator m(set, bits);
            std::vector<float> out(m.TotalSamples());
            std::size_t done = m.Render(out.data(), Edge(rate, c.renderToBit) + c.renderExtra);
            m.EndAfterCharacterOf(Edge(rate, c.cancelAtBit) + 30);
            while (const std::size_t n = m.Render(out.data() + done, 1000))
                done += n;
            out.resize(done);

            std::vector<std::uint8_t> expected(bits.begin(), bits.begin() + static_cast<long>(c.keptBits));
            expected.insert(expected.end(), 7, 1);
            EXPECT_EQ(done, Edge(rate, expected.size()));
            EXPECT_EQ(m.TotalSamples(), done);
            EXPECT_EQ(Receive(out, set), expected);
            // Up to the end of the cut character, exactly what would have gone out.
            const auto keptSamples = static_cast<long>(Edge(rate, c.keptBits));
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + keptSamples, whole.begin()));
            ExpectRamps(out, set, MINUS_6_DBFS, bits.front(), 1);
        }
}

TEST(FskReceiver, RoundTripThroughNoiseAtEveryRate)
{
    // SNR 10 dB in a 300 Hz band around the tones: white noise of variance σ²
    // spreads σ² / (rate / 2) a hertz.
    constexpr double BAND_HZ = 300;
    const double snr = std::pow(10.0, 10.0 / 10);
    const double signalPower = MINUS_6_DBFS * MINUS_6_DBFS / 2;
    for (int rate : RATES)
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz" << (reverse ? ", inversé" : ""));
            const FskSettings set = At(rate, reverse);
            auto s = ModulateAll(set, Message());
            std::mt19937 random(476);
            std::normal_distribution<double> noise(0, std::sqrt(signalPower / snr * rate / (2 * BAND_HZ)));
            for (float& v : s)
                v += static_cast<float>(noise(random));
            EXPECT_EQ(Receive(s, set), Message());
        }
}

TEST(FskSettingsCheck, AcceptsTheSupportedRangeEdges)
{
    std::vector<FskSettings> good;
    for (int rate : RATES)
        good.push_back(At(rate));
    FskSettings s;
    s.centreHz = 300;
    good.push_back(s);
    s.centreHz = 3000;
    s.sampleRate = 8000;
    good.push_back(s);
    s = {};
    s.levelDbfs = 0;
    good.push_back(s);
    s.levelDbfs = -60;
    good.push_back(s);
    for (const FskSettings& g : good)
        EXPECT_EQ(CheckFskSettings(g), std::nullopt) << g.sampleRate << " Hz, " << g.centreHz << " Hz, "
                                                     << g.levelDbfs << " dBFS";
}

TEST(FskSettingsCheck, RefusesWithAFrenchReason)
{
    struct Case {
        int rate;
        double centre;
        double level;
        double shift;
        const char* reason;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {96000, 1000, -6, 170,
         "La fréquence d'échantillonnage de 96\u202F000 Hz n'est pas prise en charge : choisissez 8\u202F000, "
         "11\u202F025, 22\u202F050, 44\u202F100 ou 48\u202F000 Hz."},
        {0, 1000, -6, 170, "La fréquence d'échantillonnage de 0 Hz n'est pas prise en charge"},
        {48000, 1000, 0.5, 170,
         "Le niveau de 0,5 dBFS dépasse la pleine échelle : choisissez un niveau entre -60 et 0 dBFS."},
        {48000, 1000, -60.25, 170, "Le niveau de -60,25 dBFS est trop faible pour l'émetteur"},
        {48000, 1000, nan, 170, "Le niveau n'est pas un nombre"},
        {48000, 299, -6, 170,
         "La fréquence centrale de 299 Hz sort de la bande audio d'un émetteur BLU : choisissez une fréquence "
         "centrale entre 300 et 3\u202F000 Hz."},
        {48000, 3000.5, -6, 170, "La fréquence centrale de 3\u202F000,5 Hz sort"},
        {48000, nan, -6, 170, "La fréquence centrale n'est pas un nombre"},
        {8000, 3950, -6, 170,
         "La tonalité haute de 4\u202F035 Hz atteint la moitié de la fréquence d'échantillonnage (4\u202F000 Hz)"},
        {48000, 1000, -6, 0, "L'écart entre les deux tonalités doit être compris entre 10 et 1\u202F000 Hz"},
    };
    for (const Case& c : cases) {
        FskSettings s;
        s.sampleRate = c.rate;
        s.centreHz = c.centre;
        s.levelDbfs = c.level;
        s.shiftHz = c.shift;
        const auto reason = CheckFskSettings(s);
        ASSERT_TRUE(reason.has_value()) << c.reason;
        EXPECT_EQ(reason->rfind(c.reason, 0), 0u) << *reason;
        try {
            FskModulator m(s, Message());
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), *reason);
        }
    }
}

namespace {

struct SoundFileTest : testing::Test {
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = std::filesystem::path(testing::TempDir()) /
              ("navtex_audio_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

struct ReadBack {
    SF_INFO info{};
    std::vector<float> samples;
};

std::optional<ReadBack> ReadSoundFile(const std::string& path)
{
    ReadBack r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (f == nullptr)
        return std::nullopt;
    r.samples.resize(static_cast<std::size_t>(r.info.frames * r.info.channels));
    const sf_count_t got = sf_read_float(f, r.samples.data(), static_cast<sf_count_t>(r.samples.size()));
    sf_close(f);
    r.samples.resize(static_cast<std::size_t>(got));
    return r;
}

} // namespace

TEST_F(SoundFileTest, WritesWavOrFlacThatDecodesToTheEmission)
{
    struct Case {
        const char* name;
        int rate;
        int type;
    };
    for (const Case c : {Case{"emission.wav", 48000, SF_FORMAT_WAV}, Case{"emission.flac", 11025, SF_FORMAT_FLAC},
                         Case{"EMISSION.FLAC", 8000, SF_FORMAT_FLAC}, Case{"sans-extension", 22050, SF_FORMAT_WAV},
                         Case{"flac.wav", 44100, SF_FORMAT_WAV}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        // One file on a reversed transmitter, to see the swap survive the file.
        const FskSettings set = At(c.rate, c.rate == 8000);
        WriteEmissionFile(path, set, Message());
        const auto r = ReadSoundFile(path);
        ASSERT_TRUE(r.has_value()) << sf_strerror(nullptr);
        EXPECT_EQ(r->info.format & SF_FORMAT_TYPEMASK, c.type);
        EXPECT_EQ(r->info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        EXPECT_EQ(r->info.samplerate, c.rate);
        EXPECT_EQ(r->info.channels, 1);
        EXPECT_EQ(static_cast<std::size_t>(r->info.frames), Edge(c.rate, Message().size()));
        EXPECT_EQ(Receive(r->samples, set), Message());
        // 16 bits keep the level to within a step.
        float peak = 0;
        for (float v : r->samples)
            peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, MINUS_6_DBFS, 0.01);
    }
}

TEST_F(SoundFileTest, MissingFolderNamesThePathInFrench)
{
    const std::string path = (dir / "absent" / "emission.wav").string();
    try {
        WriteEmissionFile(path, FskSettings{}, Message());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Impossible de créer le fichier « " + path + " »"), std::string::npos) << what;
        EXPECT_NE(what.find("vérifiez que le dossier existe"), std::string::npos) << what;
    }
}

// A disk that fills up while the file is written: the file of that name
// that was there stays whole, nothing half-written is left, and the reason
// is the operator's. The limit on a file's size stands for the full disk.
TEST_F(SoundFileTest, AFailedWriteLeavesTheOlderFileWhole)
{
    const std::filesystem::path path = dir / "emission.wav";
    std::ofstream(path) << "the older file";
    // Full in the middle of the sound, and before its header is written.
    for (const rlim_t room : {rlim_t{20000}, rlim_t{10}}) {
        SCOPED_TRACE(room);
        const auto limited = [&] {
            rlimit saved{};
            getrlimit(RLIMIT_FSIZE, &saved);
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = room;
            setrlimit(RLIMIT_FSIZE, &small);
            std::string what;
            try {
                WriteEmissionFile(path.string(), FskSettings{}, Message());
            } catch (const std::runtime_error& e) {
                what = e.what();
            }
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
            return what;
        }();
        EXPECT_NE(limited.find("« " + path.string() + " »"), std::string::npos) << limited;
        EXPECT_NE(limited.find("le fichier dépasse la taille permise"), std::string::npos) << limited;
        std::ifstream in(path);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "the older file");
        // Nothing beside it but the older file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    }
    // Written whole, the new file takes the name.
    WriteEmissionFile(path.string(), FskSettings{}, Message());
    EXPECT_GT(std::filesystem::file_size(path), 20000u);
}

// A device given by name is written to, and a failure leaves it there.
TEST_F(SoundFileTest, AFullDeviceSaysTheDiskIsFull)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    try {
        WriteEmissionFile("/dev/full", FskSettings{}, Message());
        FAIL() << "wrote to /dev/full";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("le disque est plein"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(SoundFileTest, RefusedSettingsLeaveNoFile)
{
    const std::filesystem::path path = dir / "emission.wav";
    FskSettings set;
    set.sampleRate = 96000;
    EXPECT_THROW(WriteEmissionFile(path.string(), set, Message()), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The simulated line of sound: the sender waits for the receiver's side,
// and a cancel counts only if it shortened the emission.
namespace {

struct LineSend {
    navtex::audio::SoundLine line;
    navtex::audio::LineOutput output{line};
    navtex::SendControl control;
    navtex::TransmissionResult result;
    std::atomic<bool> done{false};
    std::thread sender;
    std::size_t total = 0;

    explicit LineSend(const std::string& text)
    {
        const navtex::Emission emission = navtex::MakeEmission(navtex::Identity{}, text);
        total = navtex::FskBitStart(navtex::audio::SoundLine::RATE, emission.bits.size());
        output.Prepare();
        line.SetSending(true);
        sender = std::thread([this, emission] {
            result = output.Send(emission, control);
            done = true;
        });
    }
    ~LineSend()
    {
        if (sender.joinable())
            sender.join();
    }
    // Takes the line until `until` samples or the end of the send.
    std::vector<float> Take(std::size_t until)
    {
        std::vector<float> heard;
        std::vector<float> block(200);
        while (!done && heard.size() < until) {
            const std::size_t n = line.Take(block.data(), std::min(block.size(), until - heard.size()));
            heard.insert(heard.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        }
        return heard;
    }
};

} // namespace

TEST(SoundLine, CarriesTheWholeEmissionAtTheReceiversPace)
{
    LineSend send("GALE 8");
    const std::vector<float> heard = send.Take(SIZE_MAX);
    send.sender.join();
    EXPECT_EQ(int(send.result.outcome), int(navtex::Outcome::Completed));
    EXPECT_EQ(send.result.charactersSent, send.result.total);
    // What the receiver took of the send; an idle line follows it.
    EXPECT_EQ(send.line.Taken(), send.total);
    EXPECT_GE(heard.size(), send.total);
}

TEST(SoundLine, ACancelEndsTheCharacterAndSendsTheClosingOne)
{
    LineSend send("NAVIGATIONAL WARNING");
    std::vector<float> heard = send.Take(send.total / 3);
    send.control.RequestCancel();
    const std::vector<float> rest = send.Take(SIZE_MAX);
    heard.insert(heard.end(), rest.begin(), rest.end());
    send.sender.join();
    EXPECT_EQ(int(send.result.outcome), int(navtex::Outcome::Cancelled));
    EXPECT_LT(send.result.charactersSent, send.result.total);
    EXPECT_LT(send.line.Taken(), send.total);
    // Whole characters, the closing one included: a multiple of 70 ms.
    EXPECT_EQ(send.line.Taken() % (7 * navtex::audio::SoundLine::RATE / 100), 0u);
}

TEST(SoundLine, ACancelAfterTheLastCharacterLeftIsNoCancel)
{
    LineSend send("GALE 8");
    // The receiver stops taking where the line fills up in the middle of
    // the last block but one (the sender renders 20 ms at a time); the
    // cancel comes while the sender waits there, and is seen as it renders
    // the last block: the closing character, whose end is the emission's.
    const std::size_t block = navtex::audio::SoundLine::RATE / 50;
    const std::size_t blocks = (send.total + block - 1) / block;
    const std::size_t stop = block * (blocks - 2) + block / 2 - navtex::audio::SoundLine::CAPACITY;
    std::vector<float> heard = send.Take(stop);
    while (send.line.Written() < stop + navtex::audio::SoundLine::CAPACITY)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    send.control.RequestCancel();
    const std::vector<float> rest = send.Take(SIZE_MAX);
    send.sender.join();
    EXPECT_EQ(int(send.result.outcome), int(navtex::Outcome::Completed)) << send.result.reason;
    EXPECT_EQ(send.result.charactersSent, send.result.total);
    EXPECT_EQ(send.line.Taken(), send.total);
    EXPECT_GE(heard.size() + rest.size(), send.total);
}
