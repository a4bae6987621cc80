// SPDX-License-Identifier: GPL-3.0-or-later
// NAVTEX character codes: the constant-ratio 7-unit alphabet (four 1-bits in
// every code), the shift and format codes, and the fixed message framing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace navtex {

using Code = std::uint8_t;

// Every character is seven units on the line, bit 6 first.
inline constexpr int BITS_PER_CHARACTER = 7;

inline constexpr Code SPACE_CODE = 0x1D; // word space, same in both shift states
inline constexpr Code LTRS = 0x2D;       // letter shift
inline constexpr Code FIGS = 0x36;       // figure shift
inline constexpr Code CR_CODE = 0x0F;
inline constexpr Code LF_CODE = 0x1B;

// Ends the content of every working buffer. Three 1-bits: never a code.
inline constexpr std::uint8_t END_MARK = 0x0D;

// Phasing signals. Phasing is sent as DX_PHASING, RX_PHASING pairs; the
// RX phasing signal also fills the interleave slots that no copy takes.
inline constexpr Code DX_PHASING = 0x33;
inline constexpr Code RX_PHASING = 0x78;

// Sent once after the stream: seven 1-bits on the line.
inline constexpr std::uint8_t CLOSING_CODE = 0xFF;

// Letter case, A to Z.
inline constexpr std::array<Code, 26> LettersTable{
    0x71, 0x27, 0x5C, 0x65, 0x35, 0x6C, 0x56, 0x4B, 0x59, 0x74, 0x3C, 0x53, 0x4E,
    0x4D, 0x47, 0x5A, 0x3A, 0x55, 0x69, 0x17, 0x39, 0x1E, 0x72, 0x2E, 0x6A, 0x63};

// Figure case, characters 0x20 to 0x3F. #$%&*;<> have no NAVTEX figure and
// go out as spaces; " and ' share the code of S.
inline constexpr std::array<Code, 32> FiguresTable{
    0x1D, 0x65, 0x69, 0x1D, 0x1D, 0x1D, 0x1D, 0x69, // space ! " # $ % & '
    0x3C, 0x53, 0x1D, 0x63, 0x4D, 0x71, 0x4E, 0x2E, // ( ) * + , - . /
    0x5A, 0x3A, 0x72, 0x35, 0x55, 0x17, 0x6A, 0x39, // 0 1 2 3 4 5 6 7
    0x59, 0x47, 0x5C, 0x1D, 0x1D, 0x1E, 0x1D, 0x27, // 8 9 : ; < = > ?
};

// "ZCZC YA00" CR LF, ending in letter case: transmitter Y, subject A, serial 00.
inline constexpr std::array<Code, 13> HeaderCodes{
    0x63, 0x5C, 0x63, 0x5C, SPACE_CODE, 0x6A, 0x71, FIGS, 0x5A, 0x5A, CR_CODE, LF_CODE, LTRS};

// CR LF LF "NNNN" CR LF LF. The encoder is in letter case here, so 0x4D reads N.
inline constexpr std::array<Code, 10> TrailerCodes{
    CR_CODE, LF_CODE, LF_CODE, 0x4D, 0x4D, 0x4D, 0x4D, CR_CODE, LF_CODE, LF_CODE};

// The limit the window announces to the operator; every buffer is sized so
// that a text of this length always fits.
inline constexpr std::size_t MAX_TEXT_LENGTH = 100;

inline constexpr std::size_t CODE_BUFFER_SIZE = 300;
inline constexpr std::size_t MESSAGE_BUFFER_SIZE = 300;
inline constexpr std::size_t MODE_B_BUFFER_SIZE = 600;

constexpr bool HasFourOnes(std::uint8_t byte)
{
    int ones = 0;
    for (int bit = 0; bit < BITS_PER_CHARACTER; ++bit)
        ones += (byte >> bit) & 1;
    return (byte & 0x80) == 0 && ones == 4;
}

} // namespace navtex
