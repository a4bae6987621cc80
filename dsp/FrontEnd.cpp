// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrontEnd.h"

#include "Baseband.h"

#include <complex>
// After <complex>: liquid-dsp then takes std::complex<float> for its samples.
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace navtex {

namespace {

using cfloat = std::complex<float>;

// The band kept around the centre: the tones, the search, and the spread of
// one-bit stretches.
constexpr double BAND_EDGE = 340;
constexpr unsigned BAND_TAPS = 63;
constexpr float STOP_BAND_DB = 60;

// Rates that are a high whole multiple of the baseband's (16, 48, 96 kHz)
// come down in one polyphase stage: one output in every M inputs is
// computed, which costs a few times less than the chain of half-band
// stages a fractional rate needs (at 8 kHz the chain is one stage, and
// as cheap). Its taps span this many outputs either side, enough for the
// 60 dB from where the band filter's slope ends to where an alias would
// fold onto it.
constexpr unsigned DECIMATOR_SPAN = 4;
constexpr unsigned MIN_DECIMATION = 10;
constexpr unsigned MAX_DECIMATION = 240;

// Digital silence this long means no line: nothing to decode in it.
constexpr double SILENCE_SECONDS = 3;

// Designing a resampler's filters takes far longer than running them on a
// message: each rate is designed once, and every front end gets a copy.
// The designs live until the end of the program, and go with it.
class ResamplerDesigns {
public:
    ResamplerDesigns() = default;
    ResamplerDesigns(const ResamplerDesigns&) = delete;
    ResamplerDesigns& operator=(const ResamplerDesigns&) = delete;
    ~ResamplerDesigns()
    {
        for (auto& [rate, design] : m_designed)
            msresamp_crcf_destroy(design);
    }

    // A resampler of its own for a front end, or null when none can be made.
    msresamp_crcf Copy(double sampleRate)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_designed.find(sampleRate);
        if (it == m_designed.end()) {
            msresamp_crcf design = msresamp_crcf_create(static_cast<float>(baseband::RATE / sampleRate), STOP_BAND_DB);
            if (!design)
                return nullptr;
            it = m_designed.emplace(sampleRate, design).first;
        }
        return msresamp_crcf_copy(it->second);
    }

private:
    std::mutex m_mutex;
    std::map<double, msresamp_crcf> m_designed;
};

ResamplerDesigns& Designs()
{
    static ResamplerDesigns designs;
    return designs;
}

// The whole decimation factor from `sampleRate` to the baseband's, or 0.
unsigned WholeDecimation(double sampleRate)
{
    const double m = sampleRate / baseband::RATE;
    const double whole = std::round(m);
    return whole >= MIN_DECIMATION && whole <= MAX_DECIMATION && m == whole ? static_cast<unsigned>(whole) : 0;
}

firdecim_crcf MakeDecimator(unsigned m)
{
    std::vector<float> taps(2 * DECIMATOR_SPAN * m + 1);
    liquid_firdes_kaiser(static_cast<unsigned>(taps.size()), 0.5f / static_cast<float>(m), STOP_BAND_DB, 0.0f,
                         taps.data());
    double sum = 0;
    for (float t : taps)
        sum += t;
    // Unity gain at the centre, as the fractional chain has.
    for (float& t : taps)
        t = static_cast<float>(t / sum);
    return firdecim_crcf_create(m, taps.data(), static_cast<unsigned>(taps.size()));
}

} // namespace

struct FrontEnd::Liquid {
    msresamp_crcf resampler = nullptr;
    firdecim_crcf decimator = nullptr;
    unsigned decimation = 0;
    // Mixed samples waiting for a whole group of `decimation`.
    std::vector<cfloat> pending;
    firfilt_crcf band = nullptr;
    ~Liquid()
    {
        if (band)
            firfilt_crcf_destroy(band);
        if (decimator)
            firdecim_crcf_destroy(decimator);
        if (resampler)
            msresamp_crcf_destroy(resampler);
    }
};

