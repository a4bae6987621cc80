#include "SimulatedLine.h"

#include "ReceiverWindow.h"

std::unique_ptr<navtex::port::SimulatedModulator> SimulatedLine(ReceiverWindow& receiver, double hz)
{
    auto modulator = std::make_unique<navtex::port::SimulatedModulator>();
    modulator->onSample = [&receiver](bool bit) { receiver.lineBit(bit); };
    modulator->StartClock(hz);
    return modulator;
}
