#include "SimulatedLine.h"

#include "ReceiverWindow.h"

std::unique_ptr<navtex::port::SimulatedModulator> SimulatedLine(ReceiverWindow& receiver, double hz)
{
    auto modulator = std::make_unique<navtex::port::SimulatedModulator>();
    // The line runs for as long as the program: keep no record of it.
    modulator->RecordWrites(false);
    modulator->onSample = [&receiver](bool bit) { receiver.lineBit(bit); };
    modulator->StartClock(hz);
    return modulator;
}
