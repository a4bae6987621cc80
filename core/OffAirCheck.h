// SPDX-License-Identifier: GPL-3.0-or-later
// The off-air check: what the station's own receiver printed while the
// station sent, against what ships should print of what went out. A coast
// station monitors its broadcasts; this says, character by character,
// whether they were heard as sent.
#pragma once

#include "Emission.h"

#include <string>

namespace navtex {

struct OffAirCheck {
    enum class Outcome {
        Conforming,   // heard exactly
        Different,    // characters printed otherwise, or lost
        NothingHeard, // no message printed at all
        Incomplete,   // the input lost samples while listening: nothing can be vouched for
        Failed,       // the input could not be listened to
    };
    Outcome outcome = Outcome::NothingHeard;
    long different = 0; // printed as another character
    long lost = 0;      // printed '*', or never printed
    long first = 0;     // the first of them, counted from 1 in the printed message
    long overflows = 0; // for Incomplete: times the input ran over
    std::string heard;  // what the receiver printed
    std::string why;    // for Failed, French

    bool Conforming() const { return outcome == Outcome::Conforming; }
    // « Contrôle à l'écoute : reçu conforme », « … : 2 caractères
    // différents, 3 perdus, le premier au caractère 14 », « … : rien
    // entendu ».
    std::string Text() const;
};

// What a receiver that heard every bit prints of the first `sent`
// characters of `emission` (a cancelled send ends early, without NNNN).
std::string ExpectedPrintout(const Emission& emission, long sent);

// Compares what was heard with what was expected, position by position:
// a character lost by the receiver is printed '*' in its place, and what
// is missing at the end is lost too. `overflows` are the times the input
// ran over while listening.
OffAirCheck CompareHeard(const std::string& expected, const std::string& heard, long overflows);

} // namespace navtex
