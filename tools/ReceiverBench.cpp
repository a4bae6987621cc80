// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceiverBench.h"

#include "Channel.h"
#include "Demodulator.h"
#include "Emission.h"
#include "FonctionsC.h"
#include "FskModulator.h"

#include "FrenchNumber.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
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
        // Brought within full scale, as a recording is: on a weak line the
        // noise alone would pass it, and clipping is no part of this measure.
        float peak = 0;
        for (float v : noisy)
            peak = std::max(peak, std::abs(v));
        if (peak > 0.9f)
            for (float& v : noisy)
                v *= 0.9f / peak;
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

// Messages as a receiver prints them, of 71 to 351 characters, for the
// impaired lines and the thresholds: the bench's own emission of each (its
// own FSK from the code table), one message a file.
const std::vector<std::string>& Messages()
{
    static const std::vector<std::string> messages{
        "ZCZC SE41\nNAVAREA II 412/26\nBAY OF BISCAY. CHART 1104.\nDRIFTING CONTAINER REPORTED 45-12N 003-47W AT "
        "0915 UTC.\nVESSELS ARE REQUESTED TO KEEP A SHARP LOOKOUT.\n\nNNNN\n",
        "ZCZC FE07\nWEATHER FORECAST FOR SEA AREAS ISSUED 0600 UTC:\nPLYMOUTH, BISCAY: SW 5 TO 7, VEERING NW 8 "
        "LATER. ROUGH OR VERY ROUGH. RAIN THEN SHOWERS. GOOD, OCCASIONALLY POOR.\nFITZROY: W 6 TO GALE 8. VERY "
        "ROUGH. SHOWERS. GOOD.\nSOLE: SW 7 TO SEVERE GALE 9, DECREASING 5 LATER. HIGH. RAIN. MODERATE OR POOR.\nOUTLOOK "
        "FOR FOLLOWING 24 HOURS: NW 6 TO 8.\n\nNNNN\n",
        "ZCZC TB93\nGALE WARNING NR 17\nNORTH SEA: SE 8 TO 9 (BEAUFORT) FROM 1800 UTC.\n\nNNNN\n",
        "ZCZC RA02\nCOASTAL WARNING 118/26\nENTRANCE TO LE HAVRE. WRECK IN POSITION 49-28.6N 000-02.1E, DEPTH "
        "12 M.\nMARKED BY EAST CARDINAL BUOY, Q(3) 10S.\nWIDE BERTH REQUESTED.\n\nNNNN\n",
        "ZCZC AD55\nSAR\nMISSING FISHING VESSEL 'MARIE-LOU' 11 M, BLUE HULL, 2 PERSONS ON BOARD.\nLAST SEEN "
        "47-40N 004-20W ON 12 MAY AT 1600 UTC.\nVESSELS IN THE AREA ARE REQUESTED TO KEEP A SHARP LOOKOUT AND "
        "REPORT TO MRCC ETEL, TEL 02 97 55 35 35.\n\nNNNN\n",
        "ZCZC PL30\nPILOT SERVICE\nNANTES SAINT-NAZAIRE: PILOT BOARDING POSITION MOVED TO 47-09.5N 002-25.0W "
        "UNTIL FURTHER NOTICE.\n\nNNNN\n",
        "ZCZC KJ11\nGNSS INTERFERENCE\nTESTING IN AREA 49N TO 51N, 001W TO 003E FROM 0800 TO 1200 UTC DAILY, 20 TO "
        "24 MAY.\nGPS AND GALILEO MAY BE UNRELIABLE.\n\nNNNN\n",
        "ZCZC SB64\nSTRONG WIND WARNING\nPAS DE CALAIS, MANCHE EST: NE 6 TO 7, GUSTS 40 KT. SEA ROUGH.\nVALID "
        "UNTIL 14/0600 UTC.\n\nNNNN\n",
        "ZCZC WA77\nNAVAREA II 415/26\n1. LIGHT CAP FREHEL 48-41N 002-19W UNLIT.\n2. RACON ON LES HANOIS "
        "UNSERVICEABLE.\n3. CANCEL 398/26.\n\nNNNN\n",
        "ZCZC LC08\nICE\nNO ICE REPORTED IN THE AREA. NEXT REPORT 1200 UTC.\n\nNNNN\n",
    };
    return messages;
}

