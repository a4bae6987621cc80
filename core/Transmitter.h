// Sending the mode B stream on the parallel port, one bit on D0 after each
// change of the modulator's clock (status bit 7) from 1 to 0. The modulator
// sets the rate: the loop polls back to back and never sleeps.
//
// On the wire, for a stream of 2n + 6 characters: 20 phasing characters
// from the send itself, 20 more from TransmitMessage, the stream, and
// CLOSING_CODE, 7 bits each, bit 6 first.
#pragma once

#include "FonctionsC.h"
#include "PortIO.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace navtex {

// Clears the direction bit of the control register once, so that the data
// lines drive out; every other control bit is written back as read.
void PreparePort(port::PortIO& port);

enum class Outcome { Completed, Cancelled, ClockLost, PortFailed };

struct TransmissionResult {
    Outcome outcome = Outcome::Completed;
    long charactersSent = 0; // closing character included
    long total = 0;
    std::string reason; // French, for anything but Completed
};

// The number of characters one send puts on the line for this stream.
long CharactersOnTheLine(const std::array<std::uint8_t, MODE_B_BUFFER_SIZE>& modeB);

class Transmitter {
public:
    using TimeSource = std::function<std::chrono::nanoseconds()>;

    // A clock silent for this long ends the transmission.
    static constexpr std::chrono::seconds CLOCK_TIMEOUT{2};
    // After a cancel, a clock silent for this long stops the send at once
    // instead of waiting for the end of the character.
    static constexpr std::chrono::milliseconds CANCEL_GRACE{250};

    explicit Transmitter(port::PortIO& port, TimeSource now = SteadyTime);

    // The whole send of "Emission  du message": phasing, then
    // TransmitMessage. Never throws: every ending is in the result.
    TransmissionResult Send(const std::array<std::uint8_t, MODE_B_BUFFER_SIZE>& modeB);

    // Thread-safe, from any thread while Send runs.
    void RequestCancel() { m_cancel = true; }
    long CharactersSent() const { return m_sent; }

    // The steps, for tests that follow them one by one.
    void WaitClockEdge();
    void SendCharacter();
    void SendPhasing();
    void TransmitMessage(const std::array<std::uint8_t, MODE_B_BUFFER_SIZE>& modeB);

    std::uint8_t CurrentChar = 0;

    static std::chrono::nanoseconds SteadyTime();

private:
    void CheckCancelBetweenCharacters();

    port::PortIO& m_port;
    TimeSource m_now;
    std::atomic<bool> m_cancel{false};
    std::atomic<long> m_sent{0};
};

} // namespace navtex
