// SPDX-License-Identifier: GPL-3.0-or-later
// A ship's NAVTEX receiver in mode B: it takes the bits of the line one by
// one, finds the character phase in the phasing signals, pairs each DX
// character with its RX repetition five slots later, keeps whichever copy
// is a valid code, follows the shifts and prints the message from ZCZC to
// the end of the NNNN line.
//
// A bit lost or added on the line shifts every character after it. The
// receiver notices it by the run of bad characters that follows, looks for
// the character phase again (in the phasing signals, or in the stream: the
// bit offset and DX/RX order under which the recent characters are valid
// and the two copies agree), and decodes the characters since the slip
// again under the new phase, from the bits it keeps.
//
// It stops when the signal is gone: after SIGNAL_LOSS_RUN characters in a
// row lost in both copies with no new phase to be found (an emission cut
// short leaves the line idle, which decodes as nothing but lost characters).
//
// The work per bit is bounded, and so is what it keeps: before ZCZC only
// the last few decoded characters, after the end of the message nothing.
#pragma once

#include "NavtexCodes.h"
#include "Printout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace navtex {

class Receiver {
public:
    static constexpr int SIGNAL_LOSS_RUN = Printout::SIGNAL_LOSS_RUN;

    void PushBit(bool bit);

    bool Phased() const { return m_phased; }
    // What the printer shows: from ZCZC to the end of the NNNN line; a
    // character lost in both copies is '*'. CR is dropped, LF ends a line.
    std::string Printed() const { return m_print.Printed(); }
    bool Finished() const { return m_print.Finished(); }
    // The signal went away before the end of the message. The run of lost
    // characters that showed it is neither printed nor counted.
    bool SignalLost() const { return m_signalLost; }

    long Received() const { return m_print.Now().received; }   // characters decoded
    long Corrected() const { return m_print.Now().corrected; } // one copy damaged
    long Lost() const { return m_print.Now().lost; }           // both copies damaged

    // How many times the receiver took a new character phase after the first.
    long Rephasings() const { return m_rephasings; }
    // Decoded characters held in memory: the message from ZCZC on, or
    // before ZCZC only the last few.
    std::size_t KeptCharacters() const { return m_print.Kept(); }

    // The bits kept to decode again after a slip, in characters.
    static constexpr long HISTORY_SLOTS = 64;

private:
    struct Plan {
        long cut = 0;   // first slot read again under the new phase
        long first = 0; // slot number of the first character under the new phase
        long firstEnd = 0; // the bit where that character ends
        int cost = 0;
    };

    void TakeSlot(std::uint8_t code, long end);
    void DecodeSlot(long rxSlot);
    void Decode(std::uint8_t dx, std::uint8_t rx, bool dxDoubtful, bool rxDoubtful);
    void DeclareSignalLost();

    bool RxSlotEndsAt(long bit) const;
    bool InTrouble() const;
    bool LooksInPhase(long end, bool rxAtEnd, int run, int agreements, bool endsNow) const;
    void Search(long bit);
    bool TryOtherPhases(long bit);
    bool BestPlan(long end, bool rxAtEnd, Plan& best, int& keepCost) const;
    void Rephase(const Plan& plan, long end);

    std::uint8_t CodeEndingAt(long bit) const { return m_codeAt[static_cast<std::size_t>(bit % HISTORY_BITS)]; }
    std::uint8_t& Slot(long s) { return m_slotCode[static_cast<std::size_t>(s % HISTORY_SLOTS)]; }
    std::uint8_t SlotCode(long s) const { return m_slotCode[static_cast<std::size_t>(s % HISTORY_SLOTS)]; }
    long& SlotEnd(long s) { return m_slotEnd[static_cast<std::size_t>(s % HISTORY_SLOTS)]; }
    long SlotEndAt(long s) const { return m_slotEnd[static_cast<std::size_t>(s % HISTORY_SLOTS)]; }

    static constexpr long HISTORY_BITS = BITS_PER_CHARACTER * HISTORY_SLOTS;

    // The line: the latest bits, and the 7-bit code ending at each recent bit.
    std::uint32_t m_window = 0;
    long m_bit = -1;
    std::array<std::uint8_t, HISTORY_BITS> m_codeAt{};

    bool m_phased = false;
    // Character slots under the current phase: even ones are DX, odd ones
    // RX; slot s ends at bit SlotEnd(s).
    long m_nextSlot = 0;
    long m_nextEnd = 0;
    std::array<std::uint8_t, HISTORY_SLOTS> m_slotCode{};
    std::array<long, HISTORY_SLOTS> m_slotEnd{};
    // The decoder as it was before the pair completed by each RX slot.
    std::array<Printout::State, HISTORY_SLOTS> m_before{};
    // One bit per recent slot: invalid, or valid but not its copy.
    std::uint16_t m_bad = 0;
    long m_rephasings = 0;
    long m_quietUntil = 0;
    // Slots read next to the last slip: a copy among them counts only where
    // the other copy agrees.
    long m_doubtFirst = -1;
    long m_doubtLast = -2;

    Printout m_print;
    bool m_lossPending = false;
    bool m_signalLost = false;
};

} // namespace navtex
