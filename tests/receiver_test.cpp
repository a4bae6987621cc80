// SPDX-License-Identifier: GPL-3.0-or-later
#include "FonctionsC.h"
#include "LineBits.h"
#include "Receiver.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace navtex;

namespace {

std::string Framed(const std::string& text)
{
    return "ZCZC YA00\n" + text + "\n\nNNNN\n";
}

std::string Receive(const std::vector<int>& bits, Receiver* out = nullptr)
{
    Receiver r;
    for (int b : bits)
        r.PushBit(b);
    if (out)
        *out = r;
    return r.Printed();
}

struct RoundTrip {
    std::string typed;
    std::string printed;
    friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << '"' << c.typed << '"'; }
};

class ReceiverPrints : public testing::TestWithParam<RoundTrip> {};

TEST_P(ReceiverPrints, WhatWasTyped)
{
    Receiver r;
    EXPECT_EQ(Receive(LineFor(GetParam().typed), &r), Framed(GetParam().printed));
    EXPECT_TRUE(r.Finished());
    EXPECT_EQ(r.Corrected(), 0);
    EXPECT_EQ(r.Lost(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReceiverPrints,
    testing::Values(RoundTrip{"GALE 8", "GALE 8"}, RoundTrip{"", ""}, RoundTrip{"sos mayday", "SOS MAYDAY"},
                    RoundTrip{"12 34, 5-6 (7/8) 9.0 = 1+2 ? ! :", "12 34, 5-6 (7/8) 9.0 = 1+2 ? ! :"},
                    RoundTrip{"#$%&*;<>", "        "}, RoundTrip{"A\"'B", "A''B"},
                    RoundTrip{std::string(100, 'Q'), std::string(100, 'Q')}));

TEST(Receiver, FindsPhasingAfterNoiseAndMidCharacterStart)
{
    std::mt19937 random(7);
    for (int noise : {0, 3, 37, 250}) {
        std::vector<int> bits;
        for (int i = 0; i < noise; ++i)
            bits.push_back(static_cast<int>(random() & 1));
        auto line = LineFor("FOG BANK");
        // Start in the middle of the first phasing character.
        bits.insert(bits.end(), line.begin() + 3, line.end());
        EXPECT_EQ(Receive(bits), Framed("FOG BANK")) << noise;
    }
}

// Flips one bit of the copy (DX or RX) of stream slot `slot`.
void Damage(std::vector<int>& line, std::size_t slot, int bit)
{
    line[(40 + slot) * 7 + static_cast<std::size_t>(bit)] ^= 1;
}

TEST(Receiver, OneCopyOfEveryCharacterDamagedStillPrintsExactly)
{
    const std::string text = "STORM 10 NE, 55N 003W";
    WorkingBuffers b;
    Generate(b, text);
    const std::size_t n = EndMarkPosition(b.MessageBuffer);
    std::mt19937 random(2026);
    for (int run = 0; run < 20; ++run) {
        auto line = ExpectedLine(b);
        for (std::size_t j = 0; j < n; ++j)
            Damage(line, (random() & 1) ? 2 * j : 2 * j + 5, static_cast<int>(random() % 7));
        Receiver r;
        EXPECT_EQ(Receive(line, &r), Framed(text));
        EXPECT_EQ(r.Lost(), 0);
        EXPECT_EQ(r.Corrected(), r.Received()); // every character, up to the end of the NNNN line
        EXPECT_GE(r.Received(), static_cast<long>(n) - 1);
    }
}

TEST(Receiver, LetterLostInBothCopiesPrintsAStar)
{
    WorkingBuffers b;
    Generate(b, "GALE");
    auto line = ExpectedLine(b);
    const std::size_t j = 13 + 2; // the L
    Damage(line, 2 * j, 0);
    Damage(line, 2 * j + 5, 4);
    Receiver r;
    EXPECT_EQ(Receive(line, &r), Framed("GA*E"));
    EXPECT_EQ(r.Lost(), 1);
}

TEST(Receiver, RunsOfLostLettersUpToTheSignalLoss)
{
    const std::string text = "WIND NORTHWEST BACKING";
    WorkingBuffers b;
    Generate(b, text);
    // NORTHWEST is one letter short of a signal loss; with the space after it, it is one.
    static_assert(Receiver::SIGNAL_LOSS_RUN == 10);
    for (int run : {9, 10}) {
        auto line = ExpectedLine(b);
        const std::size_t first = 13 + 5; // the N of NORTHWEST
        for (std::size_t j = first; j < first + static_cast<std::size_t>(run); ++j) {
            Damage(line, 2 * j, 1);
            Damage(line, 2 * j + 5, 2);
        }
        Receiver r;
        const std::string printed = Receive(line, &r);
        if (run < Receiver::SIGNAL_LOSS_RUN) {
            EXPECT_EQ(printed, Framed("WIND ********* BACKING"));
            EXPECT_EQ(r.Lost(), run);
            EXPECT_FALSE(r.SignalLost());
        } else {
            EXPECT_EQ(printed, "ZCZC YA00\nWIND ");
            EXPECT_EQ(r.Lost(), 0);
            EXPECT_TRUE(r.SignalLost());
            EXPECT_FALSE(r.Finished());
        }
    }
}

TEST(Receiver, EmissionCutShortEndsWithoutStars)
{
    const std::string text = "DERELICT VESSEL ADRIFT";
    WorkingBuffers b;
    Generate(b, text);
    const std::string whole = Framed(text);
    for (std::size_t cut : {std::size_t{40}, std::size_t{55}, std::size_t{70}}) {
        auto line = ExpectedLine(b);
        // The emission stops after `cut` characters, ends with 0xFF and D0 stays high.
        line.resize(cut * 7);
        line.insert(line.end(), 7 * 40, 1);
        Receiver r;
        const std::string printed = Receive(line, &r);
        EXPECT_TRUE(r.SignalLost()) << cut;
        EXPECT_EQ(r.Lost(), 0) << cut;
        EXPECT_EQ(printed.find('*'), std::string::npos) << printed;
        EXPECT_EQ(whole.compare(0, printed.size(), printed), 0) << printed;
        EXPECT_LT(printed.size(), whole.size());
    }
}

TEST(Receiver, NoPhasingNoMessage)
{
    Receiver r;
    for (int i = 0; i < 1000; ++i)
        r.PushBit(i % 3 == 0);
    EXPECT_FALSE(r.Phased());
    EXPECT_EQ(r.Printed(), "");
}

TEST(Receiver, StopsPrintingAtTheEndOfTheNnnnLine)
{
    auto line = LineFor("FIRST");
    const auto second = LineFor("SECOND");
    line.insert(line.end(), second.begin(), second.end());
    EXPECT_EQ(Receive(line), Framed("FIRST"));
}

} // namespace

namespace {

// Slips: the line loses one bit, or gains one, at a given place. Every
// character after it is shifted, and the receiver must find the character
// phase again. The slot that holds the slip reads wrong under either phase,
// but the other copy of its character is whole, so the text comes out
// exact, with nothing lost.
constexpr const char* SLIPPED_TEXT = "STORM WARNING 10 NE, 55N 003W, VIS POOR";

// Line character of the DX and RX copies of code j of the message.
constexpr std::size_t DxCharacter(std::size_t j) { return 40 + 2 * j; }
constexpr std::size_t RxCharacter(std::size_t j) { return 40 + 2 * j + 5; }

struct Slip {
    const char* where;
    std::size_t character; // in the line, phasing included
    int bit;
    bool inserted;
    int rephasings = 1;
    friend void PrintTo(const Slip& s, std::ostream* os)
    {
        *os << s.where << (s.inserted ? ", bit added in character " : ", bit lost in character ") << s.character
            << " bit " << s.bit;
    }
};

std::vector<int> Slipped(std::vector<int> line, const Slip& s)
{
    const auto at = line.begin() + static_cast<long>(s.character * 7 + static_cast<std::size_t>(s.bit));
    if (s.inserted)
        line.insert(at, 1 - *at); // a bit that differs from its neighbour, so the slip shows
    else
        line.erase(at);
    line.insert(line.end(), 7 * 40, 1); // D0 stays high after the emission
    return line;
}

std::size_t MessageCodes(const std::string& text)
{
    WorkingBuffers b;
    Generate(b, text);
    return EndMarkPosition(b.MessageBuffer);
}

class ReceiverAfterASlip : public testing::TestWithParam<Slip> {};

TEST_P(ReceiverAfterASlip, PrintsTheWholeMessage)
{
    Receiver r;
    EXPECT_EQ(Receive(Slipped(LineFor(SLIPPED_TEXT), GetParam()), &r), Framed(SLIPPED_TEXT));
    EXPECT_TRUE(r.Finished());
    EXPECT_FALSE(r.SignalLost());
    EXPECT_EQ(r.Lost(), 0);
    // It locks on the first phasing pairs (characters 0 to 3): a slip after
    // them needs one new phase, and only one, unless the NNNN line is
    // complete before the characters the slip damages.
    EXPECT_EQ(r.Rephasings(), GetParam().rephasings);
}

// The message has n codes: the header (0 to 12), the text, then CR LF LF
// NNNN CR LF LF (n - 10 to n - 1).
const std::size_t SLIPPED_CODES = MessageCodes(SLIPPED_TEXT);

INSTANTIATE_TEST_SUITE_P(
    Slips, ReceiverAfterASlip,
    testing::Values(Slip{"first phasing", 10, 2, false}, Slip{"first phasing", 13, 6, true},
                    Slip{"second phasing", 30, 5, false}, Slip{"second phasing", 37, 0, true},
                    Slip{"last phasing character", 39, 4, false},
                    Slip{"header, first Z", DxCharacter(0), 0, false}, Slip{"header, first C", DxCharacter(1), 3, true},
                    Slip{"header, its LF", RxCharacter(11), 4, false},
                    Slip{"text, W of WARNING", DxCharacter(19), 4, false},
                    Slip{"text, middle", RxCharacter(33), 1, true}, Slip{"text, middle", DxCharacter(40), 6, true},
                    Slip{"trailer, first N", DxCharacter(SLIPPED_CODES - 7), 1, false},
                    Slip{"trailer, last N", RxCharacter(SLIPPED_CODES - 4), 5, true, 0},
                    Slip{"trailer, LF ending the NNNN line", DxCharacter(SLIPPED_CODES - 2), 3, false},
                    Slip{"trailer, LF ending the NNNN line", RxCharacter(SLIPPED_CODES - 2), 6, true, 0}));

// Where the other copy of the slipped character is damaged too, that one
// character is lost: a '*' in its place and the rest exact. The copy that
// holds the slip may still read as a valid code (W 1110010 with a 0 added
// before its sixth unit reads 1110001, an A, under the old phase): next to
// a slip a copy only counts when the other one agrees.
TEST(ReceiverAfterASlip, WithTheOtherCopyDamagedLosesThatCharacterOnly)
{
    constexpr std::size_t w = 13 + 6; // the W of WARNING
    for (const Slip& slip : {Slip{"W", DxCharacter(w), 3, false}, Slip{"W", DxCharacter(w), 5, true}}) {
        auto line = LineFor(SLIPPED_TEXT);
        Damage(line, RxCharacter(w) - 40, 2);
        Receiver r;
        EXPECT_EQ(Receive(Slipped(line, slip), &r), Framed("STORM *ARNING 10 NE, 55N 003W, VIS POOR"))
            << testing::PrintToString(slip);
        EXPECT_EQ(r.Lost(), 1);
        EXPECT_EQ(r.Rephasings(), 1);
    }
}

TEST(ReceiverAfterASlip, TwoSlipsInOneMessage)
{
    auto line = Slipped(LineFor(SLIPPED_TEXT), Slip{"text", DxCharacter(16), 2, false});
    line.insert(line.begin() + static_cast<long>(RxCharacter(45) * 7), 0);
    Receiver r;
    EXPECT_EQ(Receive(line, &r), Framed(SLIPPED_TEXT));
    EXPECT_EQ(r.Rephasings(), 2);
}

// Random bit errors damage characters, but never move the character phase:
// at a low rate they must not make the receiver take a new one.
TEST(Receiver, LowRateBitErrorsDoNotMoveThePhase)
{
    std::mt19937 random(476);
    for (double rate : {0.002, 0.005, 0.01}) {
        std::bernoulli_distribution flip(rate);
        long lost = 0;
        for (int run = 0; run < 100; ++run) {
            for (const std::string& text : {std::string(SLIPPED_TEXT), LongestEmissionText()}) {
                auto line = LineFor(text);
                line.insert(line.end(), 7 * 40, 1);
                for (int& bit : line)
                    bit ^= flip(random) ? 1 : 0;
                Receiver r;
                Receive(line, &r);
                EXPECT_EQ(r.Rephasings(), 0) << rate << " run " << run;
                lost += r.Lost();
            }
        }
        EXPECT_GT(lost, 0) << rate; // the errors did reach both copies of some characters
    }
}

// The receiver window asks Finished() after every bit and keeps receivers
// running for hours: what a receiver keeps must not grow with the line.
TEST(Receiver, KeepsLittleOfAnEndlessLine)
{
    Receiver r;
    const auto push = [&r](const std::vector<int>& bits) {
        for (int b : bits)
            r.PushBit(b);
    };
    // Phasing, then two million slots of line feeds (both copies are LF).
    const auto phasing = LineFor("X");
    push(std::vector<int>(phasing.begin(), phasing.begin() + 7 * 40));
    const std::vector<int> lf = BitsOf(0x1B);
    for (int i = 0; i < 2'000'000; ++i)
        push(lf);
    EXPECT_EQ(r.Received(), 1'000'000 - 2); // the first two RX copies pair with phasing
    EXPECT_EQ(r.Printed(), "");
    EXPECT_LE(r.KeptCharacters(), 128u);

    // The next emission is printed, and nothing after it is kept.
    push(LineFor("FOG"));
    EXPECT_TRUE(r.Finished());
    const std::string printed = r.Printed();
    EXPECT_EQ(printed, Framed("FOG"));
    const std::size_t kept = r.KeptCharacters(); // the message and a few characters before it
    EXPECT_LE(kept, printed.size() + 128);
    std::mt19937 random(1);
    for (int i = 0; i < 3'000'000; ++i)
        r.PushBit(random() & 1);
    EXPECT_EQ(r.Printed(), printed);
    EXPECT_EQ(r.KeptCharacters(), kept);
}

} // namespace
