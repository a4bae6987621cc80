#include "ReceiverBench.h"

#include "Channel.h"
#include "Demodulator.h"
#include "Emission.h"
#include "FonctionsC.h"
#include "FskModulator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace navtex::bench {

namespace {

constexpr int FILES = 10;
constexpr double LOWEST_DB = 4;
constexpr double HIGHEST_DB = 12;

struct Line {
    double centreOffsetHz = 0;
    double clockError = 0; // the receiver's idea of the sample rate, off by this share
};

std::vector<float> Audio(int rate, double centreHz)
{
    WorkingBuffers b;
    Generate(b, LongestEmissionText());
    FskSettings settings;
    settings.sampleRate = rate;
    settings.centreHz = centreHz;
    settings.levelDbfs = -6;
    // Half a second of nothing before and after, as a recording has.
    std::vector<float> audio(static_cast<std::size_t>(rate / 2), 0.0f);
    const std::vector<float> tones = ModulateAll(settings, EmissionBits(EmissionCharacters(b.ModeBBuffer)));
    audio.insert(audio.end(), tones.begin(), tones.end());
    audio.resize(audio.size() + static_cast<std::size_t>(rate / 2), 0.0f);
    return audio;
}

std::string Expected()
{
    return "ZCZC YA00\n" + LongestEmissionText() + "\n\nNNNN\n";
}

std::string Decode(const std::vector<float>& audio, double rate)
{
    Demodulator demodulator(DemodulatorSettings{rate, 1000, false});
    demodulator.Push(audio.data(), audio.size());
    demodulator.Flush();
    return demodulator.Printed();
}

int ExactOutOf10(const std::vector<float>& clean, int rate, double ebn0Db, const Line& line)
{
    const double sigma = NoiseForEbN0(std::pow(10.0, -6.0 / 20), ebn0Db, rate);
    int exact = 0;
    for (int seed = 1; seed <= FILES; ++seed) {
        std::vector<float> noisy = clean;
        LineNoise noise(static_cast<std::uint64_t>(seed) * 7919 + static_cast<std::uint64_t>(ebn0Db * 100));
        noise.Add(noisy.data(), noisy.size(), sigma);
        exact += Decode(noisy, rate * (1 + line.clockError)) == Expected() ? 1 : 0;
    }
    return exact;
}

// The lowest level, in 1 dB steps from `from` up, at which 10 files out of
// 10 come out exact; or nothing up to HIGHEST_DB. With `table`, every level
// from LOWEST_DB to HIGHEST_DB is tried and printed.
double Threshold(int rate, const Line& line, double from, bool table)
{
    const std::vector<float> clean = Audio(rate, 1000 + line.centreOffsetHz);
    double threshold = -1;
    for (double db = table ? LOWEST_DB : from; db <= HIGHEST_DB; db += 1) {
        const int exact = ExactOutOf10(clean, rate, db, line);
        if (table)
            std::printf("exact_of_10_at_%.0f_db: %d\n", db, exact);
        if (exact == FILES && threshold < 0) {
            threshold = db;
            if (!table)
                break;
        }
    }
    return threshold;
}

void PrintThreshold(const char* name, double db)
{
    if (db < 0)
        std::printf("%s: au-delà de %.0f\n", name, HIGHEST_DB);
    else
        std::printf("%s: %.0f\n", name, db);
}

} // namespace

void PrintReceiverFigures(bool full)
{
    using namespace std::chrono;
    {
        const int rate = 48000;
        const std::vector<float> clean = Audio(rate, 1000);
        std::vector<float> noisy = clean;
        LineNoise noise(1);
        noise.Add(noisy.data(), noisy.size(), NoiseForEbN0(std::pow(10.0, -6.0 / 20), 12, rate));
        double best = 0;
        for (int run = 0; run < 3; ++run) {
            const auto start = steady_clock::now();
            const std::string printed = Decode(noisy, rate);
            const double seconds = duration<double>(steady_clock::now() - start).count();
            if (printed != Expected())
                std::fprintf(stderr, "navtex-bench : le fichier de mesure de vitesse n'est pas décodé exactement.\n");
            const double x = static_cast<double>(clean.size()) / rate / seconds;
            best = std::max(best, x);
        }
        std::printf("decode_x_realtime: %.0f\n", best);
    }
    // The noise scans on 8 kHz files: Eb/N0 does not depend on the rate.
    const int rate = 8000;
    const double threshold = Threshold(rate, Line{}, LOWEST_DB, full);
    PrintThreshold("exact_at_ebn0_db", threshold);
    // Off centre and off clock, from 1 dB below the plain threshold.
    const double from = threshold < 0 ? HIGHEST_DB : std::max(LOWEST_DB, threshold - 1);
    PrintThreshold("exact_at_ebn0_db_centre_50hz_off", Threshold(rate, Line{50, 0}, from, full));
    PrintThreshold("exact_at_ebn0_db_clock_0_1pct_off", Threshold(rate, Line{0, 0.001}, from, full));
}

} // namespace navtex::bench
