// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel port as the modulator is wired to it.
//
//   data    0x378  bit 0 = D0, connector pin 2: the bit being sent
//   status  0x379  bit 7 = Busy, pin 11, inverted in the register: reads 1
//                  while the pin is low. The modulator's clock: a change
//                  from 1 to 0 (the pin rising) asks for the next bit.
//   control 0x37A  bit 5 = direction of a bidirectional port; 0 lets the
//                  data lines drive out.
//   ground         pins 18 to 25
#pragma once

#include <cstdint>

namespace navtex::port {

inline constexpr std::uint16_t DATA_PORT = 0x378;
inline constexpr std::uint16_t STATUS_PORT = 0x379;
inline constexpr std::uint16_t CONTROL_PORT = 0x37A;

inline constexpr std::uint8_t CLOCK_BIT = 0x80;     // in the status register
inline constexpr std::uint8_t DIRECTION_BIT = 0x20; // in the control register
inline constexpr std::uint16_t D0_HIGH = 0x0001;    // a 1-bit on the line, D1-D7 low
inline constexpr std::uint16_t D0_LOW = 0x0000;

} // namespace navtex::port
