// SPDX-License-Identifier: GPL-3.0-or-later
// The port component: 16-bit access to the parallel port's registers at
// their PC addresses, whatever reaches the hardware underneath. The
// transmission steps are written once above this interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace navtex::port {

// A port that cannot be opened or an access that fails. what() is French,
// says which port, the system's reason, and what fixes it.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PortIO {
public:
    virtual ~PortIO() = default;

    // Makes port accesses usable; a call while open changes nothing.
    virtual void OpenDriver() = 0;
    virtual bool IsOpen() const = 0;

    // A read returns the register at `port` in its low byte and the one at
    // port + 1 in its high byte; a write puts its low byte at `port` and its
    // high byte at port + 1.
    virtual std::uint16_t GetPortWord(std::uint16_t port) = 0;
    virtual void SetPortWord(std::uint16_t port, std::uint16_t value) = 0;

    // The time the sender measures the modulator's clock against. A real
    // port runs in real time; a simulated one may step with its reads.
    virtual std::chrono::nanoseconds Now() const;
    // False when the clock only moves as the port is read: the sender then
    // never sleeps between edges.
    virtual bool ClockRunsOnItsOwn() const { return true; }

    // Told at the start of each send, so that a modulator that can see the
    // line counts from there.
    virtual void SendStarts() {}
    // For a modulator that can tell: the bit of the current send (counted
    // from 0) at the first clock edge that found no new bit on D0, or -1.
    // A real port cannot know and answers -1.
    virtual long FirstMissedBit() { return -1; }

    // Which port to open: a name such as "parport0".
    std::string DriverPath;
};

inline std::chrono::nanoseconds PortIO::Now() const
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

} // namespace navtex::port
