#include "FonctionsC.h"

#include <gtest/gtest.h>

#include <string>

using namespace navtex;

namespace {

std::size_t EntryCount(const std::string& display)
{
    return static_cast<std::size_t>(std::count(display.begin(), display.end(), ' '));
}

class ModeB : public testing::TestWithParam<std::string> {};

TEST_P(ModeB, InterleavesEveryCodeTwiceFiveSlotsApart)
{
    WorkingBuffers b;
    Generate(b, GetParam());
    const std::size_t n = EndMarkPosition(b.MessageBuffer);
    for (std::size_t j = 0; j < n; ++j) {
        EXPECT_EQ(b.ModeBBuffer[2 * j], b.MessageBuffer[j]) << "DX " << j;
        EXPECT_EQ(b.ModeBBuffer[2 * j + 5], b.MessageBuffer[j]) << "RX " << j;
    }
    for (std::size_t gap : {std::size_t{1}, std::size_t{3}, 2 * n, 2 * n + 2, 2 * n + 4, 2 * n + 5})
        EXPECT_EQ(b.ModeBBuffer[gap], RX_PHASING) << "gap " << gap;
    EXPECT_EQ(EndMarkPosition(b.ModeBBuffer), 2 * n + 6);
    for (std::size_t i = 0; i < 2 * n + 6; ++i)
        EXPECT_TRUE(HasFourOnes(b.ModeBBuffer[i])) << "slot " << i;
}

INSTANTIATE_TEST_SUITE_P(Texts, ModeB,
                         testing::Values("", "A", "GALE 8", "1A1A1A", std::string(100, 'Z')));

TEST(ModeB, EmptyTextShowsSixEntries)
{
    WorkingBuffers b;
    EXPECT_EQ(Generate(b, "").modeB, "0F 1B 1B 2D 1B 0F ");
    EXPECT_EQ(EndMarkPosition(b.ModeBBuffer), 52u);
}

TEST(ModeB, DisplayedStretchRunsFromFirstBodyDxToFirstTrailerRx)
{
    struct Case {
        std::string text;
        std::size_t endMark;
        std::size_t entries;
    };
    std::string alternating;
    for (int i = 0; i < 50; ++i)
        alternating += "1A";
    for (const Case& c : {Case{"A", 54, 8}, Case{"GALE 8", 68, 22}, Case{alternating, 452, 406}}) {
        WorkingBuffers b;
        const std::string shown = Generate(b, c.text).modeB;
        EXPECT_EQ(EndMarkPosition(b.ModeBBuffer), c.endMark) << c.text;
        ASSERT_EQ(EntryCount(shown), c.entries) << c.text;
        std::string expected;
        for (std::size_t l = 26; l <= c.endMark - 21; ++l)
            expected += HexEntry(b.ModeBBuffer[l]);
        EXPECT_EQ(shown, expected) << c.text;
    }
}

TEST(ModeB, ShorterMessageOverwritesTheOldTailGaps)
{
    WorkingBuffers b;
    Generate(b, "A LONGER MESSAGE FIRST");
    Generate(b, "");
    // Slots 46, 48, 50, 51 held the longer message's copies.
    for (std::size_t gap : {46u, 48u, 50u, 51u})
        EXPECT_EQ(b.ModeBBuffer[gap], RX_PHASING);
    EXPECT_EQ(b.ModeBBuffer[52], END_MARK);
}

} // namespace
