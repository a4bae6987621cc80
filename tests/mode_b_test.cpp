// SPDX-License-Identifier: GPL-3.0-or-later
#include "Emission.h"
#include "FonctionsC.h"

#include <gtest/gtest.h>

#include <string>

using namespace navtex;

namespace {

std::size_t EntryCount(const std::string& display)
{
    return static_cast<std::size_t>(std::count(display.begin(), display.end(), ' '));
}

// Two whole streams worked out by hand, apart from this program, from the
// 7-unit table of ITU-R M.476 (B = 1, the first unit sent being bit 6), the
// message's framing (ZCZC, space, B1 B2, figures, B3 B4, CR LF, letters;
// the text with its shifts; CR LF LF NNNN CR LF LF) and mode B's rule: the
// DX copy of code j at 2j, its RX copy five slots later, phasing signal 2
// (alpha, 78) in the six slots no copy takes.
struct Pinned {
    Identity id;
    const char* text;
    const char* stream; // up to END_MARK
    const char* shown;  // the mode B display: the text's stretch
};

const Pinned PINNED[] = {
    {{'Y', 'A', 0}, "GALE 8",
     "63 78 5C 78 63 63 5C 5C 1D 63 6A 5C 71 1D 36 6A 5A 71 5A 36 0F 5A 1B 5A 2D 0F 56 1B 71 2D 53 56 35 71 1D 53 "
     "36 35 59 1D 2D 36 0F 59 1B 2D 1B 0F 4D 1B 4D 1B 4D 4D 4D 4D 0F 4D 1B 4D 1B 0F 78 1B 78 1B 78 78 ",
     "56 1B 71 2D 53 56 35 71 1D 53 36 35 59 1D 2D 36 0F 59 1B 2D 1B 0F "},
    {{'E', 'B', 12}, "WIND 5-6, SEA 3M.",
     "63 78 5C 78 63 63 5C 5C 1D 63 35 5C 27 1D 36 35 3A 27 72 36 0F 3A 1B 72 2D 0F 72 1B 59 2D 4D 72 65 59 1D 4D "
     "36 65 17 1D 71 36 6A 17 4D 71 1D 6A 2D 4D 69 1D 35 2D 71 69 1D 35 36 71 35 1D 2D 36 4E 35 36 2D 4E 4E 2D 36 "
     "0F 4E 1B 2D 1B 0F 4D 1B 4D 1B 4D 4D 4D 4D 0F 4D 1B 4D 1B 0F 78 1B 78 1B 78 78 ",
     "72 1B 59 2D 4D 72 65 59 1D 4D 36 65 17 1D 71 36 6A 17 4D 71 1D 6A 2D 4D 69 1D 35 2D 71 69 1D 35 36 71 35 1D "
     "2D 36 4E 35 36 2D 4E 4E 2D 36 0F 4E 1B 2D 1B 0F "},
};

TEST(ModeB, StreamsMatchThoseWorkedOutByHand)
{
    for (const Pinned& p : PINNED) {
        SCOPED_TRACE(p.text);
        WorkingBuffers b;
        const Generation g = Generate(b, p.text, p.id);
        const std::size_t end = EndMarkPosition(b.ModeBBuffer);
        ASSERT_LT(end, b.ModeBBuffer.size());
        EXPECT_EQ(HexEntries({reinterpret_cast<const char*>(b.ModeBBuffer.data()), end}), p.stream);
        EXPECT_EQ(g.modeB, p.shown);
        // What goes on the line: the phasing, the same stream, the closing character.
        const Emission e = MakeEmission(p.id, p.text);
        ASSERT_EQ(e.Total(), static_cast<long>(PHASING_CHARACTERS + end + 1));
        for (int k = 0; k < PHASING_CHARACTERS; ++k)
            EXPECT_EQ(e.characters[static_cast<std::size_t>(k)], k % 2 == 0 ? 0x33 : 0x78) << k;
        EXPECT_EQ(HexEntries({reinterpret_cast<const char*>(e.characters.data() + PHASING_CHARACTERS), end}),
                  p.stream);
        EXPECT_EQ(e.characters.back(), 0xFF);
    }
}

TEST(ModeB, EmptyTextShowsSixEntries)
{
    WorkingBuffers b;
    EXPECT_EQ(Generate(b, "").modeB, "0F 1B 1B 2D 1B 0F ");
    EXPECT_EQ(EndMarkPosition(b.ModeBBuffer), 52u);
}

// The longest text still fits its buffers, and its display holds the
// text's codes twice and the six slots around them.
TEST(ModeB, EndAndDisplayFollowTheBodysLength)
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
        EXPECT_EQ(EntryCount(shown), c.entries) << c.text;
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
