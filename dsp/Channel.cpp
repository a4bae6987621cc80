// SPDX-License-Identifier: GPL-3.0-or-later
#include "Channel.h"

#include "Emission.h"
#include "NavtexCodes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace navtex {

namespace {

constexpr double TWO_PI = 2 * std::numbers::pi;
constexpr double BAUD = 100;
constexpr double DEVIATION_HZ = 85;
constexpr double PEAK = 0.25;
constexpr double MAX_PEAK = 0.95;
// Sinusoids summed for each faded path: enough for a Rayleigh envelope.
constexpr int FADING_RAYS = 24;
// Phasing characters before the message, as a station sends them: 2.8 s.
constexpr int PHASING_SENT = 40;

using cdouble = std::complex<double>;

// One emission as complex baseband around its own centre: continuous-phase
// FSK, its phase summed bit by bit.
class Wave {
public:
    explicit Wave(const std::vector<std::uint8_t>& bits)
        : m_bits(bits)
        , m_cycles(bits.size() + 1, 0.0)
    {
        for (std::size_t k = 0; k < bits.size(); ++k)
            m_cycles[k + 1] = m_cycles[k] + Deviation(k) / BAUD;
    }

    double Seconds() const { return static_cast<double>(m_bits.size()) / BAUD; }

    // At `t` seconds from the first bit; nothing outside the emission.
    cdouble At(double t) const
    {
        if (t < 0 || t >= Seconds())
            return 0;
        const auto k = std::min(static_cast<std::size_t>(t * BAUD), m_bits.size() - 1);
        const double cycles = m_cycles[k] + Deviation(k) * (t - static_cast<double>(k) / BAUD);
        return std::polar(1.0, TWO_PI * (cycles - std::floor(cycles)));
    }

private:
    double Deviation(std::size_t k) const { return m_bits[k] ? DEVIATION_HZ : -DEVIATION_HZ; }

    std::vector<std::uint8_t> m_bits;
    std::vector<double> m_cycles; // at the start of each bit
};

// A Rayleigh-faded gain: rays from every direction, each shifted by the
// Doppler of its angle, summed.
class FadedPath {
public:
    FadedPath(double dopplerHz, double power, int sampleRate, std::mt19937_64& random)
    {
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        const double offset = uniform(random);
        for (int m = 0; m < FADING_RAYS; ++m) {
            const double angle = TWO_PI * (m + offset) / FADING_RAYS;
            const double hz = dopplerHz * std::cos(angle);
            m_ray.push_back(std::polar(std::sqrt(power / FADING_RAYS), TWO_PI * uniform(random)));
            m_step.push_back(std::polar(1.0, TWO_PI * hz / sampleRate));
        }
    }

    // The gain now, then one sample on.
    cdouble Next()
    {
        cdouble sum = 0;
        for (std::size_t m = 0; m < m_ray.size(); ++m) {
            sum += m_ray[m];
            m_ray[m] *= m_step[m];
        }
        return sum;
    }

private:
    std::vector<cdouble> m_ray;
    std::vector<cdouble> m_step;
};

// The fade's gain at `t` seconds from its start.
cdouble FadeGain(const Fade& fade, double t)
{
    if (fade.atSeconds < 0 || t < 0)
        return 1;
    if (t >= fade.seconds)
        return std::polar(1.0, fade.turnRad);
    if (fade.abrupt)
        return std::polar(std::pow(10.0, fade.depthDb / 20), fade.turnRad * t / fade.seconds);
    // Down and back up in dB, as a raised cosine.
    const double shape = 0.5 - 0.5 * std::cos(TWO_PI * t / fade.seconds);
    return std::polar(std::pow(10.0, fade.depthDb * shape / 20), fade.turnRad * t / fade.seconds);
}

} // namespace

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

