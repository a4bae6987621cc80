// SPDX-License-Identifier: GPL-3.0-or-later
#include "FskModulator.h"

#include "FrenchNumber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace navtex {

namespace {

constexpr std::array<int, 5> SUPPORTED_RATES{8000, 11025, 22050, 44100, 48000};
constexpr double MIN_CENTRE_HZ = 300;
constexpr double MAX_CENTRE_HZ = 3000;
constexpr double MIN_LEVEL_DBFS = -60;
constexpr double MAX_LEVEL_DBFS = 0;
constexpr double MIN_SHIFT_HZ = 10;
constexpr double MAX_SHIFT_HZ = 1000;

std::string RateList()
{
    std::string list;
    for (std::size_t i = 0; i < SUPPORTED_RATES.size(); ++i) {
        if (i > 0)
            list += i + 1 == SUPPORTED_RATES.size() ? " ou " : ", ";
        list += FrenchNumber(SUPPORTED_RATES[i]);
    }
    return list + " Hz";
}

std::size_t RampSamples(int sampleRate)
{
    return static_cast<std::size_t>(std::lround(FSK_RAMP_SECONDS * sampleRate));
}

} // namespace

std::optional<std::string> CheckFskSettings(const FskSettings& s)
{
    if (std::find(SUPPORTED_RATES.begin(), SUPPORTED_RATES.end(), s.sampleRate) == SUPPORTED_RATES.end())
        return "La fréquence d'échantillonnage de " + FrenchNumber(s.sampleRate) +
               " Hz n'est pas prise en charge : choisissez " + RateList() + ".";
    const std::string levelRange =
        "choisissez un niveau entre " + FrenchNumber(MIN_LEVEL_DBFS) + " et " + FrenchNumber(MAX_LEVEL_DBFS) + " dBFS.";
    if (!std::isfinite(s.levelDbfs))
        return "Le niveau n'est pas un nombre : " + levelRange;
    if (s.levelDbfs > MAX_LEVEL_DBFS)
        return "Le niveau de " + FrenchNumber(s.levelDbfs) + " dBFS dépasse la pleine échelle : " + levelRange;
    if (s.levelDbfs < MIN_LEVEL_DBFS)
        return "Le niveau de " + FrenchNumber(s.levelDbfs) + " dBFS est trop faible pour l'émetteur : " + levelRange;
    if (!std::isfinite(s.shiftHz) || s.shiftHz < MIN_SHIFT_HZ || s.shiftHz > MAX_SHIFT_HZ)
        return "L'écart entre les deux tonalités doit être compris entre " + FrenchNumber(MIN_SHIFT_HZ) + " et " +
               FrenchNumber(MAX_SHIFT_HZ) + " Hz ; NAVTEX utilise 170 Hz.";
    const std::string centreRange =
        "choisissez une fréquence centrale entre " + FrenchNumber(MIN_CENTRE_HZ) + " et " + FrenchNumber(MAX_CENTRE_HZ) + " Hz.";
    if (!std::isfinite(s.centreHz))
        return "La fréquence centrale n'est pas un nombre : " + centreRange;
    // Checked before the centre's range: at a low sample rate, it is the
    // rate, not the centre, that the operator may want to change.
    const double upper = s.centreHz + s.shiftHz / 2;
    const double nyquist = s.sampleRate / 2.0;
    if (upper >= nyquist)
        return "La tonalité haute de " + FrenchNumber(upper) + " Hz atteint la moitié de la fréquence d'échantillonnage (" +
               FrenchNumber(nyquist) + " Hz) : choisissez une fréquence centrale plus basse ou une fréquence "
               "d'échantillonnage plus élevée.";
    if (s.centreHz < MIN_CENTRE_HZ || s.centreHz > MAX_CENTRE_HZ)
        return "La fréquence centrale de " + FrenchNumber(s.centreHz) + " Hz sort de la bande audio d'un émetteur BLU : " +
               centreRange;
    return std::nullopt;
}

long FskCharactersHeard(double seconds)
{
    // A hair over, so that a character heard to its last sample counts.
    return static_cast<long>(std::floor(seconds * FSK_BAUD / BITS_PER_CHARACTER + 1e-9));
}

std::size_t FskBitStart(int sampleRate, std::size_t bit)
{
    // Integer arithmetic: bit × rate / 100 has at most two decimals, and a
    // rounding error must not build up over thousands of bits.
    const auto rate = static_cast<std::size_t>(sampleRate);
    return (bit * rate + FSK_BAUD / 2) / FSK_BAUD;
}

