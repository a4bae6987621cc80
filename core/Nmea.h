// SPDX-License-Identifier: GPL-3.0-or-later
// A received NAVTEX message as the ship's other instruments read it: NRX
// sentences of IEC 61162-1 (NMEA 0183), the ones a NAVTEX receiver gives its
// integrated bridge, ECDIS or chart plotter.
//
//   $CRNRX,nnn,sss,ii,B1B2B3B4,f,hhmmss,dd,mm,yyyy,chars,bad,A,body*hh<CR><LF>
//
// The number of sentences and this sentence's number (001 to 999); a
// sequential message id (00 to 99) that tells apart two messages of the same
// code; the message code; the frequency index; the UTC time and date of
// reception; the characters of the message body and how many of them are
// bad; the status (A: received whole, V: not); the body. The sentences
// after the first leave the code, frequency, time, date, counts and status
// null, as IEC 61162-1 recommends for data unchanged from the first.
//
// The body is the text between the ZCZC line (its identity is the code
// field) and the NNNN line; a line end is CR LF. Characters IEC 61162-1
// reserves, and any outside its printable set, travel as ^ and two hex
// digits (^0D^0A, ^2C for a comma); an escape is never cut between two
// sentences. A sentence is 82 characters at most, from $ to LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace navtex {

inline constexpr std::size_t NMEA_LONGEST_SENTENCE = 82; // from $ to LF
inline constexpr int NRX_MOST_SENTENCES = 999;
// Communications, data receiver: the talker of NAVTEX receivers.
inline constexpr std::string_view NRX_TALKER = "CR";

// The frequency index of the NRX sentence.
inline constexpr int NRX_NOT_ON_AIR = 0;
inline constexpr int NRX_490_KHZ = 1;
inline constexpr int NRX_518_KHZ = 2;
inline constexpr int NRX_4209_5_KHZ = 3;

// "490", "518", "4209,5" or "4209.5" (kHz): its frequency index; nothing
// for any other.
std::optional<int> NrxFrequencyIndex(std::string_view kilohertz);

struct NrxMessage {
    // The receiver's printout: from ZCZC (or the line after, when the
    // start was missed) to the NNNN line; a lost character is '*'.
    std::string printed;
    bool ended = false;  // the message ended at its NNNN line
    int sequence = 0;    // the sequential message id, taken modulo 100
    // NRX_NOT_ON_AIR to NRX_4209_5_KHZ; nothing when not known (a null field).
    std::optional<int> frequencyIndex;
    // Unix time, UTC, in seconds; nothing when not known (null fields).
    std::optional<std::int64_t> receivedAt;
};

// The sentences that carry the message, each ending with CR LF. A body
// longer than 999 sentences carry is cut there, and the status is V.
std::vector<std::string> NrxSentences(const NrxMessage& message);

} // namespace navtex
