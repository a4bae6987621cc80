// SPDX-License-Identifier: GPL-3.0-or-later
// The message identifier after ZCZC: B1 the transmitter, B2 the subject,
// B3 B4 the serial number. Receivers accept or reject a station by B1 and a
// subject by B2, and print each B1 B2 B3 B4 once, ignoring repeats for
// about 72 hours; serial 00 is printed every time.
#pragma once

#include "NavtexCodes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace navtex {

inline constexpr int LAST_SERIAL = 99;
// How long receivers keep an identity they printed, discarding a repeat of
// it: a number the station may use again only after it.
inline constexpr std::int64_t REPEAT_MEMORY_SECONDS = 72 * 3600;

struct Identity {
    char station = 'Y'; // B1, A to Z
    char subject = 'A'; // B2, A to Z
    int serial = 0;     // B3 B4, 0 to 99

    bool operator==(const Identity&) const = default;
    constexpr bool Valid() const
    {
        return station >= 'A' && station <= 'Z' && subject >= 'A' && subject <= 'Z' && serial >= 0 &&
               serial <= LAST_SERIAL;
    }
    // "YA00".
    std::string Text() const;
};

// The 13 codes in front of every message: Z C Z C, space, B1, B2, FIGS,
// B3, B4, CR, LF, LTRS. The last LTRS puts receivers in letter case for the
// text. Identity{} gives HeaderCodes.
constexpr std::array<Code, 13> MessageHeader(const Identity& id)
{
    return {LettersTable[25], LettersTable[2], LettersTable[25], LettersTable[2], SPACE_CODE,
            LettersTable[static_cast<std::size_t>(id.station - 'A')],
            LettersTable[static_cast<std::size_t>(id.subject - 'A')], FIGS,
            FiguresTable[static_cast<std::size_t>('0' + id.serial / 10 - 0x20)],
            FiguresTable[static_cast<std::size_t>('0' + id.serial % 10 - 0x20)], CR_CODE, LF_CODE, LTRS};
}
static_assert(MessageHeader(Identity{}) == HeaderCodes);

// Two letters and two digits ("EA12"; small letters are taken as capitals),
// or nothing.
std::optional<Identity> ParseIdentity(std::string_view text);

// Why a --id value is refused, in French.
std::string IdentityRefusal(std::string_view text);

// The number that follows a serial once it went out: 01 after none (0), 01
// again after 99. Never 00, which only the operator chooses.
constexpr int FollowingSerial(int serial)
{
    return serial >= LAST_SERIAL || serial < 1 ? 1 : serial + 1;
}

struct Subject {
    char letter;
    const char* name; // French, UTF-8
};

// The subjects (B2) receivers know, with their French names.
inline constexpr std::array<Subject, 16> SUBJECTS{{
    {'A', "avertissements de navigation"},
    {'B', "avertissements météorologiques"},
    {'C', "glaces"},
    {'D', "recherche et sauvetage, piraterie, tsunamis"},
    {'E', "prévisions météorologiques"},
    {'F', "pilotage et services de trafic"},
    {'G', "AIS"},
    {'H', "LORAN"},
    {'J', "GNSS"},
    {'K', "autres aides électroniques"},
    {'L', "avertissements de navigation complémentaires"},
    {'V', "services spéciaux"},
    {'W', "services spéciaux"},
    {'X', "services spéciaux"},
    {'Y', "services spéciaux"},
    {'Z', "pas de message (QRU)"},
}};

} // namespace navtex
