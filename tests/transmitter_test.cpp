// SPDX-License-Identifier: GPL-3.0-or-later
#include "Emission.h"
#include "FonctionsC.h"
#include "Registers.h"
#include "SimulatedModulator.h"
#include "Transmitter.h"
#include "LineBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace navtex;
using port::PortAccess;
using port::SimulatedModulator;
using namespace std::chrono_literals;

namespace {

struct SteppedStation : testing::Test {
    SimulatedModulator modulator;
    Transmitter transmitter{modulator, [this] { return modulator.SteppedTime(); }};
    WorkingBuffers buffers;

    void SetUp() override
    {
        modulator.UseSteppedClock(true);
        modulator.OpenDriver();
    }
    TransmissionResult Send(const std::string& text)
    {
        Generate(buffers, text);
        return transmitter.Send(MakeEmission(Identity{}, text));
    }
};

TEST(PreparePort, ClearsOnlyTheDirectionBitAndTheHighByte)
{
    SimulatedModulator modulator(0xE4);
    modulator.RecordReads(true);
    PreparePort(modulator);
    const std::vector<PortAccess> expected{{PortAccess::Read, 0x37A, 0x00E4}, {PortAccess::Write, 0x37A, 0x00C4}};
    EXPECT_EQ(modulator.Accesses(), expected);
    EXPECT_EQ(modulator.Control(), 0xC4);
}

TEST(PreparePort, ReportsAPortThatCannotBeOpened)
{
    SimulatedModulator modulator;
    modulator.FailOpen("Permission non accordée");
    try {
        PreparePort(modulator);
        FAIL() << "no error";
    } catch (const port::PortError& e) {
        EXPECT_NE(std::string(e.what()).find("Permission non accordée"), std::string::npos);
    }
    EXPECT_TRUE(modulator.Accesses().empty());
}

TEST_F(SteppedStation, CharactersGoOutBitSixFirst)
{
    struct Case {
        std::uint8_t character;
        std::vector<int> line;
    };
    // A (0x71) sent bit 0 first would still be a valid code: only fixed patterns catch it.
    for (const Case& c : {Case{0x71, {1, 1, 1, 0, 0, 0, 1}}, Case{0x33, {0, 1, 1, 0, 0, 1, 1}},
                          Case{0x78, {1, 1, 1, 1, 0, 0, 0}}, Case{0xFF, {1, 1, 1, 1, 1, 1, 1}}}) {
        modulator.ClearRecord();
        transmitter.CurrentChar = c.character;
        transmitter.SendCharacter();
        EXPECT_EQ(modulator.WrittenBits(), c.line) << int(c.character);
    }
}

TEST_F(SteppedStation, SendsPhasingStreamAndClosingCharacter)
{
    struct Case {
        std::string text;
        long characters;
    };
    for (const Case& c : {Case{"", 93}, Case{"GALE 8", 2 * 31 + 47}, Case{LongestEmissionText(), 493}}) {
        modulator.ClearRecord();
        const TransmissionResult r = Send(c.text);
        EXPECT_EQ(r.outcome, Outcome::Completed) << r.reason;
        EXPECT_EQ(r.total, c.characters);
        EXPECT_EQ(r.charactersSent, c.characters);
        EXPECT_EQ(modulator.WrittenBits(), ExpectedLine(buffers)) << c.text;
        EXPECT_EQ(static_cast<long>(modulator.WrittenBits().size()), 7 * c.characters);
        EXPECT_EQ(transmitter.CurrentChar, CLOSING_CODE);
        EXPECT_EQ(modulator.Data(), 0x01); // D0 stays high after the closing character
    }
}

TEST_F(SteppedStation, EveryWriteFollowsAFallingEdgeAndTouchesOnlyD0)
{
    modulator.RecordReads(true);
    Send("SOS");
    const auto accesses = modulator.Accesses();
    long writes = 0;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const PortAccess& a = accesses[i];
        if (a.kind == PortAccess::Read) {
            EXPECT_EQ(a.port, port::STATUS_PORT);
            continue;
        }
        ++writes;
        EXPECT_EQ(a.port, port::DATA_PORT);
        EXPECT_TRUE(a.value == 0x0000 || a.value == 0x0001) << a.value; // 0x00 at 0x379, D1-D7 low
        ASSERT_GE(i, 2u);
        EXPECT_EQ(accesses[i - 1].value & 0x80, 0) << "write " << writes << " not right after the clock fell";
        EXPECT_EQ(accesses[i - 2].value & 0x80, 0x80);
    }
    EXPECT_EQ(writes, modulator.FallingEdges());
}