FskModulator::FskModulator(const FskSettings& settings, std::vector<std::uint8_t> bits)
    : m_settings(settings), m_bits(std::move(bits))
{
    if (const auto reason = CheckFskSettings(settings))
        throw std::invalid_argument(*reason);
    m_bitCount = m_bits.size();
    m_closingStart = m_bits.size();
    m_total = FskBitStart(settings.sampleRate, m_bitCount);
    m_rampSamples = RampSamples(settings.sampleRate);
    m_amplitude = std::pow(10.0, settings.levelDbfs / 20);
    const double high = (settings.centreHz + settings.shiftHz / 2) / settings.sampleRate;
    const double low = (settings.centreHz - settings.shiftHz / 2) / settings.sampleRate;
    m_cyclesPerSampleHigh = settings.reverse ? low : high;
    m_cyclesPerSampleLow = settings.reverse ? high : low;
}

std::size_t FskModulator::TotalSamples() const
{
    return m_total;
}

std::size_t FskModulator::SamplesRendered() const
{
    return m_rendered;
}

long FskModulator::BitAt(std::size_t sample) const
{
    if (sample >= m_total)
        return -1;
    // The last bit k with round(k × rate / 100) <= sample, that is with
    // k × rate < 100 × sample + 50.
    const auto rate = static_cast<std::size_t>(m_settings.sampleRate);
    return static_cast<long>((sample * FSK_BAUD + FSK_BAUD / 2 - 1) / rate);
}

bool FskModulator::BitValue(std::size_t bit) const
{
    return bit >= m_closingStart || m_bits[bit] != 0;
}

double FskModulator::Envelope(std::size_t sample) const
{
    // min() of the two ramps keeps an emission shorter than both in shape.
    const std::size_t fromEnd = m_total - 1 - sample;
    const std::size_t nearest = std::min(sample, fromEnd);
    if (nearest >= m_rampSamples)
        return 1;
    return 0.5 * (1 - std::cos(std::numbers::pi * static_cast<double>(nearest) / static_cast<double>(m_rampSamples)));
}

std::size_t FskModulator::Render(float* out, std::size_t max)
{
    const std::size_t count = std::min(max, m_total - m_rendered);
    if (count == 0)
        return 0;
    auto bit = static_cast<std::size_t>(BitAt(m_rendered));
    std::size_t nextEdge = FskBitStart(m_settings.sampleRate, bit + 1);
    double step = BitValue(bit) ? m_cyclesPerSampleHigh : m_cyclesPerSampleLow;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = m_rendered + i;
        if (n == nextEdge) {
            ++bit;
            nextEdge = FskBitStart(m_settings.sampleRate, bit + 1);
            step = BitValue(bit) ? m_cyclesPerSampleHigh : m_cyclesPerSampleLow;
        }
        out[i] = static_cast<float>(m_amplitude * Envelope(n) * std::sin(2 * std::numbers::pi * m_phase));
        // The phase moves on with this sample's tone: the next bit starts
        // where this one left off.
        m_phase += step;
        if (m_phase >= 1)
            m_phase -= 1;
    }
    m_rendered += count;
    return count;
}

void FskModulator::EndAfterCharacterOf(std::size_t sample)
{
    // The character being rendered is the earliest that can still end cleanly.
    if (m_rendered > 0)
        sample = std::max(sample, m_rendered - 1);
    if (sample >= m_total)
        return;
    const auto bit = static_cast<std::size_t>(BitAt(sample));
    const std::size_t closingStart = (bit / BITS_PER_CHARACTER + 1) * BITS_PER_CHARACTER;
    const std::size_t bitCount = closingStart + BITS_PER_CHARACTER;
    if (bitCount >= m_bitCount)
        return;
    m_closingStart = closingStart;
    m_bitCount = bitCount;
    m_total = FskBitStart(m_settings.sampleRate, m_bitCount);
}

TransmissionResult FskEnding(const Emission& emission, const FskModulator& modulator)
{
    TransmissionResult result;
    result.total = emission.Total();
    if (!modulator.Shortened()) {
        result.charactersSent = result.total;
        return result;
    }
    result.outcome = Outcome::Cancelled;
    result.charactersSent = modulator.Characters();
    result.reason = CancelledAfter(emission, result.charactersSent);
    return result;
}

std::vector<float> ModulateAll(const FskSettings& settings, const std::vector<std::uint8_t>& bits)
{
    FskModulator modulator(settings, bits);
    std::vector<float> samples(modulator.TotalSamples());
    modulator.Render(samples.data(), samples.size());
    return samples;
}

} // namespace navtex
