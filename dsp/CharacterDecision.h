// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's decision of one character from its two copies. Each copy
// is weighed against the 35 codes of four 1-bits as the log of its
// likelihood; the code whose two copies best explain the line wins, and
// only when it leads the others clearly enough.
#pragma once

#include "Baseband.h"
#include "Printout.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace navtex {

inline constexpr std::size_t CODE_COUNT = 35;

namespace decision_detail {
constexpr std::array<std::uint8_t, CODE_COUNT> MakeValidCodes()
{
    std::array<std::uint8_t, CODE_COUNT> codes{};
    std::size_t n = 0;
    for (int c = 0; c < 128; ++c)
        if (line::IsCode(static_cast<std::uint8_t>(c)))
            codes[n++] = static_cast<std::uint8_t>(c);
    return codes;
}
} // namespace decision_detail

// The 35 codes of four 1-bits, in line order (first bit on the left),
// in increasing order.
inline constexpr std::array<std::uint8_t, CODE_COUNT> VALID_CODES = decision_detail::MakeValidCodes();
const std::array<std::uint8_t, CODE_COUNT>& ValidCodes();

// Where a valid code stands in VALID_CODES.
constexpr std::size_t IndexOf(std::uint8_t code)
{
    for (std::size_t i = 0; i < VALID_CODES.size(); ++i)
        if (VALID_CODES[i] == code)
            return i;
    return 0;
}

// How well each of the 35 codes explains one copy of a character: the log
// of its likelihood, up to a constant shared by all codes.
struct CopyScores {
    std::array<double, CODE_COUNT> score{};
    std::uint8_t hard = 0; // the copy read bit by bit, valid or not
};

// ln I0(x), the log of the modified Bessel function, which weighs a tone
// heard with an unknown phase.
double LnI0(double x);

// One copy's scores from its bits read apart: for bit i, the amplitudes of
// the line's correlation with the B tone and the Y tone, and `scale` the
// signal amplitude over the noise variance (2A/σ²).
CopyScores ScoresFromBits(const std::array<std::array<double, 2>, BITS_PER_CHARACTER>& amplitudes, double scale);

struct PairDecision {
    enum class Kind { Character, Phasing, Lost } kind = Kind::Lost;
    std::uint8_t code = 0;
    bool corrected = false; // a copy read bit by bit gave something else
    double margin = 0;      // the winner's lead over the next, in log-likelihood
};

// The character a DX copy and its RX copy carry together: the code whose
// two copies best explain both, or the phasing pair (phasing signal 1 in DX,
// alpha in RX). Lost when the winner does not lead all the others together
// by `minMargin`, the copies carrying two different codes counted among
// them: two clear copies that disagree give nothing.
PairDecision DecidePair(const CopyScores& dx, const CopyScores& rx, double minMargin);

// The lead a winner needs to be printed: four times as likely as the next.
inline constexpr double DEFAULT_MIN_MARGIN = 1.3862943611198906;

} // namespace navtex
