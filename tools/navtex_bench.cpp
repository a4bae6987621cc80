// navtex-bench: figures of the station, one a line as "name: value".
//   generate_us            median time to check, encode, assemble and
//                          interleave 100 characters
//   code_max_clock_hz      rate the transmitter and the simulated device
//                          could follow if never interrupted: the 3451
//                          cycles of the message below against a clock that
//                          changes at every read, over the time they take
//   stalls_over_10us_per_s how often this machine stops a running thread for
//   stall_max_us           more than 10 us, and the longest stop, over 2 s
//   latency_*_us           falling edge of the clock to the D0 write, at 10 kHz
//   max_clock_hz           highest rate of the free-running simulated
//                          modulator at which a 100-character alternating
//                          message arrives bit-exact in 3 runs out of 3
//                          (doubling from 100 Hz, then bisecting)
#include "FonctionsC.h"
#include "SimulatedModulator.h"
#include "TextCheck.h"
#include "Transmitter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace navtex;
using namespace std::chrono;

namespace {

std::vector<int> LineOf(const WorkingBuffers& b)
{
    port::SimulatedModulator modulator;
    modulator.UseSteppedClock(true);
    PreparePort(modulator);
    Transmitter transmitter(modulator, [&] { return modulator.SteppedTime(); });
    transmitter.Send(b.ModeBBuffer);
    return modulator.WrittenBits();
}

// Says on standard error where a run went wrong. The usual cause is a
// repeated bit: the transmitter did not run for a whole clock period, so
// the modulator took the same D0 twice.
void Explain(double hz, const TransmissionResult& result, const std::vector<int>& taken,
             const std::vector<int>& expected)
{
    std::fprintf(stderr, "navtex-bench : à %.0f Hz, ", hz);
    if (result.outcome != Outcome::Completed) {
        std::fprintf(stderr, "émission interrompue : %s\n", result.reason.c_str());
        return;
    }
    // D0 is low before the send, and the first 1 of the line is its second bit.
    const auto firstOne = std::find(taken.begin(), taken.end(), 1);
    if (firstOne == taken.end() || firstOne == taken.begin()) {
        std::fprintf(stderr, "ligne jamais reçue.\n");
        return;
    }
    const auto got = static_cast<std::size_t>(firstOne - taken.begin()) - 1;
    std::size_t k = 0;
    while (k < expected.size() && got + k < taken.size() && taken[got + k] == expected[k])
        ++k;
    // How many periods the transmitter missed: the line goes on right after that many repeats.
    const std::size_t check = std::min<std::size_t>(64, expected.size() - k);
    for (std::size_t missed = 1; missed <= 16; ++missed)
        if (got + k + missed + check <= taken.size() &&
            std::equal(expected.begin() + static_cast<long>(k), expected.begin() + static_cast<long>(k + check),
                       taken.begin() + static_cast<long>(got + k + missed))) {
            std::fprintf(stderr, "bit %zu sur %zu pris %zu fois de trop : le transmetteur n'a pas lu l'horloge pendant %zu période(s).\n",
                         k + 1, expected.size(), missed, missed);
            return;
        }
    std::fprintf(stderr, "bit %zu sur %zu faux.\n", k + 1, expected.size());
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
    run.exact = result.outcome == Outcome::Completed && !modulator.Overrun() &&
                std::search(taken.begin(), taken.end(), expected.begin(), expected.end()) != taken.end();
    run.latencies = modulator.Latencies();
    if (!run.exact)
        Explain(hz, result, taken, expected);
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


// The median of a figure measured `times` times.
template <typename Measure>
double Median(int times, Measure measure)
{
    std::vector<double> values;
    for (int i = 0; i < times; ++i)
        values.push_back(measure());
    std::nth_element(values.begin(), values.begin() + times / 2, values.end());
    return values[static_cast<std::size_t>(times / 2)];
}

double CodeMaxClockHz(const WorkingBuffers& b)
{
    return Median(5, [&] {
        port::SimulatedModulator modulator;
        modulator.UseSteppedClock(true);
        PreparePort(modulator);
        Transmitter transmitter(modulator, [&] { return modulator.SteppedTime(); });
        const auto start = steady_clock::now();
        transmitter.Send(b.ModeBBuffer);
        const double seconds = duration<double>(steady_clock::now() - start).count();
        return static_cast<double>(modulator.FallingEdges()) / seconds;
    });
}

void PrintStalls()
{
    constexpr auto SPAN = seconds(2);
    long stalls = 0;
    nanoseconds longest{0};
    const auto start = steady_clock::now();
    for (auto last = start, now = start; now - start < SPAN; last = now) {
        now = steady_clock::now();
        const auto gap = now - last;
        if (gap > microseconds(10))
            ++stalls;
        longest = std::max(longest, duration_cast<nanoseconds>(gap));
    }
    std::printf("stalls_over_10us_per_s: %.0f\n", static_cast<double>(stalls) / duration<double>(SPAN).count());
    std::printf("stall_max_us: %.0f\n", duration<double, std::micro>(longest).count());
}

constexpr const char* HELP = R"(Usage : navtex-bench [--rate HZ...]

Mesure la station et affiche une valeur par ligne (nom: valeur) :
generate_us, code_max_clock_hz, stalls_over_10us_per_s, stall_max_us,
latency_p50_us, latency_p99_us, latency_p999_us, latency_max_us, max_clock_hz.
La recherche de max_clock_hz dure quelques minutes.

  --rate HZ...  envoie seulement le message de mesure à ces fréquences
                d'horloge et dit pour chacune s'il est arrivé exact
  --help        affiche cette aide
)";

// Figures that never reached their file must not pass for a finished run.
int OutputStatus()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno;
    std::setlocale(LC_MESSAGES, ""); // the system's reason in the operator's language
    std::fprintf(stderr, "navtex-bench : écriture impossible sur la sortie standard%s%s.\n", error ? " : " : "",
                 error ? std::strerror(error) : "");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    WorkingBuffers b;
    const std::string text = LongestEmissionText();
    Generate(b, text);
    const std::vector<int> expected = LineOf(b);

