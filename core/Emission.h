// SPDX-License-Identifier: GPL-3.0-or-later
// What one send puts on the line, whatever carries it (the parallel port's
// D0 on the modulator's clock, the audio modulator's tones, a sound file):
// 20 phasing characters, 20 more, the mode B stream (its gap slots
// included), and CLOSING_CODE; 7 bits a character, bit 6 first. Built once
// per message and handed whole to the output that sends it.
#pragma once

#include "FonctionsC.h"
#include "Identity.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace navtex {

// Phasing pairs (DX_PHASING, RX_PHASING) sent before the stream, twice:
// what the window sends (2,8 s).
inline constexpr int PHASING_PAIRS = 10;
inline constexpr int PHASING_CHARACTERS = 4 * PHASING_PAIRS;
// NAVTEX's keying rate: bits a second on every output.
inline constexpr int NAVTEX_BAUD = 100;
// Receivers need at least this much phasing before a message to lock on:
// the broadcaster never sends less.
inline constexpr double BROADCAST_PHASING_SECONDS = 10;
// The most phasing a station may ask for.
inline constexpr double MOST_PHASING_SECONDS = 60;

// The phasing characters that last at least `seconds` (whole DX/RX pairs,
// never fewer than PHASING_CHARACTERS).
int PhasingCharacters(double seconds);
// How long `characters` phasing characters last, in seconds.
double PhasingSeconds(int characters);

using ModeBStream = std::array<std::uint8_t, MODE_B_BUFFER_SIZE>;

// The line's characters for a stream that ends at its first END_MARK.
std::vector<std::uint8_t> EmissionCharacters(const ModeBStream& modeB);

// Each character's 7 bits, bit 6 first, as 0 or 1.
std::vector<std::uint8_t> EmissionBits(const std::vector<std::uint8_t>& characters);

struct Emission {
    Identity identity;
    // The text as the operator gave it (accepted ASCII, '\n' between lines).
    std::string typed;
    // The text as ships print it: capitals, a space for # $ % & * ; < >,
    // ' for ".
    std::string onAir;
    std::vector<std::uint8_t> characters;
    std::vector<std::uint8_t> bits;
    // For each character of `typed`: how many emission characters must have
    // gone out for both its copies to be on the air.
    std::vector<long> textDone;
    // The same for the last N of NNNN, which ends the message on board.
    long trailerDone = 0;
    int phasing = PHASING_CHARACTERS; // phasing characters in front

    long Total() const { return static_cast<long>(characters.size()); }
    // False for an emission made from a bare stream: no text is known.
    bool HasText() const { return trailerDone > 0; }
    // How long it lasts on the air, in seconds.
    double Seconds() const { return static_cast<double>(bits.size()) / NAVTEX_BAUD; }
    // The characters of the text whose both copies are among the first
    // `sent` emission characters.
    long TextCharactersSent(long sent) const;
    // How much of the message ships received when the first `sent`
    // characters went out, in French: « 12 caractères du texte sur 31 »,
    // « texte émis en entier, fin de message (NNNN) non émise »; empty
    // when no text is known.
    std::string TextSent(long sent) const;
};

// The whole emission of an accepted text (any length; '\n' goes out as
// CR LF), after `phasing` phasing characters (PhasingCharacters). Throws
// std::invalid_argument, in French, for a character without a code or an
// invalid identity.
Emission MakeEmission(const Identity& id, std::string_view text, int phasing = PHASING_CHARACTERS);

// What ships print of an accepted text, and the characters they print
// otherwise than typed, case aside (« ; » as a space, « " » as « ' »), each
// once, in the order met.
struct ShipsPrint {
    std::string printed;
    std::vector<std::pair<char, char>> otherwise;
    // « « ; » s'imprime comme une espace, « " » comme « ' » », or empty.
    std::string FrenchNote() const;
};
ShipsPrint HowShipsPrint(std::string_view text);

// The emission of what the window generated: the stream the working
// buffers hold after EncodeMessage, AssembleMessage and BuildModeB (with
// `id` and `text`), not encoded a second time; the same as MakeEmission(id,
// text, phasing).
Emission MakeEmission(const WorkingBuffers& generated, const Identity& id, std::string_view text,
                      int phasing = PHASING_CHARACTERS);

// The emission of a ready mode B stream, for the tools and tests that work
// on the bare line: no identity or text is known.
Emission MakeEmission(const ModeBStream& modeB);

} // namespace navtex