std::vector<std::uint8_t> EmissionOf(const std::string& printed)
{
    std::vector<Code> codes;
    bool figures = false;
    const auto shift = [&](bool toFigures) {
        if (figures != toFigures)
            codes.push_back(toFigures ? FIGS : LTRS);
        figures = toFigures;
    };
    for (char c : printed + "\n") {
        if (c == '\n') {
            codes.push_back(CR_CODE);
            codes.push_back(LF_CODE);
        } else if (c == ' ') {
            codes.push_back(SPACE_CODE);
        } else if (c >= 'A' && c <= 'Z') {
            shift(false);
            codes.push_back(LettersTable[static_cast<std::size_t>(c - 'A')]);
        } else if (c >= 0x21 && c <= 0x3F) {
            shift(true);
            codes.push_back(FiguresTable[static_cast<std::size_t>(c - 0x20)]);
        }
    }
    // DX copy of code j in slot 2j, RX copy in slot 2j + 5; the RX phasing
    // signal where no copy goes.
    const std::size_t slots = 2 * codes.size() + 6;
    std::vector<Code> line;
    for (int i = 0; i < PHASING_SENT; i += 2) {
        line.push_back(DX_PHASING);
        line.push_back(RX_PHASING);
    }
    for (std::size_t s = 0; s < slots; ++s) {
        Code code = RX_PHASING;
        if (s % 2 == 0 && s / 2 < codes.size())
            code = codes[s / 2];
        else if (s % 2 == 1 && s >= 5 && (s - 5) / 2 < codes.size())
            code = codes[(s - 5) / 2];
        line.push_back(code);
    }
    line.push_back(CLOSING_CODE);
    std::vector<std::uint8_t> bits;
    for (Code code : line)
        for (int b = BITS_PER_CHARACTER - 1; b >= 0; --b)
            bits.push_back((code >> b) & 1);
    return bits;
}

std::vector<float> SimulateLine(const std::vector<std::uint8_t>& bits, int sampleRate, double centreHz,
                                const LineConditions& c, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // The signals are laid out in the recording's own seconds; a clock
    // off makes more (or fewer) samples of each of them.
    const double rate = sampleRate * (1 + c.clockError);
    std::vector<std::uint8_t> sent = bits;
    if (c.reversed)
        for (std::uint8_t& b : sent)
            b = b ? 0 : 1;
    const Wave ours(sent);
    const double lead = c.skipSeconds > 0 ? 0 : c.leadSeconds;
    double seconds = lead + ours.Seconds() - c.skipSeconds + c.tailSeconds;
    if (c.stall.atSeconds >= 0)
        seconds += c.stall.samplesLost ? -c.stall.seconds : c.stall.seconds;
    const auto length = static_cast<std::size_t>(std::max(0.0, seconds) * rate);
    std::vector<double> line(length, 0.0);

    // Our emission, through its paths.
    std::vector<FadedPath> paths;
    for (int p = 0; p < c.fading.paths; ++p)
        paths.emplace_back(c.fading.dopplerHz, 1.0 / c.fading.paths, sampleRate, random);
    const double ourPhase = TWO_PI * uniform(random);
    for (std::size_t n = 0; n < length; ++n) {
        const double r = static_cast<double>(n) / rate;
        const double plain = r - lead + c.skipSeconds; // from the first bit, as if nothing stalled
        double t = plain;
        if (c.stall.atSeconds >= 0 && plain >= c.stall.atSeconds) {
            if (c.stall.samplesLost)
                t += c.stall.seconds;
            else if (plain < c.stall.atSeconds + c.stall.seconds)
                t = -1;
            else
                t -= c.stall.seconds;
        }
        cdouble y = 0;
        if (paths.empty()) {
            y = ours.At(t);
        } else {
            for (std::size_t p = 0; p < paths.size(); ++p) {
                const double delay = static_cast<double>(p) * c.fading.delayMs / 1000;
                y += paths[p].Next() * (t < 0 ? cdouble(0) : ours.At(t - delay));
            }
        }
        y *= FadeGain(c.fade, plain - c.fade.atSeconds);
        line[n] = PEAK * std::real(y * std::polar(1.0, TWO_PI * centreHz * r + ourPhase));
    }

    if (c.other) {
        const Wave theirs(c.other->bits);
        const double amplitude = PEAK * std::pow(10.0, c.other->levelDb / 20);
        const double phase = TWO_PI * uniform(random);
        for (std::size_t n = 0; n < length; ++n) {
            const double r = static_cast<double>(n) / rate;
            const cdouble y = theirs.At(r - lead + c.skipSeconds - c.other->startSeconds);
            line[n] += amplitude * std::real(y * std::polar(1.0, TWO_PI * (centreHz + c.other->offsetHz) * r + phase));
        }
    }

    for (const Carrier& carrier : c.carriers) {
        const double amplitude = PEAK * std::pow(10.0, carrier.levelDb / 20);
        const double phase = TWO_PI * uniform(random);
        const double step = TWO_PI * (centreHz + carrier.offsetHz) / rate;
        for (std::size_t n = 0; n < length; ++n)
            line[n] += amplitude * std::cos(step * static_cast<double>(n) + phase);
    }

    const double floor = c.ebn0Db < 999 ? NoiseForEbN0(PEAK, c.ebn0Db, sampleRate) : 0;
    for (double& v : line)
        v += floor * normal(random);
    if (c.impulses.share > 0 && floor > 0) {
        const double sigma = floor * std::pow(10.0, c.impulses.levelDb / 20);
        for (double& v : line)
            if (uniform(random) < c.impulses.share)
                v += sigma * normal(random);
    }
    if (c.crashes.share > 0 && floor > 0) {
        constexpr double SHORTEST = 0.001, LONGEST = 0.010;
        const double meanBurst = (SHORTEST + LONGEST) / 2;
        std::exponential_distribution<double> gap(c.crashes.share / (meanBurst * (1 - c.crashes.share)));
        const double sigma = floor * std::pow(10.0, c.crashes.levelDb / 20);
        for (double start = gap(random); start < seconds; start += gap(random)) {
            const double burst = SHORTEST + (LONGEST - SHORTEST) * uniform(random);
            const auto first = static_cast<std::size_t>(start * rate);
            const auto last = std::min(length, static_cast<std::size_t>((start + burst) * rate));
            for (std::size_t n = first; n < last; ++n)
                line[n] += sigma * normal(random);
            start += burst;
        }
    }

    if (c.pumping.depthDb > 0)
        for (std::size_t n = 0; n < length; ++n)
            line[n] *= std::pow(10.0, c.pumping.depthDb / 20 *
                                          std::sin(TWO_PI * c.pumping.hz * static_cast<double>(n) / sampleRate));

    double peak = 0;
    for (double v : line)
        peak = std::max(peak, std::abs(v));
    const double scale = peak > MAX_PEAK ? MAX_PEAK / peak : 1.0;
    std::vector<float> samples(length);
    for (std::size_t n = 0; n < length; ++n)
        samples[n] = static_cast<float>(line[n] * scale);
    return samples;
}

