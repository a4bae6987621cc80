// What a receiver prints from decided characters: the end of a message
// recognised although the letter shift before NNNN was lost, and the start
// taken as ZCZC when the receiver weighed four doubtful letters as such.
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
constexpr std::uint8_t LOST = 0;

Printout Printed(const std::vector<std::uint8_t>& codes)
{
    Printout p;
    for (std::uint8_t c : codes) {
        if (c == LOST)
            p.Lost();
        else
            p.Decided(c, false);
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

} // namespace
