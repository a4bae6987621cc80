// SPDX-License-Identifier: GPL-3.0-or-later
// The NRX sentences of a received message, read back by a decoder written
// from IEC 61162-1 (NrxDecoder.h), and two sentences worked out by hand.
#include "Nmea.h"

#include "NrxDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using navtex::NrxMessage;
using navtex::NrxSentences;

// 2005-01-10 10:20:00 UTC: 12 793 days after 1970-01-01, and 10 h 20 min.
constexpr long long JANUARY_10_2005_1020 = 12793LL * 86400 + 10 * 3600 + 20 * 60;
// 2024-02-29 23:59:59 UTC, a leap day's last second.
constexpr long long FEBRUARY_29_2024_235959 = 19782LL * 86400 + 86399;

std::string NrxFramed(const std::string& id, const std::string& text)
{
    return "ZCZC " + id + "\n" + text + "\n\nNNNN\n";
}

// A message of several lines, about 500 characters.
std::string NrxLongText(const std::string& lineEnd)
{
    std::string text;
    for (int line = 1; line <= 14; ++line)
        text += (line > 1 ? lineEnd : "") + "LINE " + std::to_string(line) + " GALE 8 NW, SEA ROUGH TO VERY";
    return text;
}

TEST(NrxSentences, TwoSentencesWorkedByHand)
{
    // The checksum is the XOR of the characters between $ and *, worked
    // out apart from the program; the first body is cut where ^0D would
    // not fit: 75 characters from C to the last '.', and ^0D needs three.
    NrxMessage shortOne{NrxFramed("EA12", "GALE 8"), true, 0, navtex::NRX_518_KHZ, JANUARY_10_2005_1020};
    EXPECT_EQ(NrxSentences(shortOne),
              (std::vector<std::string>{"$CRNRX,001,001,00,EA12,2,102000,10,01,2005,6,0,A,GALE 8*18\r\n"}));

    NrxMessage twoLines{NrxFramed("FB07", "NW 6, BACKING W 5 LATER.\nSEA MODERATE, VIS GOOD"), true, 7,
                        navtex::NRX_490_KHZ, FEBRUARY_29_2024_235959};
    EXPECT_EQ(NrxSentences(twoLines),
              (std::vector<std::string>{
                  "$CRNRX,002,001,07,FB07,1,235959,29,02,2024,48,0,A,NW 6^2C BACKING W 5 LATER.*57\r\n",
                  "$CRNRX,002,002,07,,,,,,,,,,^0D^0ASEA MODERATE^2C VIS GOOD*6D\r\n"}));
}

