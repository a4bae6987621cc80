// The station on a simulated modulator, its line heard by the receiver window.
#pragma once

#include "SimulatedModulator.h"

#include <memory>

class ReceiverWindow;

// The NAVTEX rate: 100 bits per second.
constexpr double NAVTEX_BIT_RATE = 100;

// A modulator whose clock runs at `hz` and which hands each bit it takes
// from D0 to `receiver`. The receiver window must outlive the modulator.
std::unique_ptr<navtex::port::SimulatedModulator> SimulatedLine(ReceiverWindow& receiver,
                                                                double hz = NAVTEX_BIT_RATE);
