// SPDX-License-Identifier: GPL-3.0-or-later
// What the broadcaster does next: one pure function of what it knows (the
// time, the station's slots, the messages in force with what became of
// their sends, what its monitor hears on the frequency) to one action:
// send this message now, or wait until then. The broadcaster carries the
// actions out; `list`, `add` and the window's strip run the same function
// forward on a simulated clock (Forecast), so that what they show is what
// the broadcaster will do.
//
// The rules of the air it keeps:
// - In the station's own slot, the messages go VITAL, IMPORTANT, ROUTINE;
//   a VITAL or IMPORTANT one that came meanwhile goes before the ROUTINE
//   ones still to come; one cut by a stop goes first when the broadcaster is
//   back inside the slot. Among a priority, each takes its turn: the one
//   served longest ago goes first, so that when a slot cannot carry them
//   all, those left out go first next time; then by number. A message is
//   started only if it ends before the slot does, less a margin; a shorter
//   one after it may still fit.
// - Outside its slots, a VITAL or IMPORTANT message goes at once, but never
//   runs into the next 10-minute slot of the published table, which is
//   another station's. When it cannot end before it, it waits for that
//   slot to pass: without a monitor, to its end; with one, until that
//   station has been heard and has finished, or the slot's end if it stays
//   silent. With a monitor the station keys only once the frequency is
//   clear: no NAVTEX signal heard for CLEAR_SECONDS, and the one heard
//   last ended (its NNNN, or its signal gone).
// - A VITAL or IMPORTANT message that did not go out as sent (heard wrong,
//   or a failed output) is sent again at once, up to MOST_FAILURES_AT_ONCE
//   times in a row; a ROUTINE one goes first among its priority at the next
//   slot. An IMPORTANT message whose transmitter another sender of the
//   station holds goes at the next slot instead.
#pragma once

#include "Schedule.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace navtex::station {

// The published slots are 10 minutes each, one letter after the other:
// every such period may be another station's.
inline constexpr std::int64_t PERIOD_SECONDS = 10 * MINUTE;
// The frequency is clear once no NAVTEX signal has been heard this long,
// and not before this long into another station's period: a station
// that starts its slot is heard within it (its phasing lasts 10 s).
inline constexpr double CLEAR_SECONDS = 6;
// How often a transmitter another sender holds is looked at again.
inline constexpr double HELD_POLL_SECONDS = 1;

// The frequency as the station's monitor hears it.
struct Air {
    // The station listens to the frequency before a broadcast at once.
    bool monitored = false;
    // Listening now, since then; nothing when not listening.
    std::optional<double> listeningSince;
    // The last moment a NAVTEX signal was heard.
    std::optional<double> lastHeard;
    // A signal is being heard whose end (NNNN, or the signal gone) is not
    // heard yet.
    bool messageOpen = false;
};

struct PlanInput {
    double now = 0; // Unix time
    SlotTable table; // the station's slots
    // The station's messages; those not in force now are passed over.
    std::vector<Message> messages;
    Air air;
    // Another sender of the station (the window, navtex-send) holds the
    // transmitter now.
    bool transmitterHeld = false;
};

struct Action {
    enum class Kind {
        Send,  // `message`, now
        Wait,  // until `until`, then ask again (sooner when something changes)
        GiveUp // `message`'s broadcast at once is given up: it goes at its next slot
    };
    Kind kind = Kind::Wait;
    std::int64_t message = 0;
    bool atOnce = false;      // Send: its broadcast at once, not its slot's
    std::optional<Slot> slot; // Send: the station's slot it goes in
    double until = 0;         // Wait
    bool listen = false;      // Wait: listen to the frequency meanwhile
    // Wait and GiveUp: why, in French, for the journal.
    std::string why;
    // Wait at the end of what the slot could carry: the messages in force
    // it could not carry (they wait for the next slot).
    std::vector<std::int64_t> left;
};

Action NextAction(const PlanInput& input);

// One broadcast to come.
struct Planned {
    std::int64_t message = 0;
    double start = 0;
    double end = 0;
    bool atOnce = false;
    std::optional<Slot> slot;
};

// The broadcasts from input.now until `until`, every send taken to go out
// whole and heard as sent, the frequency clear and the transmitter free.
// With `untilEachOnce`, it stops earlier, once every message in force has
// a broadcast planned.
std::vector<Planned> Forecast(PlanInput input, double until, bool untilEachOnce = false);

// When each message in force goes next, by the forecast; a message absent
// from the map goes no more (cancelled or expired before its turn) within
// a week.
std::map<std::int64_t, double> NextBroadcasts(const PlanInput& input);

// What the slots carry when they cannot carry every message in force:
// « 41 messages sur 100 par créneau ; chacun part un créneau sur trois »,
// taken from the forecast's first slot that left some out; empty when
// every slot of the next day carries all.
std::string SlotLoad(const PlanInput& input);

// The letter (A to X) whose published slot holds `t`.
char PublishedLetterAt(double t);

} // namespace navtex::station
