// SPDX-License-Identifier: GPL-3.0-or-later
// When a coast station broadcasts: its time slots, the priority of each
// message, and the order in which a slot's messages go. Pure functions of
// the time, the slot table and the messages in force, so that a day can be
// planned, shown and tested without waiting for it; the broadcaster is a
// thin loop around them.
//
// B1 (A to X) fixes a transmitter's slots: 10 minutes every 4 hours, A at
// 00:00, B at 00:10 … X at 03:50 UTC, and each again 4, 8, 12, 16 and 20
// hours later. Some national services use fewer slots: the table can be set.
#pragma once

#include "Identity.h"
#include "Service.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace navtex::station {

inline constexpr std::int64_t MINUTE = 60;
inline constexpr std::int64_t HOUR = 3600;
inline constexpr std::int64_t DAY = 86400;
inline constexpr std::int64_t SLOT_SECONDS = 10 * MINUTE;
// Kept free at the end of every broadcast planned in a slot: the sound
// card's lead and tail, the PTT, a clock a little off.
inline constexpr double SLOT_MARGIN_SECONDS = 2;

// Chosen at the terminal, never sent in the message.
enum class Priority { Vital, Important, Routine };

// « VITAL », « IMPORTANT », « ROUTINE ».
std::string PriorityName(Priority priority);
// vital, important, routine (the journal's and the command line's words).
std::string PriorityKey(Priority priority);
std::optional<Priority> ParsePriority(std::string_view text);

struct Slot {
    std::int64_t start = 0; // Unix time, UTC
    std::int64_t end = 0;
    bool operator==(const Slot&) const = default;
};

class SlotTable {
public:
    // The published table for transmitter `b1` (A to X): six slots a day.
    static std::optional<SlotTable> ForStation(char b1);
    // « 00:00,04:00,… », each a 10-minute slot; refusal in French.
    static std::optional<SlotTable> Parse(std::string_view text, std::string* refusal);

    // Minutes after midnight UTC at which each slot starts, in order.
    const std::vector<int>& Starts() const { return m_starts; }
    std::vector<Slot> OnDayOf(std::int64_t t) const;
    // The slot `t` falls in, if any.
    std::optional<Slot> Containing(std::int64_t t) const;
    // The first slot that starts at `t` or after.
    Slot NextFrom(std::int64_t t) const;
    // The last slot that starts before `t`.
    Slot PreviousBefore(std::int64_t t) const;
    // One slot a line, « HH:MM-HH:MM ».
    std::string Lines() const;
    // « 00:10,04:10,… », as Parse reads it.
    std::string Text() const;

private:
    std::vector<int> m_starts;
};

// How a send of a message in force ended, as the plan weighs it.
enum class SendResult {
    Whole,      // went out whole, heard as sent (or not listened to)
    HeardWrong, // went out whole, but the station's receiver did not hear it as sent
    Cut,        // stopped before its end by the broadcaster's own stop, or its program died
    Failed,     // the output failed, or the line was disturbed
};

// One send of a message in force.
struct Attempt {
    double start = 0; // Unix time
    double end = 0;
    SendResult result = SendResult::Whole;
    bool atOnce = false; // its broadcast at once, not a slot's
};

// A message in force as the broadcaster sees it.
struct Message {
    std::int64_t id = 0;
    Identity identity;
    Priority priority = Priority::Routine;
    std::string text;         // accepted, '\n' between lines
    std::int64_t inForceFrom = 0;
    std::optional<std::int64_t> until;       // end of validity
    std::optional<std::int64_t> cancelledAt;
    double seconds = 0; // its emission on the air, phasing included
    Frequency frequency = Frequency::F518; // the service it goes out on
    // The message it is another language's version of: they are cancelled
    // and expire together.
    std::optional<std::int64_t> versionOf{};
    std::string series{}; // its warning's series and number, « NAVAREA II 123/26 »
    // The warnings it cancels when it first goes out, one a line.
    std::string cancels{};
    std::optional<std::int64_t> cancelledBy{}; // the message whose first broadcast cancelled it
    bool bulletin = false; // the bulletin of warnings in force

    // What became of its sends. A broadcast at once is due from
    // `atOnceDue` (VITAL and IMPORTANT, from their coming into force, and
    // again after a send of them that did not go out as sent); nothing
    // when none is.
    std::optional<double> atOnceDue;
    // Sends of a VITAL or IMPORTANT message in a row that did not go out
    // as sent, since the last one that did.
    int failuresInARow = 0;
    long broadcasts = 0; // sends that went out whole
    // The start of its latest send that went out whole and was heard as
    // sent: its turn among the messages a slot cannot all carry.
    std::optional<std::int64_t> lastBroadcast;
    std::optional<Attempt> lastAttempt; // its latest send, whatever came of it

    bool InForce(std::int64_t t) const;
    // In force at `t`, or to come into force later (and not cancelled or
    // expired by then): what the list and the window show.
    bool InForceOrToCome(std::int64_t t) const;
    // VITAL or IMPORTANT, in force at `t`, its broadcast at once due by then.
    bool DueAtOnce(double t) const;
};

// Whether a broadcast of `seconds` started at `start` ends by `end`, less
// the margin kept for the transmitter: the one test of fit, for a slot and
// for a broadcast at once.
inline bool FitsBefore(double start, double seconds, double end)
{
    return start + seconds + SLOT_MARGIN_SECONDS <= end;
}

// What a send does to what the plan knows of its message; the broadcaster's
// store and the forecast both apply it.
void RecordAttempt(Message& message, const Attempt& attempt);
// A broadcast at once given up: the message goes at its next slot.
void GiveUpAtOnce(Message& message);

// A send that did not go out as sent is tried again this long after it
// ended when the output failed; at once when it was heard wrong or cut.
inline constexpr double RETRY_SECONDS = 30;
// A VITAL or IMPORTANT message that failed this many times in a row is no
// longer sent at once: it goes at its slots.
inline constexpr int MOST_FAILURES_AT_ONCE = 3;

// "2026-12-16T10:17Z", "2026-12-16T10:17:30Z", "2026-12-16 10:17" (UTC).
std::optional<std::int64_t> ParseUtc(std::string_view text);
// "10:17", UTC.
std::string HourMinute(std::int64_t t);

} // namespace navtex::station