// A whole recording, as navtex-receive hears it: a new reception after
// each message, what each printed put together.
std::string Hear(const std::vector<float>& audio, double rate)
{
    Demodulator demodulator(DemodulatorSettings{rate, 1000, false});
    std::string printed;
    std::size_t used = 0;
    while (used < audio.size()) {
        used += demodulator.Push(audio.data() + used, audio.size() - used);
        if (demodulator.Done()) {
            printed += demodulator.Printed();
            demodulator.Reset();
        }
    }
    demodulator.Flush();
    return printed + demodulator.Printed();
}

// Exact: all of it, or, for a recording started in the middle, all from
// the start of a line on.
bool Exact(const std::string& printed, const std::string& sent, bool fromALine)
{
    if (printed == sent)
        return true;
    if (!fromALine || printed.empty() || printed.size() >= sent.size())
        return false;
    const std::size_t at = sent.size() - printed.size();
    return sent[at - 1] == '\n' && sent.compare(at, std::string::npos, printed) == 0;
}

struct Impairment {
    const char* name;
    std::function<LineConditions(int seed, double seconds)> line;
    bool fromALine = false;
    int rate = 8000; // impulses are drawn sample by sample: at a sound card's rate
};

std::vector<Impairment> Impairments()
{
    const auto faded = [](int paths, double doppler, double db) {
        return [=](int, double) {
            LineConditions c;
            c.ebn0Db = db;
            c.fading = Fading{paths, doppler, 2};
            return c;
        };
    };
    const auto crashes = [](double share, double db) {
        return [=](int, double) {
            LineConditions c;
            c.ebn0Db = 15;
            c.crashes = Crashes{share, db};
            return c;
        };
    };
    const auto carrier = [](double hz, double db) {
        return [=](int, double) {
            LineConditions c;
            c.ebn0Db = 15;
            c.carriers = {Carrier{hz, db}};
            return c;
        };
    };
    const auto impulses = [](double share, double db) {
        return [=](int, double) {
            LineConditions c;
            c.ebn0Db = 15;
            c.impulses = Impulses{share, db};
            return c;
        };
    };
    const auto clock = [](double error, double db) {
        return [=](int, double) {
            LineConditions c;
            c.ebn0Db = db;
            c.clockError = error;
            return c;
        };
    };
    return {
        {"bruit blanc seul, Eb/N0 8 dB", [](int, double) { LineConditions c; c.ebn0Db = 8; return c; }},
        {"Rayleigh, 1 trajet, 0,1 Hz, 15 dB", faded(1, 0.1, 15)},
        {"Rayleigh, 1 trajet, 1 Hz, 10 dB", faded(1, 1, 10)},
        {"Rayleigh, 1 trajet, 1 Hz, 15 dB", faded(1, 1, 15)},
        {"Rayleigh, 2 trajets à 2 ms, 0,1 Hz, 20 dB", faded(2, 0.1, 20)},
        {"Rayleigh, 2 trajets à 2 ms, 1 Hz, 20 dB", faded(2, 1, 20)},
        {"parasites +20 dB, 5 % du temps, 15 dB", crashes(0.05, 20)},
        {"parasites +20 dB, 10 % du temps, 15 dB", crashes(0.10, 20)},
        {"parasites +30 dB, 1 % du temps, 15 dB", crashes(0.01, 30)},
        {"porteuse à +150 Hz, 0 dB, 15 dB", carrier(150, 0)},
        {"porteuse à -220 Hz, +20 dB, 15 dB", carrier(-220, 20)},
        {"porteuse à +300 Hz, +30 dB, 15 dB", carrier(300, 30)},
        {"porteuse au centre, +30 dB, 15 dB", carrier(0, 30)},
        {"porteuse de +300 à +390 Hz, +30 dB, 15 dB",
         [](int seed, double) {
             LineConditions c;
             c.ebn0Db = 15;
             c.carriers = {Carrier{300.0 + 10 * seed, 30}};
             return c;
         }},
        {"porteuse de -300 à -390 Hz, +30 dB, 15 dB",
         [](int seed, double) {
             LineConditions c;
             c.ebn0Db = 15;
             c.carriers = {Carrier{-300.0 - 10 * seed, 30}};
             return c;
         }},
        {"deux porteuses à 60 Hz des tons, +30 dB, 15 dB",
         [](int seed, double) {
             LineConditions c;
             c.ebn0Db = 15;
             c.carriers = seed % 2 ? std::vector<Carrier>{{145, 30}, {-25, 30}}
                                   : std::vector<Carrier>{{-145, 30}, {25, 30}};
             return c;
         }},
        {"CAG qui pompe ±10 dB à 0,5 Hz, 15 dB",
         [](int, double) {
             LineConditions c;
             c.ebn0Db = 15;
             c.pumping = Pumping{10, 0.5};
             return c;
         }},
        {"horloge de la carte 0,3 % rapide, 8 dB", clock(0.003, 8)},
        {"horloge de la carte 0,3 % lente, 8 dB", clock(-0.003, 8)},
        {"horloge de la carte 0,5 % rapide, 12 dB", clock(0.005, 12)},
        {"horloge de la carte 0,5 % lente, 12 dB", clock(-0.005, 12)},
        {"horloge de la carte 0,5 % rapide, 7 dB", clock(0.005, 7)},
        {"horloge de la carte 0,5 % lente, 7 dB", clock(-0.005, 7)},
        {"tons inversés (autre bande latérale), 15 dB",
         [](int, double) {
             LineConditions c;
             c.ebn0Db = 15;
             c.reversed = true;
             return c;
         }},
        {"bruit impulsif (classe A), 5 %, +20 dB, 15 dB, à 48 kHz", impulses(0.05, 20), false, 48000},
        {"bruit impulsif (classe A), 10 %, +20 dB, 15 dB, à 48 kHz", impulses(0.10, 20), false, 48000},
        {"bruit impulsif (classe A), 1 %, +30 dB, 15 dB, à 48 kHz", impulses(0.01, 30), false, 48000},
        {"bruit impulsif (classe A), 5 %, +20 dB, 15 dB, à 8 kHz", impulses(0.05, 20)},
        {"parasites +20 dB, 10 % du temps, 15 dB, à 48 kHz", crashes(0.10, 20), false, 48000},
        {"autre station à -3 dB, 20 dB",
         [](int seed, double) {
             LineConditions c;
             c.ebn0Db = 20;
             const auto& others = Messages();
             c.other = OtherStation{EmissionOf(others[static_cast<std::size_t>(seed + 3) % others.size()]), -3,
                                    3.0 + seed % 3, -4.0 + seed % 9};
             return c;
         }},
        {"début manqué, 0,5 s de phasage reçues, 15 dB",
         [](int, double) {
             LineConditions c;
             c.ebn0Db = 15;
             c.skipSeconds = 2.3;
             return c;
         }},
        {"début manqué, au milieu du message, 15 dB",
         [](int seed, double seconds) {
             LineConditions c;
             c.ebn0Db = 15;
             c.skipSeconds = 2.8 + (seconds - 2.8) * (0.3 + 0.04 * seed);
             return c;
         },
         true},
        {"évanouissement de 3 s à -22 dB, phase tournée de 2,9 rad, 15 dB",
         [](int seed, double seconds) {
             LineConditions c;
             c.ebn0Db = 15;
             c.fade = Fade{seconds * (0.3 + 0.03 * seed), 3, -22, 2.9, false};
             return c;
         }},
        {"signal coupé 3 s, puis revenu net, 15 dB",
         [](int seed, double seconds) {
             LineConditions c;
             c.ebn0Db = 15;
             c.fade = Fade{seconds * (0.3 + 0.03 * seed), 3, -100, 0, true};
             return c;
         }},
        {"0,3 s perdues par la carte son, 15 dB",
         [](int seed, double seconds) {
             LineConditions c;
             c.ebn0Db = 15;
             c.stall = Stall{seconds * (0.3 + 0.03 * seed), 0.3, true};
             return c;
         }},
        {"émetteur arrêté 0,35 s puis repris, 15 dB",
         [](int seed, double seconds) {
             LineConditions c;
             c.ebn0Db = 15;
             c.stall = Stall{seconds * (0.3 + 0.03 * seed), 0.35, false};
             return c;
         }},
    };
}

