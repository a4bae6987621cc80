// SPDX-License-Identifier: GPL-3.0-or-later
#include "CarrierNotch.h"

#include "Baseband.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace navtex {

namespace {

using cdouble = std::complex<double>;
using baseband::RATE;
using baseband::TWO_PI;

constexpr std::size_t N = 256;   // 6.25 Hz a bin
constexpr std::size_t HOP = 128; // a look every 80 ms
constexpr double POWER_DECAY = 0.8;
constexpr long FIRST_LOOK = 6;
// Lines are looked for up to the end of the slope of the front end's band
// filter: a strong carrier on the slope still comes through at full
// strength for the tones' correlations.
constexpr double BAND_HZ = 420;
// A carrier: its three bins hold this share of the band's other power, and
// stand this far above the bins 25 Hz away on either side.
constexpr double SHARE = 0.2;
constexpr double ABOVE_NEIGHBOURS = 30;
constexpr std::size_t NEIGHBOUR_BINS = 4;
// The phasing signals, sent again and again, show as lines 7 Hz apart
// around each tone, never as one alone: a carrier also stands this far
// above the bins 12.5 Hz away, where its window's lobe is 14 dB down.
constexpr double ABOVE_NEAR = 10;
// A carrier stays where it was found; a loop that wanders was following
// something else.
constexpr double MAX_WANDER_HZ = 5;
// The loop: the amplitude averaged over about 60 ms, the frequency
// corrected from its turning.
constexpr double AMPLITUDE_GAIN = 0.01;
constexpr double FREQUENCY_GAIN = 0.002;
constexpr double PHASE_GAIN = 0.05;
// Let go when it stays this much weaker than when found for a second.
constexpr double LET_GO_SHARE = 0.01;
constexpr long LET_GO_SAMPLES = 1600;

struct FftTables {
    std::array<cdouble, N / 2> twiddle{};
    std::array<double, N> window{};
    std::array<std::size_t, N> reversed{};
    FftTables()
    {
        for (std::size_t k = 0; k < N / 2; ++k)
            twiddle[k] = std::polar(1.0, -TWO_PI * static_cast<double>(k) / N);
        for (std::size_t n = 0; n < N; ++n) {
            window[n] = 0.5 - 0.5 * std::cos(TWO_PI * static_cast<double>(n) / N);
            std::size_t r = 0;
            for (std::size_t b = 1, m = n; b < N; b <<= 1, m >>= 1)
                r = (r << 1) | (m & 1);
            reversed[n] = r;
        }
    }
};

const FftTables& Fft()
{
    static const FftTables tables;
    return tables;
}

// In place, radix 2.
void Transform(std::array<cdouble, N>& x)
{
    const FftTables& t = Fft();
    for (std::size_t n = 0; n < N; ++n)
        if (t.reversed[n] > n)
            std::swap(x[n], x[t.reversed[n]]);
    for (std::size_t size = 2; size <= N; size <<= 1) {
        const std::size_t half = size / 2;
        const std::size_t stride = N / size;
        for (std::size_t start = 0; start < N; start += size)
            for (std::size_t k = 0; k < half; ++k) {
                const cdouble w = t.twiddle[k * stride] * x[start + k + half];
                x[start + k + half] = x[start + k] - w;
                x[start + k] += w;
            }
    }
}

// The bin of a frequency, and back; bin N/2 up are the negative ones.
double BinHz(std::size_t k)
{
    const double bin = k < N / 2 ? static_cast<double>(k) : static_cast<double>(k) - N;
    return bin * RATE / N;
}

} // namespace

CarrierNotch::CarrierNotch()
{
    (void)Fft();
}

std::size_t CarrierNotch::Following() const
{
    return static_cast<std::size_t>(
        std::count_if(m_trackers.begin(), m_trackers.end(), [](const Tracker& t) { return t.active; }));
}

double CarrierNotch::FrequencyHz(std::size_t i) const
{
    std::size_t seen = 0;
    for (const Tracker& t : m_trackers)
        if (t.active && seen++ == i)
            return t.step * RATE / TWO_PI;
    return 0;
}

std::complex<float> CarrierNotch::Take(std::complex<float> zf)
{
    const cdouble z(zf);
    cdouble out = z;
    Follow(z, out);
    m_recent[m_at] = std::complex<float>(out);
    m_at = (m_at + 1) % N;
    if (++m_samples % static_cast<long>(HOP) == 0)
        Look();
    return std::complex<float>(out);
}

