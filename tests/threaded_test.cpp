// SPDX-License-Identifier: GPL-3.0-or-later
// Tests with the modulator's free-running clock, in real time. The machine
// may stop the sender for longer than a clock phase whatever the code does,
// more so when other work keeps its processors busy; what these tests demand
// holds under any load: every send either arrives exact or ends as a
// disturbed line, never as a completed send that the modulator took wrong.
// Exactness itself is shown on the stepped clock. They run alone
// (RUN_SERIAL), so that they do not load the machine for each other.
#include "FonctionsC.h"
#include "LineBits.h"
#include "Receiver.h"
#include "Registers.h"
#include "SimulatedModulator.h"
#include "Transmitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace navtex;
using port::SimulatedModulator;
using namespace std::chrono_literals;

namespace {

constexpr double RATE_HZ = 250; // a phase of 2 ms
constexpr int RUNS = 2;

struct LineRun {
    TransmissionResult result;
    std::vector<int> taken; // the bits the modulator took from D0
    long skipped = 0;
};

LineRun SendOnce(const std::string& text)
{
    SimulatedModulator modulator;
    LineRun run;
    std::mutex m;
    modulator.onSample = [&](bool bit) {
        std::lock_guard lock(m);
        run.taken.push_back(bit);
    };
    PreparePort(modulator);
    WorkingBuffers b;
    Generate(b, text);
    modulator.StartClock(RATE_HZ);
    Transmitter transmitter(modulator);
    run.result = transmitter.Send(MakeEmission(b.ModeBBuffer));
    // The last bit is taken at the next falling edge: one more sample.
    const auto sampled = [&] {
        std::lock_guard lock(m);
        return run.taken.size();
    };
    const std::size_t atEnd = sampled();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sampled() == atEnd && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    modulator.StopClock();
    run.skipped = modulator.SkippedEdges();
    return run;
}

// Exact, or reported as disturbed: the one thing a send may not do is end
// as completed with a line the modulator took wrong.
void ExpectExactOrReported(const LineRun& run, const std::vector<int>& expected, const std::string& what)
{
    const bool exact = std::search(run.taken.begin(), run.taken.end(), expected.begin(), expected.end()) !=
                       run.taken.end();
    switch (run.result.outcome) {
    case Outcome::Completed:
        EXPECT_TRUE(exact) << what << ": completed, but the modulator took another line";
        EXPECT_EQ(run.skipped, 0) << what;
        break;
    case Outcome::LineDisturbed:
        EXPECT_GT(run.result.disturbedAt, 0) << what;
        EXPECT_NE(run.result.reason.find("doit être émis de nouveau"), std::string::npos) << run.result.reason;
        break;
    default:
        ADD_FAILURE() << what << ": " << run.result.reason;
    }
}

TEST(ThreadedClock, TransmissionArrivesBitExactOrIsReported)
{
    for (int i = 0; i < RUNS; ++i)
        ExpectExactOrReported(SendOnce(""), LineFor(""), "empty message, run " + std::to_string(i + 1));
}

TEST(ThreadedClock, ReceiverPrintsWhatWasTypedOrTheSendIsReported)
{
    struct Case {
        std::string typed;
        std::string printed;
    };
    for (const Case& c : {Case{"GALE 8", "GALE 8"}, Case{"fog: 2NM \"vis\" #3", "FOG: 2NM 'VIS'  3"},
                          Case{"sos 12.5n 003.2w <ch 16>", "SOS 12.5N 003.2W  CH 16 "}}) {
        const LineRun run = SendOnce(c.typed);
        ExpectExactOrReported(run, LineFor(c.typed), c.typed);
        if (run.result.outcome != Outcome::Completed)
            continue;
        Receiver receiver;
        for (int bit : run.taken)
            receiver.PushBit(bit);
        EXPECT_EQ(receiver.Lost() + receiver.Corrected(), 0) << c.typed;
        EXPECT_EQ(receiver.Printed(), "ZCZC YA00\n" + c.printed + "\n\nNNNN\n");
    }
}

// The mark the tests above rely on: a transmitter absent for whole clock
// periods shows as skipped edges, and the modulator takes the old bit at each.
TEST(ThreadedClock, EdgesWithoutAWriteAreCountedAsSkipped)
{
    SimulatedModulator modulator;
    std::vector<int> taken;
    std::mutex m;
    modulator.onSample = [&](bool bit) {
        std::lock_guard lock(m);
        taken.push_back(bit);
    };
    modulator.OpenDriver();
    modulator.StartClock(1000);
    modulator.SendStarts();
    Transmitter transmitter(modulator);
    transmitter.WaitClockEdge();
    modulator.SetPortWord(port::DATA_PORT, port::D0_HIGH);
    std::this_thread::sleep_for(3500us); // three and a half periods without a write
    transmitter.WaitClockEdge();
    modulator.SetPortWord(port::DATA_PORT, port::D0_LOW);
    transmitter.WaitClockEdge();
    transmitter.WaitClockEdge();
    // The miss came after the first bit.
    EXPECT_EQ(modulator.FirstMissedBit(), 1);
    modulator.StopClock();

    EXPECT_GE(modulator.SkippedEdges(), 3);
    std::lock_guard lock(m);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), 0);
    EXPECT_GE(std::count(taken.begin(), taken.end(), 1), 4); // the 1 taken at each edge until the next write
}

} // namespace