TEST_F(SteppedStation, WaitFromEitherClockLevel)
{
    struct Case {
        bool startHigh;
        std::vector<std::uint16_t> statusSeen;
    };
    for (const Case& c : {Case{true, {0x80, 0x00}}, Case{false, {0x00, 0x80, 0x00}}}) {
        modulator.UseSteppedClock(c.startHigh);
        modulator.RecordReads(true);
        modulator.ClearRecord();
        transmitter.WaitClockEdge();
        std::vector<std::uint16_t> seen;
        for (const PortAccess& a : modulator.Accesses())
            seen.push_back(a.value & 0x80);
        EXPECT_EQ(seen, c.statusSeen);
    }
}

TEST_F(SteppedStation, SecondSendRepeatsTheSameLine)
{
    Send("WIND 5 GUST 7");
    const auto first = modulator.WrittenBits();
    modulator.ClearRecord();
    EXPECT_EQ(transmitter.Send(MakeEmission(buffers.ModeBBuffer)).outcome, Outcome::Completed);
    EXPECT_EQ(modulator.WrittenBits(), first);
}

TEST_F(SteppedStation, SlowClockIsFollowed)
{
    modulator.UseSteppedClock(false, 50);
    EXPECT_EQ(Send("FOG").outcome, Outcome::Completed);
    EXPECT_EQ(modulator.WrittenBits(), ExpectedLine(buffers));
}

TEST_F(SteppedStation, LostClockStopsAfterTwoSeconds)
{
    modulator.UseSteppedClock(true, 1, 100); // 14 characters and 2 bits, then silence
    modulator.SetReadDuration(100us);
    const TransmissionResult r = Send("GALE");
    EXPECT_EQ(r.outcome, Outcome::ClockLost);
    EXPECT_EQ(r.charactersSent, 14);
    EXPECT_EQ(modulator.WrittenBits().size(), 100u);
    EXPECT_NE(r.reason.find("après 14 caractères sur"), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find("broche 11"), std::string::npos);
    EXPECT_GE(modulator.SteppedTime(), 2s);
    EXPECT_LT(modulator.SteppedTime(), 2s + 50ms);
}

TEST_F(SteppedStation, CancelEndsTheCharacterThenSendsTheClosingCharacter)
{
    int writes = 0;
    modulator.onDataWrite = [&](std::uint16_t) {
        if (++writes == 30) // inside the fifth character
            transmitter.RequestCancel();
    };
    const TransmissionResult r = Send("GALE");
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    auto expected = ExpectedLine(buffers);
    expected.resize(35);
    for (int i = 0; i < 7; ++i)
        expected.push_back(1);
    EXPECT_EQ(modulator.WrittenBits(), expected);
    EXPECT_EQ(r.charactersSent, 6);
    EXPECT_NE(r.reason.find("caractère de fin a été envoyé"), std::string::npos) << r.reason;
}

TEST_F(SteppedStation, CancelWithoutClockStopsAtOnce)
{
    modulator.UseSteppedClock(true, 1, 30);
    modulator.SetReadDuration(1ms);
    modulator.onDataWrite = [&](std::uint16_t) {
        if (modulator.WrittenBits().size() == 30)
            transmitter.RequestCancel();
    };
    const TransmissionResult r = Send("GALE");
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_EQ(modulator.WrittenBits().size(), 30u);
    EXPECT_LT(modulator.SteppedTime(), 1s);
    EXPECT_NE(r.reason.find("n'a pas été envoyé"), std::string::npos) << r.reason;
}

TEST_F(SteppedStation, FailingPortEndsTheTransmissionWithItsReason)
{
    modulator.FailAfterAccesses(500);
    const TransmissionResult r = Send("GALE");
    EXPECT_EQ(r.outcome, Outcome::OutputFailed);
    EXPECT_LT(r.charactersSent, r.total);
    EXPECT_NE(r.reason.find("ne répond plus"), std::string::npos) << r.reason;
}

// The sender learns the period in the phasing and ends a send it could not
// follow as LineDisturbed, at the character where it happened. The clock
// steps with the reads (a period of 10 reads of 100 us); the machine's
// stops are a jump of the sender's time after a chosen write.
struct Disturbance {
    long atWrite;
    std::chrono::microseconds stop;
    long character; // 0: not disturbed
};

class DisturbedStation : public testing::TestWithParam<Disturbance> {};

