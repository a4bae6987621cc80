// SPDX-License-Identifier: GPL-3.0-or-later
#include "Transmitter.h"

#include "RealTime.h"
#include "Registers.h"

#include <algorithm>
#include <exception>

#include <time.h>

namespace navtex {

namespace {

// The clock's time is read only every so many polls while waiting for
// an edge, to keep the poll loop down to the port read itself.
constexpr unsigned POLLS_PER_TIME_CHECK = 64;

// The first edges give a rough period, enough to sleep by.
constexpr int ROUGH_EDGES = 8;
// Polling starts this long before the edge is due (a quarter of the
// period, at least 3 ms): a raised thread on a virtual machine was seen to
// wake from its sleep up to 2.1 ms late, once in some thousand edges.
constexpr std::int64_t MIN_WAKE_MARGIN_NS = 3'000'000;
// A clock this slow (about 285 Hz and below) is followed by sleeping
// through part of each period; a faster one by polling only, at normal
// priority.
constexpr std::int64_t SLEEP_FROM_PERIOD_NS = MIN_WAKE_MARGIN_NS + 500'000;

struct ClockLost {
    bool afterCancel;
};
struct CancelledBetweenCharacters {};
struct LineDisturbed {
    long character; // counted from 1
};

std::int64_t MedianOf(std::int64_t* first, std::int64_t* last)
{
    std::int64_t* middle = first + (last - first) / 2;
    std::nth_element(first, middle, last);
    return *middle;
}

} // namespace

void PreparePort(port::PortIO& port)
{
    port.OpenDriver();
    const std::uint16_t control = port.GetPortWord(port::CONTROL_PORT);
    // The direction bit cleared (the data lines drive out), and the high
    // byte (0x37B) written as 0, the rest of the control register kept.
    constexpr std::uint16_t KEEP = 0x00FF & ~std::uint16_t{port::DIRECTION_BIT};
    port.SetPortWord(port::CONTROL_PORT, control & KEEP);
}

Transmitter::Transmitter(port::PortIO& port, TimeSource now, SendControl* control)
    : m_port(port)
    , m_now(std::move(now))
    , m_mayWait(!m_now && port.ClockRunsOnItsOwn())
{
    if (!control)
        control = &m_ownControl.emplace();
    m_control = control;
}

void Transmitter::StartTiming()
{
    m_edges = 0;
    m_lastFall = 0;
    m_lastHigh = 0;
    m_period = 0;
    m_roughPeriod = 0;
}

bool Transmitter::EdgeDisturbed(std::int64_t interval, std::int64_t lateness) const
{
    // Well above one period: an edge passed unseen. A write more than half
    // a period after the clock was last seen high may have missed the edge
    // it follows.
    return 2 * interval > 3 * m_period || 2 * lateness > m_period;
}

void Transmitter::CheckEdge(std::int64_t lastHigh, std::int64_t fall, std::int64_t written)
{
    const long edge = m_edges++;
    const std::int64_t interval = edge == 0 ? 0 : fall - m_lastFall;
    const std::int64_t lateness = written - lastHigh;
    m_lastFall = fall;
    if (!m_checkTiming)
        return;
    const long character = m_sent + 1;
    if (m_period > 0) {
        if (EdgeDisturbed(interval, lateness))
            throw LineDisturbed{character};
        return;
    }
    m_intervals[static_cast<std::size_t>(edge)] = interval;
    m_lateness[static_cast<std::size_t>(edge)] = lateness;
    m_characterAt[static_cast<std::size_t>(edge)] = character;
    if (edge == ROUGH_EDGES) {
        std::array<std::int64_t, ROUGH_EDGES> first{};
        std::copy(m_intervals.begin() + 1, m_intervals.begin() + 1 + ROUGH_EDGES, first.begin());
        m_roughPeriod = MedianOf(first.data(), first.data() + first.size());
        // A raised thread that polled a fast clock back to back would be
        // stopped by the kernel's real-time throttling; only one that sleeps
        // through part of each period stays raised.
        if (m_roughPeriod < SLEEP_FROM_PERIOD_NS)
            m_priority.reset();
    }
    if (edge + 1 < LEARNING_EDGES)
        return;
    // The phasing is over: its edges give the period, and are checked
    // against it as the later ones will be.
    std::array<std::int64_t, LEARNING_EDGES - 1> intervals{};
    std::copy(m_intervals.begin() + 1, m_intervals.end(), intervals.begin());
    m_period = std::max<std::int64_t>(1, MedianOf(intervals.data(), intervals.data() + intervals.size()));
    m_roughPeriod = m_period;
    for (std::size_t k = 0; k < LEARNING_EDGES; ++k)
        if (EdgeDisturbed(m_intervals[k], m_lateness[k]))
            throw LineDisturbed{m_characterAt[k]};
}

void Transmitter::SleepTowardsTheNextEdge()
{
    if (!m_mayWait || m_roughPeriod < SLEEP_FROM_PERIOD_NS || Cancelled())
        return;
    const std::int64_t margin = std::max(MIN_WAKE_MARGIN_NS, m_roughPeriod / 4);
    // The next edge is due one period after the latest one; the latest was
    // seen at or after it fell, so waking by this time is never late.
    const std::int64_t wake = m_lastFall + m_roughPeriod - margin;
    if (wake <= Now())
        return;
    timespec at{};
    at.tv_sec = static_cast<time_t>(wake / 1'000'000'000);
    at.tv_nsec = static_cast<long>(wake % 1'000'000'000);
    // The port's clock and CLOCK_MONOTONIC are the same time on Linux.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

void Transmitter::WaitClockEdge()
{
    const auto start = m_now ? m_now() : m_port.Now();
    unsigned polls = 0;
    auto checkTime = [&] {
        if (++polls % POLLS_PER_TIME_CHECK != 0)
            return;
        const auto silent = (m_now ? m_now() : m_port.Now()) - start;
        if (silent >= CLOCK_TIMEOUT)
            throw ClockLost{false};
        if (Cancelled() && silent >= CANCEL_GRACE)
            throw ClockLost{true};
    };
    while (!(m_port.GetPortWord(port::STATUS_PORT) & port::CLOCK_BIT))
        checkTime();
    // The time of each high read bounds when the clock fell.
    m_lastHigh = Now();
    while (m_port.GetPortWord(port::STATUS_PORT) & port::CLOCK_BIT) {
        m_lastHigh = Now();
        checkTime();
    }
}

void Transmitter::SendCharacter()
{
    for (std::uint8_t mask = 0x40; mask != 0; mask >>= 1) {
        // Worked out before the wait, so that the write follows the edge at once.
        const std::uint16_t level = (CurrentChar & mask) ? port::D0_HIGH : port::D0_LOW;
        SleepTowardsTheNextEdge();
        WaitClockEdge();
        const std::int64_t fall = Now();
        m_port.SetPortWord(port::DATA_PORT, level);
        CheckEdge(m_lastHigh, fall, Now());
    }
    m_control->SetSent(++m_sent);
}

void Transmitter::CheckCancelBetweenCharacters()
{
    if (Cancelled())
        throw CancelledBetweenCharacters{};
}

void Transmitter::SendNext()
{
    CheckCancelBetweenCharacters();
    CurrentChar = m_emission[m_next++];
    SendCharacter();
}

void Transmitter::SendPhasing()
{
    for (int i = 0; i < 2 * PHASING_PAIRS; ++i)
        SendNext();
}

void Transmitter::TransmitMessage()
{
    SendPhasing();
    // The stream, then CLOSING_CODE, which goes out even after a cancel
    // asked during the last stream character.
    while (m_next + 1 < m_emission.size())
        SendNext();
    CurrentChar = m_emission[m_next++];
    SendCharacter();
}

TransmissionResult Transmitter::Send(const Emission& emission)
{
    TransmissionResult result;
    // Built before the clock is followed: nothing is allocated after.
    m_emission = emission.characters;
    m_next = 0;
    result.total = emission.Total();
    m_sent = 0;
    m_control->SetSent(0);
    StartTiming();
    m_checkTiming = true;
    // The usual end of an emission, whatever stopped it; the line is no
    // longer watched, and a clock that has gone leaves it unsent.
    auto sendClosing = [&]() -> bool {
        m_checkTiming = false;
        try {
            CurrentChar = CLOSING_CODE;
            SendCharacter();
            return true;
        } catch (const ClockLost&) {
            return false;
        }
    };
    auto disturbed = [&](long character) {
        result.outcome = Outcome::LineDisturbed;
        result.disturbedAt = character;
        result.reason = DisturbedLine(emission, character,
                                      "Le programme a lu l'horloge du modulateur trop tard pour être sûr de ne "
                                      "manquer aucun bit : le modulateur a pu émettre un bit deux fois, et les "
                                      "navires imprimeraient un texte faux.");
    };
    try {
        try {
            m_port.SendStarts();
            if (m_mayWait) {
                TouchStack();
                // Raised from the first edge: the period is learned from
                // the phasing, and a stop there counts as much as later.
                m_priority.emplace();
            }
            try {
                SendPhasing();
                TransmitMessage();
                // A modulator that sees the line may know of an edge the
                // sender could not tell it missed.
                if (const long bit = m_port.FirstMissedBit(); bit >= 0)
                    disturbed(bit / BITS_PER_CHARACTER + 1);
            } catch (const CancelledBetweenCharacters&) {
                result.outcome = Outcome::Cancelled;
                if (m_sent == 0) {
                    // Nothing went out: not even the closing character.
                    result.reason = CancelledBeforeStart(emission).reason;
                } else {
                    sendClosing();
                    result.reason = CancelledAfter(emission, m_sent);
                }
            } catch (const LineDisturbed& d) {
                sendClosing();
                disturbed(d.character);
            }
        } catch (const ClockLost& lost) {
            if (lost.afterCancel) {
                result.outcome = Outcome::Cancelled;
                result.reason = "Émission annulée après " + HowFar(emission, m_sent) +
                                ". L'horloge du modulateur ne battait plus : le caractère de fin n'a pas été envoyé.";
            } else {
                result.outcome = Outcome::ClockLost;
                result.reason = Interrupted(emission, m_sent,
                                            "L'horloge du modulateur (ligne Busy, broche 11 du port parallèle) n'a "
                                            "pas changé d'état pendant 2 secondes. Vérifiez que le modulateur est sous "
                                            "tension, que le câble est branché et que son horloge est en marche.");
            }
        }
    } catch (const port::PortError& e) {
        result.outcome = Outcome::OutputFailed;
        result.reason = Interrupted(emission, m_sent, e.what());
    } catch (const std::exception& e) {
        result.outcome = Outcome::OutputFailed;
        result.reason = Interrupted(emission, m_sent, std::string("Erreur inattendue du port : ") + e.what());
    } catch (...) {
        result.outcome = Outcome::OutputFailed;
        result.reason = Interrupted(emission, m_sent, "Erreur inattendue du port.");
    }
    m_priority.reset();
    result.charactersSent = m_sent;
    return result;
}

} // namespace navtex
