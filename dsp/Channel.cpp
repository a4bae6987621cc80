#include "Channel.h"

#include <cmath>

namespace navtex {

// With tones of peak a, the signal's power is a²/2; white noise of
// deviation σ per sample has a one-sided density of 2σ²/rate per hertz.
double NoiseForEbN0(double amplitude, double ebn0Db, double sampleRate)
{
    const double ebn0 = std::pow(10.0, ebn0Db / 10);
    const double bitSeconds = 1.0 / 100;
    // Eb = a²/2 · T; N0 = 2σ²/rate.
    return std::sqrt(amplitude * amplitude / 2 * bitSeconds * sampleRate / (2 * ebn0));
}

double NoiseForSnr(double amplitude, double snrDb, double sampleRate)
{
    return NoiseForEbN0(amplitude, snrDb + SNR_3K_TO_EBN0_DB, sampleRate);
}

void LineNoise::Add(float* samples, std::size_t n, double sigma)
{
    const auto s = static_cast<float>(sigma);
    for (std::size_t i = 0; i < n; ++i)
        samples[i] += s * m_normal(m_random);
}

} // namespace navtex
