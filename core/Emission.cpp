#include "Emission.h"

namespace navtex {

std::vector<std::uint8_t> EmissionCharacters(const ModeBStream& modeB)
{
    const std::size_t end = EndMarkPosition(modeB);
    std::vector<std::uint8_t> characters;
    characters.reserve(PHASING_CHARACTERS + end + 1);
    for (int i = 0; i < PHASING_CHARACTERS; ++i)
        characters.push_back(i % 2 == 0 ? DX_PHASING : RX_PHASING);
    characters.insert(characters.end(), modeB.begin(), modeB.begin() + static_cast<std::ptrdiff_t>(end));
    characters.push_back(CLOSING_CODE);
    return characters;
}

std::vector<std::uint8_t> EmissionBits(const std::vector<std::uint8_t>& characters)
{
    std::vector<std::uint8_t> bits;
    bits.reserve(characters.size() * BITS_PER_CHARACTER);
    for (std::uint8_t c : characters)
        for (int bit = BITS_PER_CHARACTER - 1; bit >= 0; --bit)
            bits.push_back((c >> bit) & 1);
    return bits;
}

} // namespace navtex