// Characters, not bytes, in what a terminal shows.
std::size_t Shown(const std::string& text)
{
    std::size_t shown = 0;
    for (char c : text)
        shown += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return shown;
}

// `text` in a column `width` characters wide: on the left, or on the right.
std::string Column(const std::string& text, std::size_t width, bool right = true)
{
    const std::string pad(Shown(text) < width ? width - Shown(text) : 0, ' ');
    return right ? pad + text : text + pad;
}

std::string Count(long n)
{
    return FrenchNumber(static_cast<double>(n));
}

} // namespace

void PrintImpairedLines(const std::string& only)
{
    const auto& messages = Messages();
    std::size_t shortest = messages.front().size(), longest = 0;
    for (const std::string& m : messages) {
        shortest = std::min(shortest, m.size());
        longest = std::max(longest, m.size());
    }
    std::printf("\nLignes dégradées : %d messages par ligne, de %zu à %zu caractères, à %s\n", FILES, shortest,
                longest, "8\u202F000 Hz sauf mention");
    std::printf("%s %s %s %s %s %s\n", Column("ligne", 64, false).c_str(), Column("exacts", 7).c_str(),
                Column("*", 6).c_str(), Column("faux sans *", 12).c_str(), Column("jamais", 10).c_str(),
                Column("envoyés", 10).c_str());
    PrintedTally total;
    for (const Impairment& impairment : Impairments()) {
        if (std::string(impairment.name).find(only) == std::string::npos)
            continue;
        PrintedTally sum;
        int exact = 0;
        for (int seed = 0; seed < FILES; ++seed) {
            const std::string& sent = messages[static_cast<std::size_t>(seed) % messages.size()];
            const std::vector<std::uint8_t> bits = EmissionOf(sent);
            const double seconds = static_cast<double>(bits.size()) / 100;
            const std::vector<float> audio =
                SimulateLine(bits, impairment.rate, 1000, impairment.line(seed, seconds),
                             1000 + static_cast<std::uint64_t>(seed));
            const std::string printed = Hear(audio, impairment.rate);
            const PrintedTally t = TallyPrinted(printed, sent);
            exact += Exact(printed, sent, impairment.fromALine) ? 1 : 0;
            sum.sent += t.sent;
            sum.marked += t.marked;
            sum.wrong += t.wrong;
            sum.missing += t.missing;
        }
        total.sent += sum.sent;
        total.marked += sum.marked;
        total.wrong += sum.wrong;
        total.missing += sum.missing;
        std::printf("%s %s %s %s %s %s\n", Column(impairment.name, 64, false).c_str(),
                    Column(std::to_string(exact) + "/" + std::to_string(FILES), 7).c_str(), Column(Count(sum.marked), 6).c_str(),
                    Column(Count(sum.wrong), 12).c_str(), Column(Count(sum.missing), 10).c_str(),
                    Column(Count(sum.sent), 10).c_str());
    }
    std::printf("impaired_wrong_unmarked: %ld\n", total.wrong);
    std::printf("impaired_wrong_unmarked_per_1000: %.2f\n",
                total.sent > 0 ? 1000.0 * static_cast<double>(total.wrong) / static_cast<double>(total.sent) : 0.0);
}

