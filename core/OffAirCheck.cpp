// SPDX-License-Identifier: GPL-3.0-or-later
#include "OffAirCheck.h"

#include "Printout.h"
#include "Receiver.h"

#include <algorithm>

namespace navtex {

std::string OffAirCheck::Text() const
{
    const std::string head = "Contrôle à l'écoute : ";
    switch (outcome) {
    case Outcome::Conforming:
        return head + "reçu conforme";
    case Outcome::NothingHeard:
        return head + "rien entendu";
    case Outcome::Incomplete:
        return head + "incomplet, l'entrée son a perdu des échantillons (" + std::to_string(overflows) +
               " fois" + ") : rien ne peut être garanti de ce qui a été entendu";
    case Outcome::Failed: {
        std::string reason = why;
        while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n'))
            reason.pop_back();
        return "Contrôle à l'écoute impossible : " + reason;
    }
    case Outcome::Different:
        break;
    }
    const auto count = [](long n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n > 1 ? many : one);
    };
    return head + count(different, "caractère différent", "caractères différents") + ", " +
           count(lost, "perdu", "perdus") + ", le premier au caractère " + std::to_string(first);
}

std::string ExpectedPrintout(const Emission& emission, long sent)
{
    // The line as it went: the characters before the last one sent, and
    // then the closing character, which ends every send, cancelled or not.
    Receiver receiver;
    const auto push = [&receiver](std::uint8_t character) {
        for (int bit = BITS_PER_CHARACTER - 1; bit >= 0; --bit)
            receiver.PushBit(((character >> bit) & 1) != 0);
    };
    const long before = std::clamp(sent - 1, 0L, emission.Total());
    for (long i = 0; i < before; ++i)
        push(emission.characters[static_cast<std::size_t>(i)]);
    if (sent > 0)
        push(CLOSING_CODE);
    // The idle line after it: what is still in the receiver is decided.
    for (int i = 0; i < 4 * Printout::SIGNAL_LOSS_RUN; ++i)
        push(CLOSING_CODE);
    return receiver.Printed();
}

OffAirCheck CompareHeard(const std::string& expected, const std::string& heard, long overflows)
{
    OffAirCheck check;
    check.heard = heard;
    check.overflows = overflows;
    if (overflows > 0) {
        check.outcome = OffAirCheck::Outcome::Incomplete;
        return check;
    }
    if (heard.empty()) {
        check.outcome = heard == expected ? OffAirCheck::Outcome::Conforming : OffAirCheck::Outcome::NothingHeard;
        return check;
    }
    const std::size_t length = std::max(expected.size(), heard.size());
    for (std::size_t i = 0; i < length; ++i) {
        const char want = i < expected.size() ? expected[i] : '\0';
        const char got = i < heard.size() ? heard[i] : '\0';
        if (want == got)
            continue;
        if (got == Printout::LOST || got == '\0')
            ++check.lost;
        else
            ++check.different;
        if (check.first == 0)
            check.first = static_cast<long>(i) + 1;
    }
    check.outcome = check.first == 0 ? OffAirCheck::Outcome::Conforming : OffAirCheck::Outcome::Different;
    return check;
}

} // namespace navtex
