// A simulated radio line: white Gaussian noise added to audio samples, at a
// ratio given as a receiver's figures give it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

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

} // namespace navtex
