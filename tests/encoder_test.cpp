// SPDX-License-Identifier: GPL-3.0-or-later
#include "FonctionsC.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <string>
#include <vector>

using namespace navtex;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Body(const WorkingBuffers& b)
{
    // The body is what precedes the ten trailer codes.
    const std::size_t end = EndMarkPosition(b.CodeBuffer);
    return Bytes(b.CodeBuffer.begin(), b.CodeBuffer.begin() + static_cast<long>(end - TrailerCodes.size()));
}

struct BodyCase {
    const char* name;
    std::string text;
    Bytes body;
    friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class EncodeBody : public testing::TestWithParam<BodyCase> {};

TEST_P(EncodeBody, GivesTheBodyAndShowsIt)
{
    const BodyCase& c = GetParam();
    WorkingBuffers b;
    const std::string shown = EncodeMessage(b, c.text);
    EXPECT_EQ(Body(b), c.body);
    std::string expectedShown;
    for (auto code : c.body)
        expectedShown += HexEntry(code);
    EXPECT_EQ(shown, expectedShown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeBody,
    testing::Values(
        BodyCase{"GaleWithFinalLtrs", "GALE 8", {0x56, 0x71, 0x53, 0x35, 0x1D, 0x36, 0x59, 0x2D}},
        BodyCase{"Empty", "", {}},
        BodyCase{"SpacesOnlyNoShift", "   ", {0x1D, 0x1D, 0x1D}},
        BodyCase{"SpaceKeepsFigureCase", "12 34", {0x36, 0x3A, 0x72, 0x1D, 0x35, 0x55, 0x2D}},
        BodyCase{"EndsInLetterNoLtrs", "1A", {0x36, 0x3A, 0x2D, 0x71}},
        BodyCase{"SmallLettersAsCapitals", "a1b", {0x71, 0x36, 0x3A, 0x2D, 0x27}},
        BodyCase{"SpaceCodedFigureStillShifts", "#", {0x36, 0x1D, 0x2D}},
        BodyCase{"QuoteAndApostropheShare", "A\"'B", {0x71, 0x36, 0x69, 0x69, 0x2D, 0x27}},
        BodyCase{"MinusSharesCodeOfA", "A-B", {0x71, 0x36, 0x71, 0x2D, 0x27}},
        BodyCase{"AlternatingClasses", "1A1A", {0x36, 0x3A, 0x2D, 0x71, 0x36, 0x3A, 0x2D, 0x71}},
        BodyCase{"AllPunctuation", "!#$%&()*+,-./:;<=>?",
                 {0x36, 0x65, 0x1D, 0x1D, 0x1D, 0x1D, 0x3C, 0x53, 0x1D, 0x63, 0x4D, 0x71, 0x4E, 0x2E,
                  0x5C, 0x1D, 0x1D, 0x1E, 0x1D, 0x27, 0x2D}},
        BodyCase{"LetterAfterSpaceInFigures", "5 X", {0x36, 0x17, 0x1D, 0x2D, 0x2E}}),
    [](const auto& param) { return param.param.name; });

TEST(EncodeMessage, WritesTrailerAndEndMarkAfterTheBody)
{
    WorkingBuffers b;
    EncodeMessage(b, "GALE 8");
    const Bytes expected{0x56, 0x71, 0x53, 0x35, 0x1D, 0x36, 0x59, 0x2D, 0x0F, 0x1B,
                         0x1B, 0x4D, 0x4D, 0x4D, 0x4D, 0x0F, 0x1B, 0x1B, 0x0D};
    EXPECT_EQ(Bytes(b.CodeBuffer.begin(), b.CodeBuffer.begin() + 19), expected);
}

TEST(EncodeMessage, HundredAlternatingCharactersGiveTwoHundredCodes)
{
    const std::string text = LongestEmissionText();
    ASSERT_EQ(text.size(), MAX_TEXT_LENGTH);
    WorkingBuffers b;
    EncodeMessage(b, text);
    EXPECT_EQ(Body(b).size(), 200u);
    // Odd length ending in a figure: a shift before every character and a final LTRS.
    EncodeMessage(b, text.substr(0, 99));
    EXPECT_EQ(Body(b).size(), 2u * 99 + 1);
}

TEST(EncodeMessage, RefusesWithoutTouchingTheBuffers)
{
    WorkingBuffers b;
    EncodeMessage(b, "SOS");
    const WorkingBuffers before = b;
    for (std::string bad : {std::string("A@B"), std::string("\xE9"), std::string("A\tB"), std::string(101, 'A')}) {
        EXPECT_THROW(EncodeMessage(b, bad), std::invalid_argument) << bad;
        EXPECT_EQ(b.CodeBuffer, before.CodeBuffer);
    }
}

TEST(AssembleMessage, FramesTheWorkedExample)
{
    WorkingBuffers b;
    EncodeMessage(b, "GALE 8");
    AssembleMessage(b);
    Bytes expected(HeaderCodes.begin(), HeaderCodes.end());
    for (auto c : Bytes{0x56, 0x71, 0x53, 0x35, 0x1D, 0x36, 0x59, 0x2D})
        expected.push_back(c);
    expected.insert(expected.end(), TrailerCodes.begin(), TrailerCodes.end());
    expected.push_back(END_MARK);
    EXPECT_EQ(Bytes(b.MessageBuffer.begin(), b.MessageBuffer.begin() + 32), expected);
}

TEST(AssembleMessage, EmptyTextGivesHeaderTrailerAndEndMarkAt23)
{
    WorkingBuffers b;
    EncodeMessage(b, "");
    AssembleMessage(b);
    EXPECT_EQ(EndMarkPosition(b.MessageBuffer), 23u);
    EXPECT_EQ(b.MessageBuffer[13], TrailerCodes[0]);
}

TEST(Encoding, ShorterTextAfterLongerMatchesAFreshStart)
{
    WorkingBuffers used;
    Generate(used, "LONG MESSAGE 1234 WITH MANY FIGURES 5678 AND LETTERS");
    Generate(used, "OK 1");
    WorkingBuffers fresh;
    Generate(fresh, "OK 1");
    const std::size_t codeEnd = EndMarkPosition(fresh.CodeBuffer) + 1;
    const std::size_t messageEnd = EndMarkPosition(fresh.MessageBuffer) + 1;
    const std::size_t streamEnd = EndMarkPosition(fresh.ModeBBuffer) + 1;
    EXPECT_TRUE(std::equal(fresh.CodeBuffer.begin(), fresh.CodeBuffer.begin() + static_cast<long>(codeEnd), used.CodeBuffer.begin()));
    EXPECT_TRUE(std::equal(fresh.MessageBuffer.begin(), fresh.MessageBuffer.begin() + static_cast<long>(messageEnd), used.MessageBuffer.begin()));
    EXPECT_TRUE(std::equal(fresh.ModeBBuffer.begin(), fresh.ModeBBuffer.begin() + static_cast<long>(streamEnd), used.ModeBBuffer.begin()));
}

TEST(CodeTables, EveryCodeHasFourOnesAndNoneIsTheEndMark)
{
    std::vector<Code> all(LettersTable.begin(), LettersTable.end());
    all.insert(all.end(), FiguresTable.begin(), FiguresTable.end());
    all.insert(all.end(), HeaderCodes.begin(), HeaderCodes.end());
    all.insert(all.end(), TrailerCodes.begin(), TrailerCodes.end());
    for (Code c : {SPACE_CODE, LTRS, FIGS, CR_CODE, LF_CODE, DX_PHASING, RX_PHASING})
        all.push_back(c);
    for (Code c : all)
        EXPECT_TRUE(HasFourOnes(c)) << std::hex << int(c);
    EXPECT_FALSE(HasFourOnes(END_MARK));
}

TEST(CodeTables, LettersAreDistinctAndFiguresOnlyShareWhereIntended)
{
    std::set<Code> letters(LettersTable.begin(), LettersTable.end());
    EXPECT_EQ(letters.size(), 26u);
    for (Code c : {SPACE_CODE, LTRS, FIGS, CR_CODE, LF_CODE, DX_PHASING, RX_PHASING})
        EXPECT_EQ(letters.count(c), 0u) << std::hex << int(c);
    // Figures other than the space code are distinct, but for " and '.
    std::map<Code, int> uses;
    for (Code c : FiguresTable)
        ++uses[c];
    for (auto [code, count] : uses) {
        if (code == SPACE_CODE)
            EXPECT_EQ(count, 9); // space and #$%&*;<>
        else if (code == 0x69)
            EXPECT_EQ(count, 2);
        else
            EXPECT_EQ(count, 1) << std::hex << int(code);
    }
}

TEST(HexEntry, FollowsTheSignedWideningRule)
{
    EXPECT_EQ(HexEntry(0x00), "00 ");
    EXPECT_EQ(HexEntry(0x0D), "0D ");
    EXPECT_EQ(HexEntry(0x7F), "7F ");
    EXPECT_EQ(HexEntry(0xE9), "FFFFFFE9 ");
    EXPECT_EQ(HexEntries("SOS 1"), "53 4F 53 20 31 ");
}

} // namespace
