// Tests with the modulator's clock running in its own thread, in real
// time. They run alone (RUN_SERIAL): the transmitter polls the clock and
// must not share the processors with other tests.
#include "FonctionsC.h"
#include "LineBits.h"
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

TEST(ThreadedClock, TransmissionArrivesBitExact)
{
    SimulatedModulator modulator;
    std::vector<int> sampled;
    std::mutex m;
    modulator.onSample = [&](bool bit) {
        std::lock_guard lock(m);
        sampled.push_back(bit);
    };
    modulator.OpenDriver();
    WorkingBuffers b;
    Generate(b, "");
    // Slow enough that a scheduling pause of the machine cannot hide a phase.
    modulator.StartClock(500);
    Transmitter transmitter(modulator);
    const TransmissionResult r = transmitter.Send(b.ModeBBuffer);
    const auto expected = ExpectedLine(b);
    // The last bit is taken at the next falling edge; let a few more pass.
    std::this_thread::sleep_for(20ms);
    modulator.StopClock();
    EXPECT_EQ(r.outcome, Outcome::Completed);
    std::lock_guard lock(m);
    // Before the send the modulator took whatever D0 held.
    EXPECT_NE(std::search(sampled.begin(), sampled.end(), expected.begin(), expected.end()), sampled.end());
}

} // namespace
