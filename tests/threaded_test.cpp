// Tests with the modulator's free-running clock, in real time. They run
// alone (RUN_SERIAL): the transmitter polls the clock and must not share the
// processors with other tests. The machine may still stop the transmitter
// for longer than a clock phase, whatever the code does; the modulator then
// counts a skipped edge, and only such a run is sent again. A run without a
// skipped edge must be exact.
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
constexpr int MAX_RUNS = 10;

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
    run.result = transmitter.Send(b.ModeBBuffer);
    // The last bit is taken at the next falling edge.
    std::this_thread::sleep_for(20ms);
    modulator.StopClock();
    run.skipped = modulator.SkippedEdges();
    return run;
}

// Sends until the machine lets a run through undisturbed.
LineRun UndisturbedRun(const std::string& text)
{
    LineRun run;
    for (int i = 0; i < MAX_RUNS; ++i) {
        run = SendOnce(text);
        if (run.skipped == 0)
            break;
    }
    return run;
}

TEST(ThreadedClock, TransmissionArrivesBitExact)
{
    WorkingBuffers b;
    Generate(b, "");
    const auto expected = ExpectedLine(b);
    const LineRun run = UndisturbedRun("");
    ASSERT_EQ(run.skipped, 0) << "the machine stopped the transmitter in every run";
    ASSERT_EQ(run.result.outcome, Outcome::Completed) << run.result.reason;
    // Before the send the modulator took whatever D0 held.
    EXPECT_NE(std::search(run.taken.begin(), run.taken.end(), expected.begin(), expected.end()), run.taken.end());
}

TEST(ThreadedClock, ReceiverPrintsWhatWasTyped)
{
    struct Case {
        std::string typed;
        std::string printed;
    };
    for (const Case& c : {Case{"GALE 8", "GALE 8"}, Case{"fog: 2NM \"vis\" #3", "FOG: 2NM 'VIS'  3"},
                          Case{"sos 12.5n 003.2w <ch 16>", "SOS 12.5N 003.2W  CH 16 "}}) {
        const LineRun run = UndisturbedRun(c.typed);
        ASSERT_EQ(run.skipped, 0) << "the machine stopped the transmitter in every run";
        Receiver receiver;
        for (int bit : run.taken)
            receiver.PushBit(bit);
        const std::string printed = receiver.Printed();
        EXPECT_EQ(receiver.Lost() + receiver.Corrected(), 0) << c.typed;
        EXPECT_EQ(printed, "ZCZC YA00\n" + c.printed + "\n\nNNNN\n");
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
    Transmitter transmitter(modulator);
    transmitter.WaitClockEdge();
    modulator.SetPortWord(port::DATA_PORT, port::D0_HIGH);
    std::this_thread::sleep_for(3500us); // three and a half periods without a write
    transmitter.WaitClockEdge();
    modulator.SetPortWord(port::DATA_PORT, port::D0_LOW);
    transmitter.WaitClockEdge();
    transmitter.WaitClockEdge();
    modulator.StopClock();

    EXPECT_GE(modulator.SkippedEdges(), 3);
    std::lock_guard lock(m);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), 0);
    EXPECT_GE(std::count(taken.begin(), taken.end(), 1), 4); // the 1 taken at each edge until the next write
}

} // namespace