void CarrierNotch::Follow(const cdouble& z, cdouble& out)
{
    std::array<cdouble, MAX_CARRIERS> estimate{};
    out = z;
    for (std::size_t i = 0; i < m_trackers.size(); ++i)
        if (m_trackers[i].active) {
            estimate[i] = m_trackers[i].amplitude * std::polar(1.0, m_trackers[i].phase);
            out -= estimate[i];
        }
    for (std::size_t i = 0; i < m_trackers.size(); ++i) {
        Tracker& t = m_trackers[i];
        if (!t.active)
            continue;
        const cdouble turn = std::polar(1.0, t.phase);
        // The line as the loop sees it: the sample without the other
        // carriers (a strong one would ripple through this one's average
        // and leave lines of its own), turned back by the loop's phase,
        // averaged.
        const cdouble previous = t.amplitude;
        t.amplitude += AMPLITUDE_GAIN * ((out + estimate[i]) * std::conj(turn) - t.amplitude);
        const double error = std::norm(previous) > 0 ? std::arg(t.amplitude * std::conj(previous)) : 0;
        t.step += FREQUENCY_GAIN * error;
        t.phase = std::remainder(t.phase + t.step + PHASE_GAIN * error, TWO_PI);
        const double power = std::norm(t.amplitude);
        t.weak = power < LET_GO_SHARE * t.found ? t.weak + 1 : 0;
        if (t.weak > LET_GO_SAMPLES || std::abs(t.step - t.foundStep) * RATE / TWO_PI > MAX_WANDER_HZ)
            t = Tracker{};
    }
}

void CarrierNotch::Look()
{
    const FftTables& tables = Fft();
    std::array<cdouble, N> x{};
    for (std::size_t n = 0; n < N; ++n)
        x[n] = cdouble(m_recent[(m_at + n) % N]) * tables.window[n];
    Transform(x);
    for (std::size_t k = 0; k < N; ++k)
        m_power[k] = POWER_DECAY * m_power[k] + std::norm(x[k]);
    if (++m_looks < FIRST_LOOK)
        return;
    const auto free = std::find_if(m_trackers.begin(), m_trackers.end(), [](const Tracker& t) { return !t.active; });
    if (free == m_trackers.end())
        return;

    std::size_t peak = 0;
    double total = 0;
    bool any = false;
    for (std::size_t k = 0; k < N; ++k) {
        if (std::abs(BinHz(k)) > BAND_HZ)
            continue;
        total += m_power[k];
        if (!any || m_power[k] > m_power[peak])
            peak = k;
        any = true;
    }
    const auto bin = [&](long k) { return m_power[static_cast<std::size_t>((k + static_cast<long>(N)) % static_cast<long>(N))]; };
    const long p = static_cast<long>(peak);
    const double line = bin(p - 1) + bin(p) + bin(p + 1);
    const double beside = std::max(bin(p - static_cast<long>(NEIGHBOUR_BINS)), bin(p + static_cast<long>(NEIGHBOUR_BINS)));
    const double near = std::max(bin(p - 2), bin(p + 2));
    if (!any || line < SHARE * (total - line) || bin(p) < ABOVE_NEIGHBOURS * beside || bin(p) < ABOVE_NEAR * near ||
        bin(p) <= 0)
        return;
    // Where the line lies between bins, from the Hann window's lobe.
    const double a = std::log(std::max(bin(p - 1), 1e-300));
    const double b = std::log(bin(p));
    const double c = std::log(std::max(bin(p + 1), 1e-300));
    const double denominator = a - 2 * b + c;
    const double shift = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
    const double hz = BinHz(peak) + shift * RATE / N;
    for (const Tracker& t : m_trackers)
        if (t.active && std::abs(t.step * RATE / TWO_PI - hz) < 2 * RATE / N)
            return;
    Tracker t;
    t.active = true;
    t.step = TWO_PI * hz / RATE;
    t.foundStep = t.step;
    // The window's gain on a line at a bin is N/2, the three bins hold about
    // 1.5 times the peak's power, and the looks add up to 1/(1 - decay).
    t.found = line / (N * N / 4.0) / 1.5 * (1 - POWER_DECAY);
    *free = t;
    ++m_found;
}

} // namespace navtex
