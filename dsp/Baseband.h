// SPDX-License-Identifier: GPL-3.0-or-later
// What the parts of the receiver on audio share: the baseband the front end
// makes, and where the tones sit in it.
#pragma once

#include "Emission.h"

#include <cstdint>
#include <numbers>

namespace navtex::baseband {

inline constexpr double TWO_PI = 2 * std::numbers::pi;
inline constexpr double RATE = 1600; // complex samples a second
inline constexpr double BIT = 16;    // samples a bit at 100 baud
inline constexpr double TONE = 85;   // each tone's distance from the centre
inline constexpr int BITS = BITS_PER_CHARACTER;

// Bit i of a code in line order: the first sent is the highest.
constexpr int LineBit(std::uint8_t code, int i)
{
    return (code >> (BITS - 1 - i)) & 1;
}

} // namespace navtex::baseband
