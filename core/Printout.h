// SPDX-License-Identifier: GPL-3.0-or-later
// What a ship's NAVTEX receiver prints, from the characters it decided one
// after the other (each already chosen from its two copies, or lost): the
// letter and figure shifts, the message from ZCZC to the end of the NNNN
// line, the counts, and the signal going away. Both receivers, the one on
// bits and the one on audio, print through it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace navtex {

// The receiver's own alphabet, written out here rather than taken from the
// encoder's tables, so that a fault in one shows against the other. Codes
// are in line order, the first bit on the left, 1 for B.
namespace line {
inline constexpr std::uint8_t ALPHA = 0b1111000;     // phasing signal 2 (idle signal alpha), RX position
inline constexpr std::uint8_t PHASING_1 = 0b0110011; // phasing signal 1 (the RQ combination), DX position
inline constexpr std::uint8_t LETTER_SHIFT = 0b0101101;
inline constexpr std::uint8_t FIGURE_SHIFT = 0b0110110;
inline constexpr std::uint8_t CARRIAGE_RETURN = 0b0001111;
inline constexpr std::uint8_t LINE_FEED = 0b0011011;
// The letters of ZCZC, the start of every message.
inline constexpr std::uint8_t LETTER_Z = 0b1100011;
inline constexpr std::uint8_t LETTER_C = 0b1011100;
inline constexpr std::array<std::uint8_t, 4> ZCZC{LETTER_Z, LETTER_C, LETTER_Z, LETTER_C};

constexpr bool IsCode(std::uint8_t c)
{
    return c < 0x80 && std::popcount(c) == 4;
}

constexpr bool IsPhasing(std::uint8_t c)
{
    return c == ALPHA || c == PHASING_1;
}
} // namespace line

// Whether a printout (as Printout::Printed() gives it) holds a message:
// something read between its start and its end. A ZCZC line with nothing
// read after it (the signal went), or the end (NNNN) of a message joined
// in the middle with nothing read before it, is not one; neither is a text
// of lost characters alone, unless both its ZCZC and its NNNN were heard
// (a message sent empty).
bool HoldsMessage(std::string_view printed);
// Why a printout that holds no message is none, in French, in lower case
// to go after the program's name or be capitalised by the caller.
std::string NotAMessage(std::string_view printed);

class Printout {
public:
    static constexpr char LOST = '*';
    // Characters lost in both copies in a row that mean the signal is gone,
    // for a receiver that cannot wait for it; one that can wait prints no
    // more of a run than this until the signal is back.
    static constexpr int SIGNAL_LOSS_RUN = 10;

    // Everything a character changes, so that a receiver can put the
    // printout back as it was before a given character.
    struct State {
        long length = 0; // characters decoded, counted from the first
        long start = -1; // where the message begins: at ZCZC, or after a line feed
        bool nnnnSeen = false;
        bool finished = false;
        bool figures = false;
        // No shift decided yet, or a character lost might have been one:
        // until a shift is decided, a character of the message that reads
        // differently in letters and in figures is printed '*'. ZCZC
        // settles it: letters.
        bool caseUnsure = true;
        bool startAtNextLine = false;
        bool missedStart = false;
        std::uint32_t lastCodes = 0; // the last four codes decided, 0 for a lost one
        int lostRun = 0;
        long received = 0;
        long corrected = 0;
        long lost = 0;
    };

    // A character decided; `corrected` when one copy was damaged;
    // `maybeShift` when it might instead have been the shift that changes
    // between letters and figures (or, decided as that shift, might not
    // have been). Phasing signals carry no text: the receiver does not
    // hand them over.
    void Decided(std::uint8_t code, bool corrected, bool maybeShift = false);
    // A character lost in both copies; `maybeShift` when it might have
    // changed between letters and figures.
    void Lost(bool maybeShift = false);
    // SIGNAL_LOSS_RUN characters lost in a row.
    bool LossRunReached() const { return m_state.lostRun >= SIGNAL_LOSS_RUN; }
    // The signal went away: the run of lost characters that showed it is
    // neither printed nor counted.
    void ForgetLostRun();

    // Before the message, the last four characters are taken as ZCZC: a
    // receiver that weighed them finds the start likely enough. Those
    // printed lost count as corrected. False when there are not four, or
    // the message has started.
    bool StartAsZczc();
    // In the message, the last four characters, at the start of a line,
    // are taken as NNNN, the same way. False when they do not start a line.
    bool EndAsNnnn();
    // The receiver found the signal in the middle of a message, whose ZCZC
    // it never heard: the message starts after the next line feed.
    void StartAtNextLine();

    const State& Now() const { return m_state; }
    void Restore(const State& state);

    bool Finished() const { return m_state.finished; }
    bool MessageStarted() const { return m_state.start >= 0; }
    // The message's ZCZC was not heard: it starts at the start of a line.
    bool MissedStart() const { return m_state.missedStart; }
    // From ZCZC (or the line after the receiver found the signal) to the end
    // of the NNNN line; CR is dropped, LF ends a line. Of a run of lost
    // characters still going on, only the first SIGNAL_LOSS_RUN.
    std::string Printed() const;
    // Decoded characters held in memory: the message from ZCZC on, or
    // before ZCZC only the last few.
    std::size_t Kept() const { return m_text.size(); }

private:
    // Whether the character was printed '*' (and counted lost): the case
    // unsure, or a letter in figure case with no figure.
    bool Print(std::uint8_t code);
    void Append(char c);
    void Remember(std::uint8_t code);
    void Start(long at);

    State m_state;
    std::string m_text; // decoded characters from number m_dropped on
    long m_dropped = 0;
};

} // namespace navtex
