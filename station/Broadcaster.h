// The unattended broadcaster: at each of the station's slots it sends what
// is in force, VITAL first, then IMPORTANT, then ROUTINE, then by number,
// and never starts what would run past the slot's end; it sends a VITAL
// message at once (after listening for another station on the frequency,
// when it has a monitor), an IMPORTANT one at once when the transmitter is
// free, else at the next slot. It never catches up a slot it was not
// running for, and says so in the journal.
//
// The loop is thin around the schedule's pure functions; what it needs of
// the world comes in (the clock, the output for each broadcast, the
// listening), so that a whole day runs at full speed for tests and planning.
#pragma once

#include "Journal.h"
#include "MessageStore.h"
#include "OffAirMonitor.h"
#include "Output.h"
#include "Schedule.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace navtex::station {

// The broadcaster's time, in Unix seconds with their fraction.
struct BroadcastClock {
    std::function<double()> now;
    // Waits until `t`, or less when woken (a stop, a change in the store
    // seen by polling). A simulated clock just moves there.
    std::function<void(double t)> waitUntil;
    // After a send of `seconds` on the air: a simulated clock moves on by
    // them; a real one has already.
    std::function<void(double seconds)> sent;
    // How often a real broadcaster looks at the store for new messages;
    // a simulated one only wakes when something is due.
    double pollSeconds = 1;
};

struct BroadcasterSetup {
    std::string program = "navtex-broadcast";
    SlotTable slots;
    // The output of each broadcast: the same transmitter every time, or one
    // file per broadcast named by its start.
    std::function<Output&(const Emission& emission, double start)> outputFor;
    // The off-air check, when the station listens to itself.
    std::optional<audio::MonitorChoice> monitor;
    // Whether another station's NAVTEX signal is heard on the frequency
    // while listening for `seconds`; without a monitor, never.
    std::function<bool(double seconds)> frequencyBusy;
    // How long a VITAL message waits for the frequency to clear.
    double vitalWaitLimit = 180;
    // Said as the broadcaster goes (French), for the program to print.
    std::function<void(const std::string& line)> say;
};

class Broadcaster {
public:
    Broadcaster(Journal& journal, MessageStore& store, BroadcasterSetup setup, BroadcastClock clock);

    // Broadcasts until `until` (Unix time) or until Stop().
    void Run(double until);
    // From any thread: the send under way ends at the end of its character,
    // as "Annuler" does, and Run returns.
    void Stop();
    bool Stopped() const { return m_stop; }

    // Broadcasts ended since the start, for the program's last word.
    long Sends() const { return m_sends; }
    // Whether a send is under way (for a watchdog: the loop is then busy).
    bool Sending() const;

private:
    // Sends `m` now; a slot bounds the wait for a busy transmitter.
    void SendOne(const Message& m, bool immediate, const std::optional<Slot>& slot);
    void SendImmediate(const std::vector<Message>& inForce);
    void ServeSlot(const Slot& slot);
    void Note(const std::string& kind, const std::string& detail, std::optional<std::int64_t> message = {});
    void Say(const std::string& line) const;
    std::string SlotText(const Slot& slot) const;
    double Now() const { return m_clock.now(); }
    std::int64_t Second() const;
    // The next moment something is due after `t`.
    double NextWake(double t, double until);
    // Whether the output's lock is free now.
    bool TransmitterFree(const Emission& emission);
    // VITAL or IMPORTANT, to go at once now: not waiting to try again.
    bool DueAtOnce(const Message& m, double t) const;

    Journal& m_journal;
    MessageStore& m_store;
    BroadcasterSetup m_setup;
    BroadcastClock m_clock;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex; // m_control
    std::shared_ptr<SendControl> m_control;
    std::optional<std::int64_t> m_served; // the start of the slot served last
    std::map<std::int64_t, double> m_retryAt; // a broadcast at once that failed, tried again then
    std::atomic<long> m_sends{0};
};

// Whether the system says its clock is synchronised (NTP): a broadcaster
// on a clock that is not may miss its slots, or run into another's.
bool SystemClockSynchronised();

} // namespace navtex::station
