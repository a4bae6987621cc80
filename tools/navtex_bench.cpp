// navtex-bench: figures of the station, one a line as "name: value".
//   max_clock_hz      highest rate of the threaded simulated modulator at
//                     which a 100-character alternating message arrives
//                     bit-exact in 3 runs out of 3 (doubling, then bisecting)
//   latency_*_us      falling edge of the clock to the D0 write, at 10 kHz
//   generate_us       median time to check, encode, assemble and interleave
//                     100 characters
#include "FonctionsC.h"
#include "SimulatedModulator.h"
#include "TextCheck.h"
#include "Transmitter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace navtex;
using namespace std::chrono;

namespace {

std::string Alternating100()
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "1A";
    return text;
}

std::vector<int> LineOf(const WorkingBuffers& b)
{
    port::SimulatedModulator modulator;
    modulator.UseSteppedClock(true);
    PreparePort(modulator);
    Transmitter transmitter(modulator, [&] { return modulator.SteppedTime(); });
    transmitter.Send(b.ModeBBuffer);
    return modulator.WrittenBits();
}

struct Run {
    bool exact = false;
    std::vector<nanoseconds> latencies;
};

Run SendAt(double hz, const WorkingBuffers& b, const std::vector<int>& expected, bool latencies)
{
    port::SimulatedModulator modulator;
    std::vector<int> taken;
    taken.reserve(expected.size() + 4096);
    std::mutex m;
    modulator.onSample = [&](bool bit) {
        std::lock_guard lock(m);
        taken.push_back(bit);
    };
    modulator.RecordLatencies(latencies);
    PreparePort(modulator);
    modulator.StartClock(hz);
    Transmitter transmitter(modulator);
    const TransmissionResult result = transmitter.Send(b.ModeBBuffer);
    std::this_thread::sleep_for(milliseconds(5) + duration_cast<nanoseconds>(duration<double>(4.0 / hz)));
    modulator.StopClock();
    Run run;
    std::lock_guard lock(m);
    run.exact = result.outcome == Outcome::Completed &&
                std::search(taken.begin(), taken.end(), expected.begin(), expected.end()) != taken.end();
    run.latencies = modulator.Latencies();
    return run;
}

bool ExactThreeTimes(double hz, const WorkingBuffers& b, const std::vector<int>& expected)
{
    for (int i = 0; i < 3; ++i)
        if (!SendAt(hz, b, expected, false).exact)
            return false;
    return true;
}

double Percentile(std::vector<nanoseconds> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return duration<double, std::micro>(v[index]).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--rate") {
        WorkingBuffers w;
        Generate(w, Alternating100());
        const auto line = LineOf(w);
        for (int i = 2; i < argc; ++i)
            std::printf("%s: %s\n", argv[i], SendAt(std::stod(argv[i]), w, line, false).exact ? "exact" : "lost");
        return 0;
    }
    if (argc > 1) {
        std::cout << "Usage : navtex-bench\nMesure la station et affiche une valeur par ligne (nom: valeur).\n";
        return std::string(argv[1]) == "--help" ? 0 : 2;
    }
    WorkingBuffers b;
    const std::string text = Alternating100();
    Generate(b, text);
    const std::vector<int> expected = LineOf(b);

    // Doubling from 100 Hz, then bisecting between the last good rate and the first bad one.
    double good = 0;
    double bad = 0;
    for (double hz = 100; hz <= 64e6; hz *= 2) {
        if (ExactThreeTimes(hz, b, expected)) {
            good = hz;
        } else {
            bad = hz;
            break;
        }
    }
    if (bad > 0 && good > 0)
        while (bad - good > good * 0.02) {
            const double mid = (good + bad) / 2;
            (ExactThreeTimes(mid, b, expected) ? good : bad) = mid;
        }
    std::printf("max_clock_hz: %.0f\n", good);

    const Run timed = SendAt(10000, b, expected, true);
    if (!timed.latencies.empty()) {
        std::printf("latency_p50_us: %.2f\n", Percentile(timed.latencies, 0.50));
        std::printf("latency_p99_us: %.2f\n", Percentile(timed.latencies, 0.99));
        std::printf("latency_p999_us: %.2f\n", Percentile(timed.latencies, 0.999));
        std::printf("latency_max_us: %.2f\n", Percentile(timed.latencies, 1.0));
    }

    std::vector<double> times;
    const std::u32string typed(text.begin(), text.end());
    for (int i = 0; i < 2001; ++i) {
        WorkingBuffers w;
        const auto start = steady_clock::now();
        const TextCheck check = CheckText(typed);
        const Generation g = Generate(w, check.ascii);
        const auto stop = steady_clock::now();
        if (g.modeB.empty())
            return 1;
        times.push_back(duration<double, std::micro>(stop - start).count());
    }
    std::nth_element(times.begin(), times.begin() + 1000, times.end());
    std::printf("generate_us: %.2f\n", times[1000]);
    return 0;
}
