// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's front end: crashes blanked (NoiseBlanker), sound at any
// rate brought down to complex baseband at 1600 samples a second around the
// nominal centre, ±340 Hz of it kept, so that a strong signal beside the
// band, on the same receiver's audio, stays out, and steady carriers in
// the band taken out (CarrierNotch). The only part of the receiver built
// on liquid-dsp.
#pragma once

#include "CarrierNotch.h"
#include "NoiseBlanker.h"

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace navtex {

class FrontEnd {
public:
    // Blocks of at most this many samples at a time.
    static constexpr std::size_t MAX_BLOCK = 4096;

    // Throws std::runtime_error when the filters cannot be made.
    FrontEnd(double sampleRate, double centreHz);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Takes `count` samples (at most MAX_BLOCK) in [-1, 1]; anything else is
    // clipped, and what is not a number is taken as 0. Returns the baseband
    // samples they gave, valid until the next call.
    const std::vector<std::complex<float>>& Take(const float* samples, std::size_t count);

    // Where, in the baseband samples the last Take gave, a steady carrier
    // was last found in the band and began to be taken out; or nothing.
    std::optional<std::size_t> CarrierFoundAt() const { return m_carrierFoundAt; }

    // Sound that never came, `count` samples of it: the oscillator turns on
    // as if it had, so that the sound after keeps its phase.
    void Skip(std::size_t count);

    // Back to the state it was made in: filters empty, oscillator at phase 0.
    void Reset();

private:
    struct Liquid;

    double m_sampleRate;
    double m_centreHz;
    std::unique_ptr<Liquid> m_liquid;
    NoiseBlanker m_blanker;
    CarrierNotch m_notch;
    std::complex<double> m_oscillator = 1;     // e^{-jωn} at the next sample
    std::complex<double> m_oscillatorStep = 1; // and from one sample to the next
    std::vector<float> m_clean;
    std::vector<std::complex<float>> m_in;
    std::vector<std::complex<float>> m_out;
    std::size_t m_zeroRun = 0;
    std::optional<std::size_t> m_carrierFoundAt;
};

} // namespace navtex