FrontEnd::FrontEnd(double sampleRate, double centreHz)
    : m_sampleRate(sampleRate)
    , m_centreHz(centreHz)
    , m_liquid(std::make_unique<Liquid>())
    , m_blanker(sampleRate)
    , m_clean(MAX_BLOCK)
    , m_in(MAX_BLOCK)
    , m_out(static_cast<std::size_t>(std::ceil(MAX_BLOCK * baseband::RATE / sampleRate)) + 64)
{
    m_liquid->decimation = WholeDecimation(sampleRate);
    if (m_liquid->decimation > 0) {
        m_liquid->decimator = MakeDecimator(m_liquid->decimation);
        m_liquid->pending.reserve(MAX_BLOCK + m_liquid->decimation);
    } else {
        m_liquid->resampler = Designs().Copy(sampleRate);
    }
    m_liquid->band =
        firfilt_crcf_create_kaiser(BAND_TAPS, static_cast<float>(BAND_EDGE / baseband::RATE), STOP_BAND_DB, 0.0f);
    if ((!m_liquid->resampler && !m_liquid->decimator) || !m_liquid->band)
        throw std::runtime_error("Le récepteur n'a pas pu créer ses filtres.");
    Reset();
}

FrontEnd::~FrontEnd() = default;

void FrontEnd::Reset()
{
    m_oscillator = 1;
    m_oscillatorStep = std::polar(1.0, -baseband::TWO_PI * m_centreHz / m_sampleRate);
    if (m_liquid->resampler)
        msresamp_crcf_reset(m_liquid->resampler);
    if (m_liquid->decimator)
        firdecim_crcf_reset(m_liquid->decimator);
    m_liquid->pending.clear();
    firfilt_crcf_reset(m_liquid->band);
    m_blanker.Reset();
    m_notch = CarrierNotch();
    m_zeroRun = 0;
    m_carrierFoundAt.reset();
}

void FrontEnd::Skip(std::size_t count)
{
    const double cycles = std::fmod(m_centreHz / m_sampleRate * static_cast<double>(count), 1.0);
    m_oscillator *= std::polar(1.0, -baseband::TWO_PI * cycles);
}

const std::vector<std::complex<float>>& FrontEnd::Take(const float* block, std::size_t n)
{
    n = std::min(n, MAX_BLOCK);
    const auto silence = static_cast<std::size_t>(SILENCE_SECONDS * m_sampleRate);
    std::size_t trailingZeros = 0;
    while (trailingZeros < n && block[n - 1 - trailingZeros] == 0.0f)
        ++trailingZeros;
    const bool wasSilent = m_zeroRun >= silence;
    m_zeroRun = trailingZeros == n ? m_zeroRun + n : trailingZeros;
    // Long digital silence: the filters hold nothing but zeros already.
    if (trailingZeros == n && wasSilent) {
        m_out.resize(0);
        m_carrierFoundAt.reset();
        return m_out;
    }
    for (std::size_t i = 0; i < n; ++i)
        m_clean[i] = std::isfinite(block[i]) ? std::clamp(block[i], -1.0f, 1.0f) : 0.0f;
    m_blanker.Process(m_clean.data(), n);
    // Down to the centre: a phasor turned sample by sample, brought back
    // to unit length once a block so that rounding does not build up.
    double re = m_oscillator.real();
    double im = m_oscillator.imag();
    const double stepRe = m_oscillatorStep.real();
    const double stepIm = m_oscillatorStep.imag();
    for (std::size_t i = 0; i < n; ++i) {
        m_in[i] = cfloat(static_cast<float>(m_clean[i] * re), static_cast<float>(m_clean[i] * im));
        const double turnedRe = re * stepRe - im * stepIm;
        im = re * stepIm + im * stepRe;
        re = turnedRe;
    }
    const double length = std::sqrt(re * re + im * im);
    m_oscillator = {re / length, im / length};
    m_out.resize(m_out.capacity());
    unsigned produced = 0;
    if (m_liquid->decimator) {
        std::vector<cfloat>& pending = m_liquid->pending;
        pending.insert(pending.end(), m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(n));
        produced = static_cast<unsigned>(pending.size() / m_liquid->decimation);
        firdecim_crcf_execute_block(m_liquid->decimator, pending.data(), produced, m_out.data());
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(produced * m_liquid->decimation));
    } else {
        msresamp_crcf_execute(m_liquid->resampler, m_in.data(), static_cast<unsigned>(n), m_out.data(), &produced);
    }
    firfilt_crcf_execute_block(m_liquid->band, m_out.data(), produced, m_out.data());
    m_out.resize(produced);
    m_carrierFoundAt.reset();
    for (std::size_t i = 0; i < m_out.size(); ++i) {
        const long found = m_notch.Found();
        m_out[i] = m_notch.Take(m_out[i]);
        if (m_notch.Found() != found)
            m_carrierFoundAt = i;
    }
    return m_out;
}

} // namespace navtex
