// SPDX-License-Identifier: GPL-3.0-or-later
// What a receiver prints from decided characters: the end of a message
// recognised although the letter shift before NNNN was lost, the start
// taken as ZCZC when the receiver weighed four doubtful letters as such, the
// case after ZCZC and after a character that may have been a shift, a
// message joined in the middle, and a long loss held back.
#include "Printout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using navtex::Printout;

namespace {

// Codes in line order, from the published table; 0 stands for a character
// lost in both copies.
constexpr std::uint8_t Z = 0b1100011, C = 0b1011100, N = 0b1001101, A = 0b1110001, Q = 0b0111010;
constexpr std::uint8_t SP = 0b0011101, FIGS = 0b0110110, LTRS = 0b0101101, CR = 0b0001111, LF = 0b0011011;
constexpr std::uint8_t S = 0b1101001, E = 0b0110101, F = 0b1101100;
constexpr std::uint8_t LOST = 0;
// A character lost that may have been a shift, and one decided that may
// have been (or, decided as one, may not have been).
constexpr std::uint8_t LOST_SHIFT = 0x80;
constexpr std::uint8_t UNSURE = 0x80;

Printout Printed(const std::vector<std::uint8_t>& codes)
{
    Printout p;
    for (std::uint8_t c : codes) {
        if (c == LOST)
            p.Lost();
        else if (c == LOST_SHIFT)
            p.Lost(true);
        else
            p.Decided(c & 0x7F, false, (c & UNSURE) != 0);
    }
    return p;
}

TEST(Printout, EndsAtTheTrailerEvenWhenItsLetterShiftWasLost)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> codes;
        std::string printed;
        bool finished;
    };
    const Case cases[] = {
        {"letter shift received", {Z, C, Z, C, SP, FIGS, Q, LTRS, CR, LF, LF, N, N, N, N, CR, LF},
         "ZCZC 1\n\nNNNN\n", true},
        {"letter shift lost: the four N still end it",
         {Z, C, Z, C, SP, FIGS, Q, LOST, CR, LF, LF, N, N, N, N, CR, LF}, "ZCZC 1*\n\nNNNN\n", true},
        {"four commas typed in a line are text", {Z, C, Z, C, SP, FIGS, N, N, N, N, Q, CR, LF}, "ZCZC ,,,,1\n",
         false},
        {"four N before ZCZC start nothing", {FIGS, CR, LF, LF, N, N, N, N, CR, LF}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Printout p = Printed(c.codes);
        EXPECT_EQ(p.Printed(), c.printed);
        EXPECT_EQ(p.Finished(), c.finished);
    }
}

TEST(Printout, StartTakenAsZczcCountsItsLostLettersAsCorrected)
{
    Printout p = Printed({Z, LOST, Z, A});
    EXPECT_FALSE(p.MessageStarted());
    EXPECT_EQ(p.Now().lost, 1);
    ASSERT_TRUE(p.StartAsZczc());
    EXPECT_EQ(p.Printed(), "ZCZC");
    EXPECT_EQ(p.Now().lost, 0);
    EXPECT_EQ(p.Now().corrected, 1);
    EXPECT_EQ(p.Now().received, 4);
    p.Decided(SP, false);
    EXPECT_EQ(p.Printed(), "ZCZC ");
    // Once started, or with fewer than four characters, nothing changes.
    EXPECT_FALSE(p.StartAsZczc());
    Printout short3 = Printed({Z, C, Z});
    EXPECT_FALSE(short3.StartAsZczc());
    EXPECT_EQ(short3.Printed(), "");
}

// ZCZC is in letters, whatever came before it; and a character that may
// have been the shift between letters and figures leaves the case unknown:
// what reads differently in the two is printed '*' until a shift is decided.
TEST(Printout, PrintsInTheCaseItIsSureOf)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> codes;
        std::string printed;
        long lost;
    };
    const Case cases[] = {
        {"a figure shift in the phasing", {FIGS, Z, C, Z, C, SP, S, E, LF}, "ZCZC SE\n", 0},
        {"ZCZC read in figure case", {A, FIGS, Z, C, Z, C, SP, S, LF}, "ZCZC S\n", 0},
        {"a lost character that may be a shift", {Z, C, Z, C, SP, Q, LOST_SHIFT, Q, SP, Q, FIGS, Q, LF},
         "ZCZC Q** *1\n", 3},
        {"a lost character that is no shift", {Z, C, Z, C, SP, Q, LOST, Q, LF}, "ZCZC Q*Q\n", 1},
        {"a letter shift settles it", {Z, C, Z, C, SP, LOST_SHIFT, Q, LTRS, Q, LF}, "ZCZC **Q\n", 2},
        {"a letter with no figure settles it", {Z, C, Z, C, SP, LOST_SHIFT, F, Q, LF}, "ZCZC *FQ\n", 1},
        {"a decided character that may be a shift", {Z, C, Z, C, SP, A | UNSURE, Q, FIGS, Q, LF}, "ZCZC A*1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Printout p = Printed(c.codes);
        EXPECT_EQ(p.Printed(), c.printed);
        EXPECT_EQ(p.Now().lost, c.lost);
    }
}

