// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated radio line. White Gaussian noise added to audio samples, at a
// ratio given as a receiver's figures give it; and, for the receiver's
// bench and tests, a whole medium-wave line made here from an emission's
// bits: fading, lightning crashes, a carrier in the band, another station
// on the same frequency, a recording started late, a fade or a dropout, a
// sender or sound card that stalled.
//
// The line is made from the bits alone, with its own continuous-phase FSK:
// nothing here comes from the receiver or the station's modulator, so that
// a fault in one shows against the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace navtex {

// The noise's standard deviation per sample for tones of peak `amplitude`:
// at an energy per bit over noise density (Eb/N0, at 100 baud), or at a
// signal-to-noise ratio in a 3 kHz band.
double NoiseForEbN0(double amplitude, double ebn0Db, double sampleRate);
double NoiseForSnr(double amplitude, double snrDb, double sampleRate);

// Eb/N0 at 100 baud and the signal-to-noise ratio in 3 kHz differ by
// 10·log10(3000 / 100) dB.
inline constexpr double SNR_3K_TO_EBN0_DB = 14.771212547196624;

class LineNoise {
public:
    explicit LineNoise(std::uint64_t seed)
        : m_random(seed)
    {
    }
    // Adds noise of deviation `sigma` to n samples.
    void Add(float* samples, std::size_t n, double sigma);

private:
    std::mt19937_64 m_random;
    std::normal_distribution<float> m_normal{0.0f, 1.0f};
};

// Rayleigh fading: each path's gain a complex Gaussian process of mean
// power 1/paths whose spectrum spreads `dopplerHz` either side.
struct Fading {
    int paths = 0; // 0: a steady line
    double dopplerHz = 0;
    double delayMs = 2; // the second path after the first
};

// Lightning crashes: bursts of white noise over the floor, each 1 to 10 ms.
struct Crashes {
    double share = 0;   // of the time
    double levelDb = 0; // of their power over the floor's
};

// A steady carrier, `offsetHz` from the centre, its power over the signal's.
struct Carrier {
    double offsetHz = 0;
    double levelDb = 0;
};

// Another station on the same frequency, steady, with its own emission.
struct OtherStation {
    std::vector<std::uint8_t> bits;
    double levelDb = -3;   // its power over ours
    double offsetHz = 3;   // its centre from ours
    double startSeconds = 0; // its first bit, from ours
};

// A fade of the signal alone (the noise goes on): down to `depthDb` and
// back over `seconds`, smoothly, its phase turning by `turnRad` meanwhile;
// or, `abrupt`, gone at once and back at once.
struct Fade {
    double atSeconds = -1; // from the first bit; negative: none
    double seconds = 0;
    double depthDb = -100;
    double turnRad = 0;
    bool abrupt = false;
};

// The sender or the sound card stopped for `seconds`: with `samplesLost`,
// that much of the emission never reaches the recording (a sound card that
// dropped samples); otherwise the emission waits and goes on where it was
// (a sender that stalled).
struct Stall {
    double atSeconds = -1; // from the first bit; negative: none
    double seconds = 0;
    bool samplesLost = true;
};

// Impulsive noise of Middleton's class A: most samples carry the floor
// alone, a share of them an impulse this far over it, each sample drawn on
// its own (not the bursts of a crash).
struct Impulses {
    double share = 0;   // of the samples
    double levelDb = 0; // an impulse's power over the floor's
};

// A receiver's AGC that pumps: the whole line, signal and noise alike, up
// and down by `depthDb` at `hz`, the signal-to-noise ratio unchanged.
struct Pumping {
    double depthDb = 0;
    double hz = 0.5;
};

struct LineConditions {
    double ebn0Db = 1000; // of the white floor
    // The recording's sample clock this share fast (positive) or slow: at
    // the rate it claims, the tones come out lower and the bits longer.
    double clockError = 0;
    // A receiver on the other sideband: B on the lower tone.
    bool reversed = false;
    Impulses impulses;
    Pumping pumping;
    Fading fading;
    Crashes crashes;
    std::vector<Carrier> carriers;
    std::optional<OtherStation> other;
    Fade fade;
    Stall stall;
    // The recording starts this far into the emission, without the lead.
    double skipSeconds = 0;
    double leadSeconds = 0.5; // the line before the first bit
    double tailSeconds = 0.5; // and after the last
};

// The bits a station sends for a message given as a receiver prints it
// ("ZCZC SE41\nTEXT\n\nNNNN\n": capitals, figures, spaces and line ends):
// the phasing, then every code twice, DX and RX five slots apart, then the
// closing signal. Made here from the code table alone, in letter case from
// the start, a shift wherever the case changes, CR LF for a line end, and
// one more CR LF at the end.
std::vector<std::uint8_t> EmissionOf(const std::string& printed);

// The line, at `sampleRate`, for an emission of `bits` (one value a bit,
// bit 1 on the higher tone) centred on `centreHz`. The signal's peak is
// 0.25, unless the whole would pass 0.95: then all of it is scaled down.
std::vector<float> SimulateLine(const std::vector<std::uint8_t>& bits, int sampleRate, double centreHz,
                                const LineConditions& conditions, std::uint64_t seed);

// What a receiver printed against what was sent, character by character,
// aligned so that as few characters as possible differ.
struct PrintedTally {
    long sent = 0;    // characters of what was sent
    long right = 0;   // printed as sent
    long marked = 0;  // printed '*'
    long wrong = 0;   // printed as another character, or printed where none was sent, without '*'
    long missing = 0; // sent and never printed, not even as '*'
};
PrintedTally TallyPrinted(const std::string& printed, const std::string& sent);

} // namespace navtex
