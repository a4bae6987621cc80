// SPDX-License-Identifier: GPL-3.0-or-later
// Steady carriers in the band taken out of the baseband: another station's
// carrier, a heterodyne, a hum. A carrier shows in the averaged spectrum as
// one narrow line standing far above everything around it, which neither
// keyed FSK tones nor noise ever do; each one found is followed by a loop
// that keeps its frequency, phase and amplitude, and subtracted. A line
// that fades away is let go.
#pragma once

#include <array>
#include <complex>
#include <cstddef>

namespace navtex {

class CarrierNotch {
public:
    static constexpr std::size_t MAX_CARRIERS = 3;

    CarrierNotch();

    // One baseband sample at 1600 a second; returns it without the carriers.
    std::complex<float> Take(std::complex<float> z);

    // Carriers followed now, and their frequencies in Hz of the baseband.
    std::size_t Following() const;
    // Carriers found so far, some perhaps let go since.
    long Found() const { return m_found; }
    double FrequencyHz(std::size_t i) const;

private:
    static constexpr std::size_t SIZE = 256;
    struct Tracker {
        bool active = false;
        double phase = 0; // radians
        double step = 0;  // radians a sample
        double foundStep = 0;
        std::complex<double> amplitude{};
        double found = 0; // its power when found
        long weak = 0;    // samples it has been far weaker than that
    };

    void Look();
    void Follow(const std::complex<double>& z, std::complex<double>& out);

    std::array<std::complex<float>, SIZE> m_recent{};
    std::size_t m_at = 0;
    long m_samples = 0;
    std::array<double, SIZE> m_power{};
    long m_looks = 0;
    std::array<Tracker, MAX_CARRIERS> m_trackers{};
    long m_found = 0;
};

} // namespace navtex
