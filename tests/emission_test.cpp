// SPDX-License-Identifier: GPL-3.0-or-later
// The emission as the outputs take it: what ships print of it, and how much
// of the text had gone out when a send stopped early.
#include "Emission.h"
#include "FonctionsC.h"
#include "OffAirCheck.h"
#include "Output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace navtex;

namespace {

// What ships print: capitals, a space for the signs NAVTEX has no code for,
// an apostrophe for the quotation mark.
TEST(Emission, TextIsWhatShipsPrint)
{
    const struct {
        const char* typed;
        const char* printed;
    } cases[] = {
        {"WIND \"NW\", 8; SEA #4", "WIND 'NW', 8  SEA  4"},
        {"gale 8 ne", "GALE 8 NE"},
        {"", ""},
        {"LINE ONE\nLINE 2\n", "LINE ONE\nLINE 2\n"},
    };
    for (const auto& c : cases) {
        const Emission e = MakeEmission(Identity{}, c.typed);
        EXPECT_EQ(e.onAir, c.printed) << c.typed;
        EXPECT_EQ(e.typed, c.typed);
    }
}

// The characters ships print otherwise than typed are said, each once, in
// the order met; case is no difference.
TEST(Emission, SaysWhatShipsPrintOtherwise)
{
    const ShipsPrint print = HowShipsPrint("wind \"NW\"; SEA #4; \"ROUGH\"");
    EXPECT_EQ(print.printed, "WIND 'NW'  SEA  4  'ROUGH'");
    EXPECT_EQ(print.otherwise, (std::vector<std::pair<char, char>>{{'"', '\''}, {';', ' '}, {'#', ' '}}));
    EXPECT_EQ(print.FrenchNote(),
              "les récepteurs impriment « \" » comme « ' », « ; » comme une espace, « # » comme une espace");
    EXPECT_EQ(HowShipsPrint("gale 8, NE.").FrenchNote(), "");
}

// A line break goes out as CR LF, in either case, without a shift.
TEST(Emission, ALineBreakGoesOutAsCarriageReturnAndLineFeed)
{
    const Emission one = MakeEmission(Identity{}, "A\nB");
    // Header 13 codes, then A CR LF B: the DX copies of the body at 26, 28...
    const auto dx = [&](std::size_t j) { return one.characters[PHASING_CHARACTERS + 2 * (13 + j)]; };
    EXPECT_EQ(dx(0), 0x71); // A
    EXPECT_EQ(dx(1), 0x0F); // CR
    EXPECT_EQ(dx(2), 0x1B); // LF
    EXPECT_EQ(dx(3), 0x27); // B
    EXPECT_THROW(MakeEmission(Identity{}, "A\tB"), std::invalid_argument);
}

// Phasing is whole DX/RX pairs of 7 bits at 100 baud: 10 s is 143 characters
// rounded up to 144 (10,08 s); never fewer than the window's 40.
TEST(Emission, PhasingLastsAtLeastWhatIsAskedInWholePairs)
{
    const struct {
        double seconds;
        int characters;
    } cases[] = {{10, 144}, {2.8, 40}, {0, 40}, {10.08, 144}, {10.09, 146}, {60, 858}};
    for (const auto& c : cases)
        EXPECT_EQ(PhasingCharacters(c.seconds), c.characters) << c.seconds;
    const Emission window = MakeEmission(Identity{}, "GALE 8");
    const Emission broadcast = MakeEmission(Identity{}, "GALE 8", 144);
    EXPECT_EQ(broadcast.Total(), window.Total() + 104);
    EXPECT_NEAR(broadcast.Seconds() - window.Seconds(), 104 * 0.07, 1e-9);
    // The same stream after the phasing, the counts of the text shifted.
    EXPECT_TRUE(std::equal(window.characters.begin() + PHASING_CHARACTERS, window.characters.end(),
                           broadcast.characters.begin() + 144));
    for (int i = 0; i < 144; ++i)
        EXPECT_EQ(broadcast.characters[static_cast<std::size_t>(i)], window.characters[static_cast<std::size_t>(i % 2)]);
    EXPECT_EQ(broadcast.trailerDone, window.trailerDone + 104);
    EXPECT_EQ(broadcast.TextSent(window.textDone.back() + 104), window.TextSent(window.textDone.back()));
}

// The window's emission is made from its working buffers, not encoded a
// second time: the same, field by field, as the one encoded from the text.
TEST(Emission, FromTheWindowsBuffersIsTheSameAsFromTheText)
{
    WorkingBuffers buffers;
    // A longer message first: what it left beyond the END_MARKs is never read.
    const std::string texts[] = {std::string(100, 'W'), "GALE 8", "", "WIND 5, \"GUSTS\" 7 / 12.5", "a1b2 c3-d4?"};
    for (const std::string& text : texts) {
        const Identity id{'E', 'B', 7};
        EncodeMessage(buffers, text);
        AssembleMessage(buffers, id);
        BuildModeB(buffers);
        for (int phasing : {PHASING_CHARACTERS, 144}) {
            const Emission fromBuffers = MakeEmission(buffers, id, text, phasing);
            const Emission fromText = MakeEmission(id, text, phasing);
            EXPECT_EQ(fromBuffers.characters, fromText.characters) << text;
            EXPECT_EQ(fromBuffers.bits, fromText.bits) << text;
            EXPECT_EQ(fromBuffers.onAir, fromText.onAir) << text;
            EXPECT_EQ(fromBuffers.textDone, fromText.textDone) << text;
            EXPECT_EQ(fromBuffers.trailerDone, fromText.trailerDone) << text;
            EXPECT_EQ(fromBuffers.phasing, fromText.phasing) << text;
        }
    }
}

// "GALE 8": its text ends with the figure 8 (body code 6 after the 13 of
// the header, RX copy at slot 2·19 + 5, line character 40 + 43), its NNNN
// with the last N (code 27, line character 40 + 59); 109 characters in all.
TEST(Emission, SaysHowMuchOfTheTextWentOut)
{
    const Emission e = MakeEmission(Identity{}, "GALE 8");
    ASSERT_EQ(e.Total(), 109);
    const struct {
        long sent;
        const char* said;
    } cases[] = {
        {0, "0 caractère du texte sur 6"},
        {71, "0 caractère du texte sur 6"},
        {72, "1 caractère du texte sur 6"}, // G, both copies
        {83, "5 caractères du texte sur 6"},
        {84, "texte émis en entier, fin de message (NNNN) non émise"},
        {99, "texte émis en entier, fin de message (NNNN) non émise"},
        {100, "message émis en entier, fin de message (NNNN) comprise"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(e.TextSent(c.sent), c.said) << c.sent;
    EXPECT_EQ(CancelledAfter(e, 90),
              "Émission annulée après 90 caractères sur 109 (texte émis en entier, fin de message (NNNN) non émise). "
              "Le caractère de fin a été envoyé.");
    EXPECT_EQ(Interrupted(e, 0, "Le PTT n'a pas pu être commandé."),
              "Rien n'a été émis : Le PTT n'a pas pu être commandé.");
    // A bare stream knows no text.
    EXPECT_EQ(MakeEmission(ModeBStream{}).TextSent(10), "");
}

// What the station heard, against what ships should print, position by
// position.
TEST(OffAirCheck, ComparesWhatWasHeardWithWhatWentOut)
{
    const std::string sent = "ZCZC EA05\nGALE 8\n\nNNNN\n";
    const struct {
        const char* heard;
        long overflows;
        const char* said;
    } cases[] = {
        {"ZCZC EA05\nGALE 8\n\nNNNN\n", 0, "Contrôle à l'écoute : reçu conforme"},
        {"ZCZC EA05\nGA*E 8\n\nNNNN\n", 0, "Contrôle à l'écoute : 0 caractère différent, 1 perdu, le premier au caractère 13"},
        {"ZCZC EA05\nGALE '\n\nNNNN\n", 0, "Contrôle à l'écoute : 1 caractère différent, 0 perdu, le premier au caractère 16"},
        // The signal went before the end: the rest is lost.
        {"ZCZC EA05\nGALE", 0, "Contrôle à l'écoute : 0 caractère différent, 9 perdus, le premier au caractère 15"},
        {"", 0, "Contrôle à l'écoute : rien entendu"},
        {"ZCZC EA05\nGALE 8\n\nNNNN\n", 2,
         "Contrôle à l'écoute : incomplet, l'entrée son a perdu des échantillons (2 fois) : rien ne peut être "
         "garanti de ce qui a été entendu"},
    };
    for (const auto& c : cases) {
        const OffAirCheck check = CompareHeard(sent, c.heard, c.overflows);
        EXPECT_EQ(check.Text(), c.said) << c.heard;
        EXPECT_EQ(check.Conforming(), std::string(c.said).ends_with("reçu conforme")) << c.heard;
    }
}

// A perfect receiver's printout of an emission, whole or cut by a cancel.
TEST(OffAirCheck, ExpectsWhatAPerfectReceiverPrints)
{
    const Emission e = MakeEmission(Identity{'E', 'A', 5}, "GALE 8");
    EXPECT_EQ(ExpectedPrintout(e, e.Total()), "ZCZC EA05\nGALE 8\n\nNNNN\n");
    // Cut once the text is out, before NNNN: the DX copy of the first N
    // went out, not its RX copy.
    EXPECT_EQ(ExpectedPrintout(e, 90), "ZCZC EA05\nGALE 8\n\nN");
    EXPECT_EQ(ExpectedPrintout(e, 40), "");
}

} // namespace
