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

namespace navtex {

namespace {

using cfloat = std::complex<float>;

// The band kept around the centre: the tones, the search, and the spread of
// one-bit stretches.
constexpr double BAND_EDGE = 340;
constexpr unsigned BAND_TAPS = 63;
constexpr float STOP_BAND_DB = 60;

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

} // namespace

struct FrontEnd::Liquid {
    nco_crcf mixer = nullptr;
    msresamp_crcf resampler = nullptr;
    firfilt_crcf band = nullptr;
    ~Liquid()
    {
        if (band)
            firfilt_crcf_destroy(band);
        if (resampler)
            msresamp_crcf_destroy(resampler);
        if (mixer)
            nco_crcf_destroy(mixer);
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
    m_liquid->mixer = nco_crcf_create(LIQUID_NCO);
    m_liquid->resampler = Designs().Copy(sampleRate);
    m_liquid->band =
        firfilt_crcf_create_kaiser(BAND_TAPS, static_cast<float>(BAND_EDGE / baseband::RATE), STOP_BAND_DB, 0.0f);
    if (!m_liquid->mixer || !m_liquid->resampler || !m_liquid->band)
        throw std::runtime_error("Le récepteur n'a pas pu créer ses filtres.");
    Reset();
}

FrontEnd::~FrontEnd() = default;

void FrontEnd::Reset()
{
    nco_crcf_reset(m_liquid->mixer);
    nco_crcf_set_phase(m_liquid->mixer, 0.0f);
    nco_crcf_set_frequency(m_liquid->mixer, static_cast<float>(baseband::TWO_PI * m_centreHz / m_sampleRate));
    msresamp_crcf_reset(m_liquid->resampler);
    firfilt_crcf_reset(m_liquid->band);
    m_blanker.Reset();
    m_notch = CarrierNotch();
    m_zeroRun = 0;
    m_carrierFoundAt.reset();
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
    for (std::size_t i = 0; i < n; ++i)
        m_in[i] = cfloat(m_clean[i], 0.0f);
    nco_crcf_mix_block_down(m_liquid->mixer, m_in.data(), m_in.data(), static_cast<unsigned>(n));
    m_out.resize(m_out.capacity());
    unsigned produced = 0;
    msresamp_crcf_execute(m_liquid->resampler, m_in.data(), static_cast<unsigned>(n), m_out.data(), &produced);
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
