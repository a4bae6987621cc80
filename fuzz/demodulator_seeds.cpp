// SPDX-License-Identifier: GPL-3.0-or-later
// Writes real emissions for demodulator_fuzz to start from, into the
// folder given: a short message at 4 000 Hz on the 1 000 Hz centre,
// clean, in noise, started late, beside a carrier, with its tones
// reversed, and cut short. Without them the fuzzer's inputs never grow
// long enough to hold a phasing.
#include "Channel.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 4000;
// The first byte of an input: rate 4 000 Hz, centre 1 000 Hz, and the
// tones reversed or not.
constexpr std::uint8_t SETTINGS = 0x04;
constexpr std::uint8_t REVERSED = 0x10;
// An input holds at most 32 767 samples: 8 s at 4 000 Hz.
constexpr std::size_t MAX_SAMPLES = 32767;

bool Write(const std::string& path, std::uint8_t settings, const std::vector<float>& samples)
{
    std::ofstream file(path, std::ios::binary);
    file.put(static_cast<char>(settings));
    for (std::size_t i = 0; i < samples.size() && i < MAX_SAMPLES; ++i) {
        const auto v = static_cast<std::int16_t>(samples[i] * 32767.0f);
        file.put(static_cast<char>(v & 0xFF));
        file.put(static_cast<char>((v >> 8) & 0xFF));
    }
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage : demodulator_seeds DOSSIER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::uint8_t> bits = navtex::EmissionOf("ZCZC SE41\nGALE 8\n\nNNNN\n");
    std::vector<std::uint8_t> flipped = bits;
    for (std::uint8_t& b : flipped)
        b = b ? 0 : 1;
    struct Seed {
        const char* name;
        const std::vector<std::uint8_t>& bits;
        navtex::LineConditions line;
        std::uint8_t settings;
    };
    navtex::LineConditions clean;
    clean.leadSeconds = 0.1;
    clean.tailSeconds = 0.1;
    navtex::LineConditions noisy = clean;
    noisy.ebn0Db = 8;
    navtex::LineConditions late = noisy;
    late.skipSeconds = 2;
    navtex::LineConditions carrier = noisy;
    carrier.carriers = {navtex::Carrier{150, 10}};
    navtex::LineConditions cut = noisy;
    cut.tailSeconds = 0;
    const Seed seeds[] = {
        {"clean", bits, clean, SETTINGS},
        {"noisy", bits, noisy, SETTINGS},
        {"late", bits, late, SETTINGS},
        {"carrier", bits, carrier, SETTINGS},
        {"reversed", flipped, noisy, SETTINGS | REVERSED},
    };
    bool written = true;
    for (const Seed& s : seeds) {
        std::vector<float> samples = navtex::SimulateLine(s.bits, RATE, 1000, s.line, 1);
        written = Write(folder + "/" + s.name, s.settings, samples) && written;
    }
    std::vector<float> shortened = navtex::SimulateLine(bits, RATE, 1000, cut, 2);
    shortened.resize(shortened.size() / 2);
    written = Write(folder + "/cut", SETTINGS, shortened) && written;
    if (!written)
        std::fprintf(stderr, "demodulator_seeds : écriture impossible dans « %s ».\n", folder.c_str());
    return written ? 0 : 1;
}
