// What one send puts on the line, whatever carries it (the parallel port's
// D0 on the modulator's clock, or the audio modulator's tones): 20 phasing
// characters, 20 more, the mode B stream up to its END_MARK (its gap slots
// included), and CLOSING_CODE; 7 bits a character, bit 6 first.
#pragma once

#include "FonctionsC.h"

#include <array>
#include <cstdint>
#include <vector>

namespace navtex {

// Phasing pairs (DX_PHASING, RX_PHASING) sent before the stream, twice.
inline constexpr int PHASING_PAIRS = 10;
inline constexpr int PHASING_CHARACTERS = 4 * PHASING_PAIRS;
inline constexpr int BITS_PER_CHARACTER = 7;

using ModeBStream = std::array<std::uint8_t, MODE_B_BUFFER_SIZE>;

std::vector<std::uint8_t> EmissionCharacters(const ModeBStream& modeB);

// Each character's 7 bits, bit 6 first, as 0 or 1.
std::vector<std::uint8_t> EmissionBits(const std::vector<std::uint8_t>& characters);

} // namespace navtex
