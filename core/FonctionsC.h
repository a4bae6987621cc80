// SPDX-License-Identifier: GPL-3.0-or-later
// NAVTEX encoding: text to codes with letter and figure shifts, the framed
// message, and the mode B (FEC) stream in which every code goes out twice.
//
// Each step works on the working buffers and finds the end of its input by
// the first END_MARK; none passes a length. The steps return what a display
// shows (hex entries, each followed by one space) and never touch a window.
#pragma once

#include "Identity.h"
#include "NavtexCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace navtex {

struct WorkingBuffers {
    std::array<std::uint8_t, CODE_BUFFER_SIZE> CodeBuffer{};
    std::array<std::uint8_t, MESSAGE_BUFFER_SIZE> MessageBuffer{};
    std::array<std::uint8_t, MODE_B_BUFFER_SIZE> ModeBBuffer{};
    // For each character of the text EncodeMessage took last, how many of
    // CodeBuffer's codes it takes to reach it: what the emission made from
    // the buffers says of how much of the text a send carried.
    std::vector<std::size_t> TextEnds;
};

// One display entry: the byte widened as a signed 8-bit value, uppercase hex
// with at least two digits, then a space (0xE9 gives "FFFFFFE9 ").
std::string HexEntry(std::uint8_t byte);
std::string HexEntries(std::string_view bytes);

// The encoding steps on their own, for a message of any length: the working
// buffers below and the station's longer broadcasts both go through them.

struct EncodedText {
    // The codes that stand for the text, shift codes included, and the
    // letter shift that brings receivers back to letters before the trailer.
    std::vector<Code> body;
    // For each character of the text, how many body codes it takes to reach
    // it, its own included.
    std::vector<std::size_t> ends;
};

// A text of characters that have a code (HasNavtexCode), and line breaks
// ('\n'), which go out as CR LF. Throws std::invalid_argument, with a French
// reason, for any other character.
EncodedText EncodeText(std::string_view text);

// The header of `id`, the body and TrailerCodes.
std::vector<Code> FrameMessage(const Identity& id, const std::vector<Code>& body);

// The mode B stream of a framed message of n codes: DX copy of code j at 2j,
// RX copy at 2j + 5, RX_PHASING in the six slots no copy takes; 2n + 6
// characters, without END_MARK.
std::vector<std::uint8_t> InterleaveModeB(const std::vector<Code>& message);

// Encodes a text that CheckText accepted (ASCII bytes) into CodeBuffer: the
// body, the trailer and END_MARK. Returns the entries of the body.
// Throws std::invalid_argument, with a French reason, for a character
// without a code or a text longer than MAX_TEXT_LENGTH.
std::string EncodeMessage(WorkingBuffers& buffers, std::string_view text);

// The header of `id` (HeaderCodes for YA00) followed by CodeBuffer up to its
// END_MARK, into MessageBuffer.
void AssembleMessage(WorkingBuffers& buffers, const Identity& id = {});

// Interleaves MessageBuffer into ModeBBuffer: DX copy of code j at 2j, RX
// copy at 2j + 5, END_MARK at 2n + 6, RX_PHASING in the six slots no copy
// takes. Returns the displayed stretch, positions 26 to 2n - 15.
std::string BuildModeB(WorkingBuffers& buffers);

// The position of the first END_MARK, or the size when there is none.
template <std::size_t N>
std::size_t EndMarkPosition(const std::array<std::uint8_t, N>& buffer)
{
    std::size_t i = 0;
    while (i < N && buffer[i] != END_MARK)
        ++i;
    return i;
}

// The three displays of one generation, as the window shows them.
struct Generation {
    std::string ascii;
    std::string navtex;
    std::string modeB;
};

// Encode, assemble and interleave an accepted text in one go.
Generation Generate(WorkingBuffers& buffers, std::string_view text, const Identity& id = {});

// The longest emission a message can make: MAX_TEXT_LENGTH characters that
// alternate figure and letter, so that every one needs a shift code.
std::string LongestEmissionText();

} // namespace navtex
