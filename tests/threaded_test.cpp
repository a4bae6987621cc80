// Tests with the modulator's free-running clock, in real time. They run alone (RUN_SERIAL): the transmitter polls the clock and
// must not share the processors with other tests. A pause of the machine
// longer than a clock phase loses a bit whatever the code does, so each
// case may take up to five runs; a fault in the code fails all five.
#include "FonctionsC.h"
#include "LineBits.h"
#include "Receiver.h"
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
constexpr int RUNS = 5;

struct LineRun {
    TransmissionResult result;
    std::vector<int> taken; // the bits the modulator took from D0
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
    return run;
}

TEST(ThreadedClock, TransmissionArrivesBitExact)
{
    WorkingBuffers b;
    Generate(b, "");
    const auto expected = ExpectedLine(b);
    bool exact = false;
    for (int attempt = 0; attempt < RUNS && !exact; ++attempt) {
        const LineRun run = SendOnce("");
        ASSERT_EQ(run.result.outcome, Outcome::Completed) << run.result.reason;
        // Before the send the modulator took whatever D0 held.
        exact = std::search(run.taken.begin(), run.taken.end(), expected.begin(), expected.end()) != run.taken.end();
    }
    EXPECT_TRUE(exact);
}

TEST(ThreadedClock, ReceiverPrintsWhatWasTyped)
{
    struct Case {
        std::string typed;
        std::string printed;
    };
    for (const Case& c : {Case{"GALE 8", "GALE 8"}, Case{"fog: 2NM \"vis\" #3", "FOG: 2NM 'VIS'  3"},
                          Case{"sos 12.5n 003.2w <ch 16>", "SOS 12.5N 003.2W  CH 16 "}}) {
        std::string printed;
        for (int attempt = 0; attempt < RUNS; ++attempt) {
            const LineRun run = SendOnce(c.typed);
            Receiver receiver;
            for (int bit : run.taken)
                receiver.PushBit(bit);
            printed = receiver.Printed();
            // A lost clock cycle shifts every later bit: the receiver then
            // damages characters or loses the signal. Only such a run is sent again.
            if (receiver.Finished() && receiver.Lost() == 0 && receiver.Corrected() == 0)
                break;
        }
        EXPECT_EQ(printed, "ZCZC YA00\n" + c.printed + "\n\nNNNN\n");
    }
}

} // namespace