PrintedTally TallyPrinted(const std::string& printed, const std::string& sent)
{
    // Edit distance in half units: a '*' for a character, or a '*' where
    // none was sent, costs 1; any other difference 2.
    const std::size_t p = printed.size(), s = sent.size();
    std::vector<int> cost((p + 1) * (s + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> int& { return cost[i * (s + 1) + j]; };
    const auto extra = [&](std::size_t i) { return printed[i] == '*' ? 1 : 2; };
    const auto swap = [&](std::size_t i, std::size_t j) {
        return printed[i] == sent[j] ? 0 : printed[i] == '*' ? 1 : 2;
    };
    for (std::size_t i = 1; i <= p; ++i)
        at(i, 0) = at(i - 1, 0) + extra(i - 1);
    for (std::size_t j = 1; j <= s; ++j)
        at(0, j) = at(0, j - 1) + 2;
    for (std::size_t i = 1; i <= p; ++i)
        for (std::size_t j = 1; j <= s; ++j)
            at(i, j) = std::min({at(i - 1, j - 1) + swap(i - 1, j - 1), at(i - 1, j) + extra(i - 1), at(i, j - 1) + 2});
    PrintedTally tally;
    tally.sent = static_cast<long>(s);
    std::size_t i = p, j = s;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + swap(i - 1, j - 1)) {
            --i;
            --j;
            if (printed[i] == sent[j])
                ++tally.right;
            else if (printed[i] == '*')
                ++tally.marked;
            else
                ++tally.wrong;
        } else if (i > 0 && at(i, j) == at(i - 1, j) + extra(i - 1)) {
            --i;
            if (printed[i] == '*')
                ++tally.marked;
            else
                ++tally.wrong;
        } else {
            --j;
            ++tally.missing;
        }
    }
    return tally;
}

} // namespace navtex