TEST(NrxSentences, ReadBackAsTheStandardHasThem)
{
    const std::string longText = NrxLongText("\n");
    struct Case {
        const char* what;
        NrxMessage message;
        // What an instrument reads.
        std::string code, frequency, time, day, month, year;
        std::string body;
        long bad;
        std::string status;
    };
    const Case cases[] = {
        {"short", {NrxFramed("EA12", "GALE 8"), true, 0, navtex::NRX_518_KHZ, JANUARY_10_2005_1020},
         "EA12", "2", "102000", "10", "01", "2005", "GALE 8", 0, "A"},
        {"long, several sentences", {NrxFramed("IE69", longText), true, 42, navtex::NRX_4209_5_KHZ, 0},
         "IE69", "3", "000000", "01", "01", "1970", NrxLongText("\r\n"), 0, "A"},
        {"reserved and undefined characters",
         {NrxFramed("EA12", "A,B $C ^D !E \\F ~G\tH\x7FI\xE9J"), true, 1, navtex::NRX_NOT_ON_AIR,
          FEBRUARY_29_2024_235959},
         "EA12", "0", "235959", "29", "02", "2024", "A,B $C ^D !E \\F ~G\tH\x7FI\xE9J", 0, "A"},
        {"characters lost", {NrxFramed("EA12", "GALE *8\nNE**"), true, 2, navtex::NRX_518_KHZ, 0},
         "EA12", "2", "000000", "01", "01", "1970", "GALE *8\r\nNE**", 3, "V"},
        {"cut short before NNNN", {"ZCZC EA12\nGALE 8 NE 7\nBECOMING\n", false, 3, navtex::NRX_518_KHZ, 0},
         "EA12", "2", "000000", "01", "01", "1970", "GALE 8 NE 7\r\nBECOMING", 0, "V"},
        {"NNNN without its line feed", {"ZCZC EA12\nGALE\n\nNNNN", false, 3, navtex::NRX_518_KHZ, 0},
         "EA12", "2", "000000", "01", "01", "1970", "GALE", 0, "V"},
        // A lost character in the identity: the code is unknown, a null
        // field; what follows is whole.
        {"identity lost", {NrxFramed("E*12", "GALE"), true, 4, navtex::NRX_518_KHZ, 0},
         "", "2", "000000", "01", "01", "1970", "GALE", 0, "V"},
        // The receiver came in after ZCZC: the printout starts a line later.
        {"start missed", {"GALE 8\nNE 7\n\nNNNN\n", true, 5, navtex::NRX_518_KHZ, 0},
         "", "2", "000000", "01", "01", "1970", "GALE 8\r\nNE 7", 0, "V"},
        {"no time, no frequency", {NrxFramed("EA12", "GALE"), true, 6, std::nullopt, std::nullopt},
         "EA12", "", "", "", "", "", "GALE", 0, "A"},
        {"empty text", {"ZCZC EA00\nNNNN\n", true, 99, navtex::NRX_490_KHZ, 0},
         "EA00", "1", "000000", "01", "01", "1970", "", 0, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> sentences = NrxSentences(c.message);
        std::string fault;
        const std::vector<NrxReceived> read = ReassembleNrx(sentences, fault);
        ASSERT_EQ(read.size(), 1u) << fault;
        const NrxReceived& m = read[0];
        EXPECT_EQ(m.sequence, c.message.sequence);
        EXPECT_EQ(m.sentences, static_cast<int>(sentences.size()));
        EXPECT_EQ(m.code, c.code);
        EXPECT_EQ(m.frequency, c.frequency);
        EXPECT_EQ(m.time, c.time);
        EXPECT_EQ(m.day, c.day);
        EXPECT_EQ(m.month, c.month);
        EXPECT_EQ(m.year, c.year);
        EXPECT_EQ(m.body, c.body);
        EXPECT_EQ(m.characters, static_cast<long>(c.body.size()));
        EXPECT_EQ(m.bad, c.bad);
        EXPECT_EQ(m.status, c.status);
        // Every sentence but the last is full: at most an escape's two
        // characters short of 82.
        for (std::size_t i = 0; i + 1 < sentences.size(); ++i)
            EXPECT_GE(sentences[i].size(), 80u) << sentences[i];
    }
    // About 500 characters: several sentences.
    EXPECT_GE(NrxSentences(cases[1].message).size(), 9u);
}

// The sequential id goes from 00 to 99 and round again.
TEST(NrxSentences, MessageIdWrapsAtAHundred)
{
    for (const auto& [given, written] : {std::pair{0, 0}, {99, 99}, {100, 0}, {123, 23}}) {
        const auto sentences = NrxSentences({NrxFramed("EA12", "GALE"), true, given, 2, 0});
        std::string fault;
        const auto read = ReassembleNrx(sentences, fault);
        ASSERT_EQ(read.size(), 1u) << fault;
        EXPECT_EQ(read[0].sequence, written) << given;
    }
}

// An escape is never cut between two sentences, wherever the text puts it.
TEST(NrxSentences, NoEscapeIsCutBetweenSentences)
{
    for (int shift = 0; shift < 60; ++shift) {
        const std::string text = std::string(static_cast<std::size_t>(shift), 'A') + ",,,,\n,,,,\n" +
                                 std::string(120, 'B') + "^^^^";
        const auto sentences = NrxSentences({NrxFramed("EA12", text), true, 0, 2, 0});
        std::string fault;
        const auto read = ReassembleNrx(sentences, fault);
        ASSERT_EQ(read.size(), 1u) << "shift " << shift << ": " << fault;
        EXPECT_EQ(read[0].body, std::string(static_cast<std::size_t>(shift), 'A') + ",,,,\r\n,,,,\r\n" +
                                    std::string(120, 'B') + "^^^^");
    }
}

// A text longer than 999 sentences carry is cut there, and said so (V);
// the counts are those of what was carried.
TEST(NrxSentences, ATextBeyond999SentencesIsCut)
{
    const std::string text(60000, 'W');
    const auto sentences = NrxSentences({NrxFramed("EA12", text), true, 0, 2, 0});
    ASSERT_EQ(sentences.size(), 999u);
    std::string fault;
    const auto read = ReassembleNrx(sentences, fault);
    ASSERT_EQ(read.size(), 1u) << fault;
    EXPECT_EQ(read[0].status, "V");
    EXPECT_LT(read[0].body.size(), text.size());
    EXPECT_EQ(read[0].body, text.substr(0, read[0].body.size()));
}

TEST(NrxSentences, FrequencyIndexOfTheNavtexFrequencies)
{
    for (const auto& [kilohertz, index] : {std::pair{"490", 1}, {"518", 2}, {"4209,5", 3}, {"4209.5", 3}})
        EXPECT_EQ(navtex::NrxFrequencyIndex(kilohertz), index) << kilohertz;
    for (const char* other : {"", "0", "424", "4209", "4209,50", "518 ", "518kHz", "5180"})
        EXPECT_EQ(navtex::NrxFrequencyIndex(other), std::nullopt) << other;
}

} // namespace
