// SPDX-License-Identifier: GPL-3.0-or-later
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
//   navtex_rate_*          one send of a short message at 100 Hz, the NAVTEX
//                          rate: how it ended, the sending thread's share of
//                          a processor, the times the system took the
//                          processor from it, its page faults
//   max_clock_hz           highest rate of the free-running simulated
//                          modulator at which a 100-character alternating
//                          message arrives bit-exact in 3 runs out of 3
//                          (doubling from 1 kHz, or from 100 Hz with --full,
//                          then bisecting)
//   silent_corruptions     sends that ended as completed with a line the
//                          modulator took wrong: must be 0
//   decode_x_realtime      how many times faster than real time the receiver
//                          on audio decodes the 100-character message from
//                          a 48 kHz file (best of 3)
//   exact_at_ebn0_db       lowest Eb/N0, in 1 dB steps from 4 dB, at which
//                          that message comes out exact from 10 files of 10
//                          noise seeds out of 10 (8 kHz files, noise added
//                          here); _centre_50hz_off and _clock_0_1pct_off: the
//                          same with the tones 50 Hz above the centre the
//                          receiver is given, and with its sample clock
//                          0.1 % off (with --full, the table from 4 to 12 dB)
//   exact_50_percent_ebn0_db, exact_90_percent_ebn0_db
//                          with --full: where half and nine tenths of forty
//                          messages come out exact, in 0.25 dB steps, at
//                          8 kHz; the same with _48k at 48 kHz
//   impaired_wrong_unmarked
//                          with --receiver or --full, after the table of
//                          impaired lines (fading, crashes, carriers,
//                          another station, late starts, fades, stalls):
//                          characters printed wrong without '*' on them all
#include "FonctionsC.h"
#include "ReceiverBench.h"
#include "RealTime.h"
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

#include <sys/resource.h>

using namespace navtex;
using namespace std::chrono;

namespace {

std::vector<int> LineOf(const WorkingBuffers& b)
{
    port::SimulatedModulator modulator;
    modulator.UseSteppedClock(true);
    PreparePort(modulator);
    Transmitter transmitter(modulator, [&] { return modulator.SteppedTime(); });
    transmitter.Send(MakeEmission(b.ModeBBuffer));
    return modulator.WrittenBits();
}

// Says on standard error where a run went wrong. The usual cause is a
// repeated bit: the transmitter did not run for a whole clock period, so
// the modulator took the same D0 twice.
void Explain(double hz, const TransmissionResult& result, const std::vector<int>& taken,
             const std::vector<int>& expected)
{
    std::fprintf(stderr, "navtex-bench : à %.0f Hz, ", hz);
    if (result.outcome == Outcome::LineDisturbed) {
        std::fprintf(stderr, "ligne perturbée, signalée par l'émetteur au caractère %ld.\n", result.disturbedAt);
        return;
    }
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
    Outcome outcome = Outcome::Completed;
    std::vector<nanoseconds> latencies;
    // The sending thread's own use of the machine during the send.
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long involuntarySwitches = 0;
    long minorFaults = 0;
    long majorFaults = 0;
};

long g_silentCorruptions = 0;

rusage ThreadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage;
}

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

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
    const rusage before = ThreadUsage();
    const auto start = steady_clock::now();
    const TransmissionResult result = transmitter.Send(MakeEmission(b.ModeBBuffer));
    const auto end = steady_clock::now();
    const rusage after = ThreadUsage();
    std::this_thread::sleep_for(milliseconds(5) + duration_cast<nanoseconds>(duration<double>(4.0 / hz)));
    modulator.StopClock();
    Run run;
    std::lock_guard lock(m);
    const bool arrived = !modulator.Overrun() &&
                         std::search(taken.begin(), taken.end(), expected.begin(), expected.end()) != taken.end();
    run.outcome = result.outcome;
    run.exact = result.outcome == Outcome::Completed && arrived;
    if (result.outcome == Outcome::Completed && !arrived)
        ++g_silentCorruptions;
    run.latencies = modulator.Latencies();
    run.wallSeconds = duration<double>(end - start).count();
    run.cpuSeconds = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) - Seconds(before.ru_stime);
    run.involuntarySwitches = after.ru_nivcsw - before.ru_nivcsw;
    run.minorFaults = after.ru_minflt - before.ru_minflt;
    run.majorFaults = after.ru_majflt - before.ru_majflt;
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
        transmitter.Send(MakeEmission(b.ModeBBuffer));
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

constexpr const char* HELP = R"(Usage : navtex-bench [--full] [--no-realtime] [--receiver] [--impaired [TEXTE]]
                    [--rate HZ...]

Mesure la station et affiche une valeur par ligne (nom: valeur), en moins
d'une minute : generate_us, decode_x_realtime, exact_at_ebn0_db,
exact_at_ebn0_db_centre_50hz_off, exact_at_ebn0_db_clock_0_1pct_off,
code_max_clock_hz, stalls_over_10us_per_s, stall_max_us, latency_p50_us,
latency_p99_us, latency_p999_us, latency_max_us, navtex_rate_outcome,
navtex_rate_cpu_percent, navtex_rate_involuntary_switches,
navtex_rate_page_faults, max_clock_hz, silent_corruptions.

  --full         cherche max_clock_hz à partir de 100 Hz au lieu de 1 kHz,
                 et donne pour le récepteur le tableau des fichiers exacts
                 de 4 à 12 dB, les niveaux où la moitié et les neuf
                 dixièmes des messages sont exacts (à 8 et à 48 kHz), et
                 le tableau des lignes dégradées (plusieurs minutes)
  --receiver     seulement les mesures du récepteur, avec le tableau des
                 lignes dégradées (évanouissements, parasites, porteuses,
                 autre station, débuts manqués, coupures)
  --impaired [TEXTE]
                 seulement le tableau des lignes dégradées, ou ses lignes
                 dont le nom contient TEXTE
  --no-realtime  émet sans priorité temps réel, pour comparer
  --rate HZ...   envoie seulement le message de mesure à ces fréquences
                 d'horloge et dit pour chacune s'il est arrivé exact, si la
                 ligne a été signalée perturbée, ou s'il est perdu
  --help         affiche cette aide
)";

