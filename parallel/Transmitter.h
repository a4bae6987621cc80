// SPDX-License-Identifier: GPL-3.0-or-later
// Sending the mode B stream on the parallel port, one bit on D0 after each
// change of the modulator's clock (status bit 7) from 1 to 0. The modulator
// sets the rate; the sender follows it by polling the clock back to back.
//
// On the wire, for a stream of 2n + 6 characters: 20 phasing characters
// from the send itself, 20 more from TransmitMessage, the stream, and
// CLOSING_CODE, 7 bits each, bit 6 first.
//
// The sender also watches its own timing. It learns the clock's period
// during the phasing characters, and a send in which it read the clock too
// late to be sure of every edge (two edges seen much more than a period
// apart, or a write more than half a period after the clock last read high)
// ends as LineDisturbed: the modulator may have taken a bit twice, and a
// receiver would print garbage while the station believed it sent well.
#pragma once

#include "Emission.h"
#include "FonctionsC.h"
#include "Output.h"
#include "PortIO.h"
#include "RealTime.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace navtex {

// Clears the direction bit of the control register once, so that the data
// lines drive out; every other control bit is written back as read.
void PreparePort(port::PortIO& port);

class Transmitter {
public:
    using TimeSource = std::function<std::chrono::nanoseconds()>;

    // A clock silent for this long ends the transmission.
    static constexpr std::chrono::seconds CLOCK_TIMEOUT{2};
    // After a cancel, a clock silent for this long stops the send at once
    // instead of waiting for the end of the character.
    static constexpr std::chrono::milliseconds CANCEL_GRACE{250};
    // The period is learned from the edges of the phasing characters.
    static constexpr int LEARNING_EDGES = PHASING_CHARACTERS * BITS_PER_CHARACTER;

    // Without a time source, the port's own clock is used and the sender
    // may sleep between edges of a slow clock. Without a control, the
    // transmitter keeps its own: a cancel on it stands for every later send.
    explicit Transmitter(port::PortIO& port, TimeSource now = {}, SendControl* control = nullptr);

    // The whole send of "Emission  du message": phasing, then
    // TransmitMessage. Never throws: every ending is in the result.
    TransmissionResult Send(const Emission& emission);

    // Thread-safe, from any thread while Send runs. A cancel asked before
    // the send began still counts.
    void RequestCancel() { m_control->RequestCancel(); }
    long CharactersSent() const { return m_control->Sent(); }

    // The steps, for tests that follow them one by one.
    void WaitClockEdge();
    void SendCharacter();
    // The characters come from the emission (EmissionCharacters), in order.
    void SendPhasing();
    void TransmitMessage();

    std::uint8_t CurrentChar = 0;

    // The clock period learned in the latest send, 0 if not yet known.
    std::chrono::nanoseconds LearnedPeriod() const { return std::chrono::nanoseconds(m_period); }

private:
    void CheckCancelBetweenCharacters();
    void SendNext();
    std::int64_t Now() const { return m_now ? m_now().count() : m_port.Now().count(); }
    void StartTiming();
    // Checks one edge: seen at `fall`, the clock last read high at
    // `lastHigh`, D0 written by `written`. Throws on a disturbed line.
    void CheckEdge(std::int64_t lastHigh, std::int64_t fall, std::int64_t written);
    bool EdgeDisturbed(std::int64_t interval, std::int64_t lateness) const;
    // Before polling, sleeps through most of the period of a slow clock.
    void SleepTowardsTheNextEdge();

    bool Cancelled() const { return m_control->CancelRequested(); }

    port::PortIO& m_port;
    TimeSource m_now;
    bool m_mayWait;
    std::optional<SendControl> m_ownControl;
    SendControl* m_control;
    long m_sent = 0; // characters out in this send, published on m_control
    std::vector<std::uint8_t> m_emission;
    std::size_t m_next = 0;

    // Timing of the current send. Fixed storage: nothing is allocated
    // while the clock is followed.
    bool m_checkTiming = true;
    long m_edges = 0;            // edges seen in this send
    std::int64_t m_lastFall = 0; // when the latest edge was seen
    std::int64_t m_lastHigh = 0; // when the clock last read high
    std::int64_t m_period = 0;   // learned period, 0 while learning
    std::int64_t m_roughPeriod = 0; // from the first edges, for sleeping
    std::array<std::int64_t, LEARNING_EDGES> m_intervals{};
    std::array<std::int64_t, LEARNING_EDGES> m_lateness{};
    std::array<long, LEARNING_EDGES> m_characterAt{};
    std::optional<RealTimePriority> m_priority;
};

} // namespace navtex