namespace {

// The levels at which half and nine tenths of the messages come out exact
// on white noise, in 0.25 dB steps, from 40 files each.
void PrintExactShares(int rate)
{
    constexpr int SEEDS = 4;
    const std::string suffix = rate == 8000 ? "" : "_" + std::to_string(rate / 1000) + "k";
    const auto& messages = Messages();
    std::vector<std::vector<std::uint8_t>> bits;
    for (const std::string& m : messages)
        bits.push_back(EmissionOf(m));
    double half = -1, most = -1;
    for (double db = 3; db <= 9 && most < 0; db += 0.25) {
        int exact = 0, files = 0;
        for (int seed = 0; seed < SEEDS; ++seed)
            for (std::size_t m = 0; m < messages.size(); ++m, ++files) {
                LineConditions c;
                c.ebn0Db = db;
                const std::vector<float> audio =
                    SimulateLine(bits[m], rate, 1000, c, static_cast<std::uint64_t>(seed * 100 + m) + 77);
                exact += Hear(audio, rate) == messages[m] ? 1 : 0;
            }
        std::printf("exact_share_at_%.2f_db%s: %d/%d\n", db, suffix.c_str(), exact, files);
        if (half < 0 && 2 * exact >= files)
            half = db;
        if (most < 0 && 10 * exact >= 9 * files)
            most = db;
    }
    std::printf("exact_50_percent_ebn0_db%s: %.2f\n", suffix.c_str(), half);
    std::printf("exact_90_percent_ebn0_db%s: %.2f\n", suffix.c_str(), most);
}

void PrintThreshold(const char* name, double db)
{
    if (db < 0)
        std::printf("%s: au-delà de %.0f\n", name, HIGHEST_DB);
    else
        std::printf("%s: %.0f\n", name, db);
}

} // namespace

void PrintReceiverFigures(bool full, bool impaired)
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
    if (full)
        for (const int shareRate : {8000, 48000})
            PrintExactShares(shareRate);
    if (impaired)
        PrintImpairedLines();
}

} // namespace navtex::bench