const char* OutcomeName(const Run& run)
{
    if (run.exact)
        return "exact";
    return run.outcome == Outcome::LineDisturbed ? "perturbé" : "perdu";
}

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

    bool full = false;
    std::vector<double> rates;
    bool ratesOnly = false;
    bool receiverOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        }
        if (arg == "--full") {
            full = true;
        } else if (arg == "--receiver") {
            receiverOnly = true;
        } else if (arg == "--impaired") {
            std::setvbuf(stdout, nullptr, _IOLBF, 0);
            navtex::bench::PrintImpairedLines(i + 1 < argc ? argv[++i] : "");
            return OutputStatus();
        } else if (arg == "--no-realtime") {
            AllowRealTimeRemedies(false);
        } else if (arg == "--rate") {
            ratesOnly = true;
        } else if (ratesOnly) {
            double hz = 0;
            try {
                hz = std::stod(arg);
            } catch (const std::exception&) {
            }
            if (!(hz >= 1 && hz <= 1e8)) {
                std::cerr << "navtex-bench : fréquence invalide « " << arg << " » (de 1 à 100000000 Hz).\n";
                return 2;
            }
            rates.push_back(hz);
        } else {
            std::cerr << "navtex-bench : option inconnue « " << arg << " ».\nVoir navtex-bench --help.\n";
            return 2;
        }
    }
    if (ratesOnly) {
        if (rates.empty()) {
            std::cerr << "navtex-bench : --rate demande au moins une fréquence.\n";
            return 2;
        }
        for (double hz : rates) {
            const Run run = SendAt(hz, b, expected, false);
            std::printf("%g: %s (%.0f %% d'un processeur, %ld préemptions, %ld défauts de page)\n", hz,
                        OutcomeName(run), run.wallSeconds > 0 ? 100 * run.cpuSeconds / run.wallSeconds : 0.0,
                        run.involuntarySwitches, run.minorFaults + run.majorFaults);
            std::fflush(stdout);
        }
        return OutputStatus();
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto benchStart = steady_clock::now();

    const std::u32string typed(text.begin(), text.end());
    const double generate = Median(2001, [&] {
        WorkingBuffers w;
        const auto start = steady_clock::now();
        const TextCheck check = CheckText(typed);
        Generate(w, check.ascii);
        return duration<double, std::micro>(steady_clock::now() - start).count();
    });
    std::printf("generate_us: %.2f\n", generate);
    bench::PrintReceiverFigures(full, full || receiverOnly);
    if (receiverOnly)
        return OutputStatus();
    std::printf("code_max_clock_hz: %.0f\n", CodeMaxClockHz(b));
    PrintStalls();

    const Run timed = SendAt(10000, b, expected, true);
    if (!timed.latencies.empty()) {
        std::printf("latency_p50_us: %.2f\n", Percentile(timed.latencies, 0.50));
        std::printf("latency_p99_us: %.2f\n", Percentile(timed.latencies, 0.99));
        std::printf("latency_p999_us: %.2f\n", Percentile(timed.latencies, 0.999));
        std::printf("latency_max_us: %.2f\n", Percentile(timed.latencies, 1.0));
    }

    // At the NAVTEX rate, a message of 109 characters (7.6 s).
    {
        WorkingBuffers gale;
        Generate(gale, "GALE 8");
        const Run navtexRate = SendAt(100, gale, LineOf(gale), false);
        std::printf("navtex_rate_outcome: %s\n", OutcomeName(navtexRate));
        std::printf("navtex_rate_cpu_percent: %.1f\n", 100 * navtexRate.cpuSeconds / navtexRate.wallSeconds);
        std::printf("navtex_rate_involuntary_switches: %ld\n", navtexRate.involuntarySwitches);
        std::printf("navtex_rate_page_faults: %ld\n", navtexRate.minorFaults + navtexRate.majorFaults);
    }

    // Doubling, then bisecting between the last good rate and the first bad
    // one; from 1 kHz down by halving if that rate already fails.
    double good = 0;
    double bad = 0;
    const double first = full ? 100 : 1000;
    for (double hz = first; hz <= 64e6; hz *= 2) {
        if (ExactThreeTimes(hz, b, expected)) {
            good = hz;
        } else {
            bad = hz;
            break;
        }
    }
    for (double hz = first / 2; good == 0 && hz >= 100; hz /= 2)
        (ExactThreeTimes(hz, b, expected) ? good : bad) = hz;
    // A plain run ends within a minute: the bisection stops early if the
    // machine made the search slow (sends at low rates take seconds).
    while (bad > 0 && good > 0 && bad - good > good * 0.02 && (full || steady_clock::now() - benchStart < seconds(45))) {
            const double mid = (good + bad) / 2;
            (ExactThreeTimes(mid, b, expected) ? good : bad) = mid;
        }
    std::printf("max_clock_hz: %.0f\n", good);
    std::printf("silent_corruptions: %ld\n", g_silentCorruptions);
    return OutputStatus();
}
