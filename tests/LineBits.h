// SPDX-License-Identifier: GPL-3.0-or-later
// What a send must put on D0, built from the stream independently of the
// transmitter.
#pragma once

#include "FonctionsC.h"

#include <string>
#include <vector>

namespace navtex {

inline std::vector<int> BitsOf(std::uint8_t c)
{
    std::vector<int> bits;
    for (int b = 6; b >= 0; --b)
        bits.push_back((c >> b) & 1);
    return bits;
}

// What a send must put on D0, built from the stream as a receiver sees it.
inline std::vector<int> ExpectedLine(const WorkingBuffers& b)
{
    std::vector<std::uint8_t> characters;
    // Ten phasing pairs from the send, ten more from TransmitMessage.
    for (int i = 0; i < 40; ++i)
        characters.push_back(i % 2 == 0 ? 0x33 : 0x78);
    const std::size_t end = EndMarkPosition(b.ModeBBuffer);
    characters.insert(characters.end(), b.ModeBBuffer.begin(), b.ModeBBuffer.begin() + static_cast<long>(end));
    characters.push_back(0xFF);
    std::vector<int> bits;
    for (auto c : characters)
        for (int bit : BitsOf(c))
            bits.push_back(bit);
    return bits;
}

// The line a send of `text` puts on D0.
inline std::vector<int> LineFor(const std::string& text)
{
    WorkingBuffers b;
    Generate(b, text);
    return ExpectedLine(b);
}

} // namespace navtex
