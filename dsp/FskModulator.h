// SPDX-License-Identifier: GPL-3.0-or-later
// The emission as audio: continuous-phase FSK at 100 baud, for an SSB
// transmitter's audio input or a sound file. Pure computation, no I/O.
//
// Bit 1 (the B state) is sent on the higher tone, centre + shift / 2, and
// bit 0 on the lower one; `reverse` swaps them for a transmitter on the
// lower sideband, whose RF frequencies come out mirrored.
//
// Timing: bit k starts at sample round(k × rate / 100), halves rounded up, so
// that at 11025 Hz (110.25 samples a bit) the bit clock never drifts.
//
// Envelope: a raised-cosine rise over the first 5 ms of the first bit and a
// fall over the last 5 ms of the last bit, full level in between. The ramps
// lie inside those bits: an emission of n bits lasts exactly
// round(n × rate / 100) samples.
#pragma once

#include "Emission.h"
#include "Output.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navtex {

inline constexpr int FSK_BAUD = NAVTEX_BAUD;
inline constexpr double FSK_RAMP_SECONDS = 0.005;

struct FskSettings {
    int sampleRate = 48000;
    double centreHz = 1000;
    double shiftHz = 170;
    double levelDbfs = -6; // peak level of the tones
    bool reverse = false;
};

// Why these settings cannot be used, in French for the operator, or nothing
// when they can.
std::optional<std::string> CheckFskSettings(const FskSettings& settings);

// The first sample of a bit on a sample clock of `sampleRate`.
std::size_t FskBitStart(int sampleRate, std::size_t bit);

// The whole characters heard once `seconds` of an emission have played.
long FskCharactersHeard(double seconds);

// Renders the emission block by block, for a sound device that pulls samples
// while the send runs.
//
// Not thread-safe: Render and EndAfterCharacterOf must be called from one
// thread, or the caller must serialise them. Between two Render calls,
// EndAfterCharacterOf is always safe. Render neither allocates nor locks, so
// it may run on an audio thread.
class FskModulator {
public:
    // `bits` holds one value a bit, 0 or 1 (any non-zero value counts as 1).
    // Throws std::invalid_argument with CheckFskSettings' reason.
    FskModulator(const FskSettings& settings, std::vector<std::uint8_t> bits);

    // Length of the whole emission, shortened by a cancel.
    std::size_t TotalSamples() const;
    // Whether a cancel shortened the emission; one that came once every
    // character was on its way shortened nothing.
    bool Shortened() const { return m_bitCount < m_bits.size(); }
    // The characters the emission holds, the closing one of a cancel included.
    long Characters() const { return static_cast<long>(m_bitCount / BITS_PER_CHARACTER); }

    // Writes the next samples, at most `max`; returns how many, 0 at the end.
    std::size_t Render(float* out, std::size_t max);
    std::size_t SamplesRendered() const;

    // The bit a sample belongs to, or -1 past the end.
    long BitAt(std::size_t sample) const;

    // Cancels the send: the emission ends with the rest of the 7-bit
    // character that contains `sample`, then CLOSING_CODE (seven 1-bits)
    // with the fall in its last 5 ms. Samples already rendered stand: a sample
    // that is already behind moves the end to the character being rendered.
    // Never lengthens the emission; calling again can only shorten it.
    void EndAfterCharacterOf(std::size_t sample);

private:
    bool BitValue(std::size_t bit) const;
    double Envelope(std::size_t sample) const;

    FskSettings m_settings;
    std::vector<std::uint8_t> m_bits;
    std::size_t m_bitCount;     // bits sent, the closing ones after a cancel included
    std::size_t m_closingStart; // from this bit on, every bit is 1
    std::size_t m_total;
    std::size_t m_rampSamples;
    double m_amplitude;
    double m_cyclesPerSampleHigh;
    double m_cyclesPerSampleLow;
    std::size_t m_rendered = 0;
    double m_phase = 0; // in cycles, kept in [0, 1); never reset, so no jump at a bit edge
};

// The whole emission in one go.
std::vector<float> ModulateAll(const FskSettings& settings, const std::vector<std::uint8_t>& bits);

// How a sound send of `emission` ended once its modulator has rendered all
// it had to: whole, or cancelled after the characters it still holds.
TransmissionResult FskEnding(const Emission& emission, const FskModulator& modulator);

} // namespace navtex