TEST_P(DisturbedStation, EndsAsAFaultAtTheCharacter)
{
    const Disturbance d = GetParam();
    SimulatedModulator modulator;
    modulator.UseSteppedClock(false, 5);
    modulator.SetReadDuration(100us);
    modulator.OpenDriver();
    std::chrono::nanoseconds offset{0};
    long writes = 0;
    modulator.onDataWrite = [&](std::uint16_t) {
        if (++writes == d.atWrite)
            offset += d.stop;
    };
    Transmitter transmitter(modulator, [&] { return modulator.SteppedTime() + offset; });
    WorkingBuffers b;
    Generate(b, "GALE 8");
    const TransmissionResult r = transmitter.Send(MakeEmission(b.ModeBBuffer));
    EXPECT_EQ(transmitter.LearnedPeriod(), 1ms);
    if (d.character == 0) {
        EXPECT_EQ(r.outcome, Outcome::Completed) << r.reason;
        return;
    }
    EXPECT_EQ(r.outcome, Outcome::LineDisturbed);
    EXPECT_EQ(r.disturbedAt, d.character);
    EXPECT_NE(r.reason.find("perturbée au caractère " + std::to_string(d.character) + " sur 109"), std::string::npos)
        << r.reason;
    EXPECT_NE(r.reason.find("doit être émis de nouveau"), std::string::npos);
    // The modulator still gets the end of an emission.
    const auto bits = modulator.WrittenBits();
    ASSERT_GE(bits.size(), 7u);
    EXPECT_EQ(std::vector<int>(bits.end() - 7, bits.end()), std::vector<int>(7, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, DisturbedStation,
    testing::Values(
        // Within the phasing: found once the period is known, at the end of it.
        Disturbance{10, 3ms, 2}, Disturbance{279, 3ms, 40},
        // After the phasing: found at once.
        Disturbance{500, 3ms, 72}, Disturbance{763, 2ms, 109},
        // A write more than half a period late, with no edge missed.
        Disturbance{600, 600us, 86},
        // Short stops leave every edge safe.
        Disturbance{500, 400us, 0}, Disturbance{100, 300us, 0}));

// A modulator that sees the line reports the edges the sender skipped.
class LineWatchingModulator : public SimulatedModulator {
public:
    long missedBit = -1;
    long FirstMissedBit() override { return missedBit; }
};

TEST(LineWatchingModulator, ReportedMissIsAFault)
{
    LineWatchingModulator modulator;
    modulator.UseSteppedClock(true);
    modulator.OpenDriver();
    modulator.missedBit = 700; // bit 700 is in character 101
    Transmitter transmitter(modulator);
    WorkingBuffers b;
    Generate(b, "GALE 8");
    const TransmissionResult r = transmitter.Send(MakeEmission(b.ModeBBuffer));
    EXPECT_EQ(r.outcome, Outcome::LineDisturbed);
    EXPECT_EQ(r.disturbedAt, 101);
}

// Whatever a port throws ends the send with a reason; nothing escapes.
class ThrowingPort : public SimulatedModulator {
public:
    std::function<void()> fault;
    std::uint16_t GetPortWord(std::uint16_t port) override
    {
        if (++reads == 300)
            fault();
        return SimulatedModulator::GetPortWord(port);
    }
    long reads = 0;
};

TEST(ThrowingPort, EveryExceptionBecomesAnEnding)
{
    struct Case {
        std::function<void()> fault;
        std::string reason;
    };
    for (const Case& c : {Case{[] { throw std::runtime_error("panne imprévue"); }, "panne imprévue"},
                          Case{[] { throw 42; }, "Erreur inattendue du port"}}) {
        ThrowingPort port;
        port.UseSteppedClock(true);
        port.OpenDriver();
        port.fault = c.fault;
        Transmitter transmitter(port);
        WorkingBuffers b;
        Generate(b, "GALE 8");
        TransmissionResult r;
        EXPECT_NO_THROW(r = transmitter.Send(MakeEmission(b.ModeBBuffer)));
        EXPECT_EQ(r.outcome, Outcome::OutputFailed);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
}

// The emission every output carries: the line built independently in the
// tests, and the sizes 2n + 47 (n = 23 for an empty text, 223 for the
// longest).
TEST(Emission, IsThePhasingTheStreamAndTheClosingCharacter)
{
    struct Case {
        std::string text;
        std::size_t characters;
    };
    for (const Case& c : {Case{"", 93}, Case{"GALE 8", 2 * 31 + 47}, Case{LongestEmissionText(), 493}}) {
        WorkingBuffers b;
        Generate(b, c.text);
        const auto characters = EmissionCharacters(b.ModeBBuffer);
        EXPECT_EQ(characters.size(), c.characters);
        const auto bits = EmissionBits(characters);
        EXPECT_EQ(std::vector<int>(bits.begin(), bits.end()), ExpectedLine(b)) << c.text;
    }
}

} // namespace