TEST(Printout, MessageJoinedInTheMiddleStartsAtTheNextLine)
{
    Printout p = Printed({A, Q, LF, A});
    p.StartAtNextLine();
    EXPECT_FALSE(p.MessageStarted());
    for (std::uint8_t c : {Q, LF, FIGS, Q, LTRS, A, LF})
        p.Decided(c, false);
    EXPECT_TRUE(p.MissedStart());
    EXPECT_EQ(p.Printed(), "1A\n");
    // ZCZC before the next line feed is the start after all.
    Printout q = Printed({A, Q});
    q.StartAtNextLine();
    for (std::uint8_t c : {Z, C, Z, C, LF})
        q.Decided(c, false);
    EXPECT_FALSE(q.MissedStart());
    EXPECT_EQ(q.Printed(), "ZCZC\n");
}

TEST(Printout, EndTakenAsNnnnAtTheStartOfALine)
{
    Printout p = Printed({Z, C, Z, C, SP, A, CR, LF, LF, N, LOST, N, N});
    ASSERT_TRUE(p.EndAsNnnn());
    EXPECT_EQ(p.Now().lost, 0);
    EXPECT_EQ(p.Now().corrected, 1);
    EXPECT_FALSE(p.Finished());
    p.Decided(CR, false);
    p.Decided(LF, false);
    EXPECT_TRUE(p.Finished());
    EXPECT_EQ(p.Printed(), "ZCZC A\n\nNNNN\n");
    // Four characters in the middle of a line are not the end.
    Printout q = Printed({Z, C, Z, C, SP, A, N, N, N, N});
    EXPECT_FALSE(q.EndAsNnnn());
}

// What is printed is a message only when something was read between its
// start and its end; a message sent empty has both.
TEST(Printout, HoldsAMessageOnlyWithSomethingReadInIt)
{
    struct Case {
        const char* printed;
        bool message;
    };
    const Case cases[] = {
        {"", false},
        {"ZCZC EA0", false},                     // cut in the ZCZC line
        {"ZCZC EA01\n", false},                  // a lone ZCZC line
        {"ZCZC EA01\n***\n*", false},            // nothing read after it
        {"ZCZC EA01\nG", true},
        {"ZCZC EA01\n*A**", true},
        {"ZCZC EA01\nGALE 8\n\nNNNN\n", true},
        {"ZCZC EA01\n\n\nNNNN\n", true},         // sent empty, start and end heard
        {"NNNN\n", false},                       // joined at the end: nothing but it
        {"\nNNNN\n", false},
        {"NNNNO", false},
        {"**\n*\nNNNN\n", false},
        {"SW 7, HIGH.\n\nNNNN\n", true},         // joined in the middle
        {"SW 7", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(navtex::HoldsMessage(c.printed), c.message) << '"' << c.printed << '"';
    // As the printout gives it: the ZCZC line, then only a loss.
    Printout p = Printed({Z, C, Z, C, SP, E, A, FIGS, Q, Q, CR, LF, LTRS, LOST, LOST});
    EXPECT_EQ(p.Printed(), "ZCZC EA11\n**");
    EXPECT_FALSE(navtex::HoldsMessage(p.Printed()));
    p.Decided(S, false);
    EXPECT_TRUE(navtex::HoldsMessage(p.Printed()));
}

// A long loss is held back, so that a fade does not fill the paper with
// stars before it is known whether the signal comes back: then every
// character lost is printed.
TEST(Printout, LongLossHeldBackUntilTheSignalReturns)
{
    Printout p = Printed({Z, C, Z, C, SP});
    for (int i = 0; i < 25; ++i)
        p.Lost();
    EXPECT_EQ(p.Printed(), "ZCZC " + std::string(Printout::SIGNAL_LOSS_RUN, '*'));
    p.Decided(A, false);
    EXPECT_EQ(p.Printed(), "ZCZC " + std::string(25, '*') + "A");
    EXPECT_EQ(p.Now().lost, 25);
}

} // namespace
