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

// A message in force as the broadcaster sees it.
struct Message {
    std::int64_t id = 0;
    Identity identity;
    Priority priority = Priority::Routine;
    std::string text;         // accepted, '\n' between lines
    std::int64_t inForceFrom = 0;
    std::optional<std::int64_t> until;       // end of validity
    std::optional<std::int64_t> cancelledAt;
    bool immediateDone = false; // VITAL and IMPORTANT: the broadcast at once went out
    long broadcasts = 0;        // sends that went out whole
    std::optional<std::int64_t> lastBroadcast;
    double seconds = 0; // its emission on the air
    // In force at the slot before, it did not go out in it for lack of
    // room: it goes first among its priority, so that it never waits for ever.
    bool waited = false;

    bool InForce(std::int64_t t) const;
    // VITAL or IMPORTANT, in force, still to go out at once.
    bool WantsImmediate(std::int64_t t) const;
};

// How a slot's messages go: in order VITAL, IMPORTANT, ROUTINE, then by
// number, one that waited at the slot before going first among its
// priority; each starts when the one before ends, and one that would end
// past the slot (less the margin) is not started and waits for the next.
struct SlotPlan {
    struct Planned {
        std::int64_t id;
        double start; // Unix time
        double end;
    };
    std::vector<Planned> send;
    std::vector<std::int64_t> deferred;
};
SlotPlan PlanSlot(const Slot& slot, double from, const std::vector<Message>& messages);

// When a message goes next, from `now`: at once if it waits for its
// broadcast at once, else the next slot it is in force at; nothing when it
// will not go again.
std::optional<std::int64_t> NextBroadcast(const Message& message, const SlotTable& table, std::int64_t now);

// "2026-12-16T10:17Z", "2026-12-16T10:17:30Z", "2026-12-16 10:17" (UTC).
std::optional<std::int64_t> ParseUtc(std::string_view text);
// "10:17", UTC.
std::string HourMinute(std::int64_t t);

} // namespace navtex::station