    if (argc > 1 && std::string(argv[1]) == "--help") {
        std::cout << HELP;
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--rate") {
        for (int i = 2; i < argc; ++i) {
            double hz = 0;
            try {
                hz = std::stod(argv[i]);
            } catch (const std::exception&) {
            }
            if (!(hz >= 1 && hz <= 1e8)) {
                std::cerr << "navtex-bench : fréquence invalide « " << argv[i] << " » (de 1 à 100000000 Hz).\n";
                return 2;
            }
            std::printf("%s: %s\n", argv[i], SendAt(hz, b, expected, false).exact ? "exact" : "perdu");
            std::fflush(stdout);
        }
        return OutputStatus();
    }
    if (argc > 1) {
        std::cerr << "navtex-bench : option inconnue « " << argv[1] << " ».\nVoir navtex-bench --help.\n";
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const std::u32string typed(text.begin(), text.end());
    const double generate = Median(2001, [&] {
        WorkingBuffers w;
        const auto start = steady_clock::now();
        const TextCheck check = CheckText(typed);
        Generate(w, check.ascii);
        return duration<double, std::micro>(steady_clock::now() - start).count();
    });
    std::printf("generate_us: %.2f\n", generate);
    std::printf("code_max_clock_hz: %.0f\n", CodeMaxClockHz(b));
    PrintStalls();

    const Run timed = SendAt(10000, b, expected, true);
    if (!timed.latencies.empty()) {
        std::printf("latency_p50_us: %.2f\n", Percentile(timed.latencies, 0.50));
        std::printf("latency_p99_us: %.2f\n", Percentile(timed.latencies, 0.99));
        std::printf("latency_p999_us: %.2f\n", Percentile(timed.latencies, 0.999));
        std::printf("latency_max_us: %.2f\n", Percentile(timed.latencies, 1.0));
    }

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
    return OutputStatus();
}
