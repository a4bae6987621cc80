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
