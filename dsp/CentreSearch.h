// SPDX-License-Identifier: GPL-3.0-or-later
// Where the signal is, before the character phase is found: the power of
// one-bit stretches at 65 frequencies 10 Hz apart around the nominal
// centre, averaged over about half a second, and the centre offset, within
// ±100 Hz, at which two tone lobes 170 Hz apart, each of its own strength,
// over a flat noise floor, fit it best.
#pragma once

#include <array>
#include <complex>
#include <optional>

namespace navtex {

class CentreSearch {
public:
    static constexpr int SEARCH_HZ = 100;

    // Baseband sample number n, before any offset is taken off. Now and
    // then a new fit: the offset of the centre found, in Hz.
    std::optional<double> Take(long n, std::complex<float> raw);

private:
    std::optional<double> Fit() const;

    std::array<std::complex<float>, 16> m_segment{};
    std::array<double, 65> m_spectrum{};
    long m_segments = 0;
};

} // namespace navtex
