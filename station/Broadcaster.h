// SPDX-License-Identifier: GPL-3.0-or-later
// The unattended broadcaster: it asks the plan (Plan.h) what to do next,
// with what it knows now (the clock, the messages in force and what became
// of their sends, what its monitor hears), and does it: sends a message,
// listens to the frequency, or waits. It journals every send, every slot
// that could not carry all, every slot it missed while the machine did not
// run it, and what it waits for before a broadcast at once.
//
// What it needs of the world comes in (the clock, the output for each
// broadcast, the listening), so that a whole day runs at full speed for
// tests and planning.
#pragma once

#include "Station.h"
#include "OffAirMonitor.h"
#include "Output.h"
#include "Plan.h"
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
    // The service it broadcasts: its messages, on its slots.
    Frequency frequency = Frequency::F518;
    SlotTable slots;
    // The phasing characters before each message (StationPhasing).
    int phasing = PhasingCharacters(BROADCAST_PHASING_SECONDS);
    // The output of each broadcast: the same transmitter every time, or one
    // file per broadcast named by its start.
    std::function<Output&(const Emission& emission, double start)> outputFor;
    // The off-air check, when the station listens to itself.
    std::optional<audio::MonitorChoice> monitor;
    // The frequency, when the station listens to it before a broadcast at
    // once: `listen` starts or stops listening, `heard` says what was
    // heard. Without them, nothing is heard and the plan knows it.
    std::function<void(bool on)> listen;
    std::function<Air()> heard;
    // Said as the broadcaster goes (French), for the program to print.
    std::function<void(const std::string& line)> say;
    // Whether the station's file takes its records: told when that changes,
    // with why not (French), for a service's status line.
    std::function<void(bool recording, const std::string& why)> recording;
};

class Broadcaster {
public:
    // Its records go to the station's file through `station` (its program
    // « navtex-broadcast »): kept there and written later when the file
    // cannot take them, never in the way of a send.
    Broadcaster(Station& station, BroadcasterSetup setup, BroadcastClock clock);

    // Broadcasts until `until` (Unix time) or until Stop().
    void Run(double until);
    // From any thread: the send under way ends at the end of its character,
    // as "Annuler" does, and Run returns.
    void Stop();
    bool Stopped() const { return m_stop; }

    // Broadcasts ended since the start, for the program's last word.
    long Sends() const { return m_sends; }
    // Records the station's file has not taken yet (Station::Unwritten).
    std::size_t Unwritten() const { return m_station.Unwritten(); }
    // Whether a send is under way (for a watchdog: the loop is then busy).
    bool Sending() const;

private:
    void SendOne(const Message& m, bool atOnce, const std::optional<Slot>& slot);
    void Note(const std::string& kind, const std::string& detail, std::optional<std::int64_t> message = {});
    void Say(const std::string& line) const;
    std::string SlotText(const Slot& slot) const;
    double Now() const { return m_clock.now(); }
    std::int64_t Second() const;
    void Listen(bool on);
    // Slots that went by between `from` and `to` without the loop turning
    // in them (the machine suspended): journaled as missed.
    void NoteMissed(double from, double to);
    void NoteLeft(const Slot& slot, const std::vector<std::int64_t>& left, const std::vector<Message>& messages);
    // The messages as the plan must see them: the file's, with what this
    // run did to them that the file has not taken yet.
    std::vector<Message> Messages();
    // Writes what the file did not take; says when that starts and ends.
    void KeepRecording();

    Station& m_station;
    // What this run's sends and decisions did to each message, as long as
    // the file has not taken it.
    std::map<std::int64_t, Message> m_known;
    bool m_recording = true;
    BroadcasterSetup m_setup;
    BroadcastClock m_clock;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex; // m_control
    std::shared_ptr<SendControl> m_control;
    std::atomic<long> m_sends{0};
    bool m_listening = false;
    // Another sender held the transmitter: until then, and who (French).
    double m_heldUntil = 0;
    std::string m_holder;
    std::optional<std::int64_t> m_leftNoted; // the slot whose left messages were journaled
    std::optional<std::int64_t> m_servedIn;  // the latest slot the loop turned in
    std::string m_waitingFor;                // what the latest wait was for
};

// Whether the system says its clock is synchronised (NTP): a broadcaster
// on a clock that is not may miss its slots, or run into another's.
bool SystemClockSynchronised();

} // namespace navtex::station
