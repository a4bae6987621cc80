// SPDX-License-Identifier: GPL-3.0-or-later
#include "Schedule.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <tuple>

namespace navtex::station {

namespace {

constexpr int MINUTES_A_DAY = 24 * 60;
constexpr int SLOT_MINUTES = 10;
// The published table: a station's slot every 4 hours.
constexpr int EVERY_MINUTES = 4 * 60;

std::int64_t DayStart(std::int64_t t)
{
    return t - ((t % DAY) + DAY) % DAY;
}

std::string TwoDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string Clock(int minutes)
{
    minutes %= MINUTES_A_DAY;
    return TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
}

} // namespace

std::string PriorityName(Priority priority)
{
    switch (priority) {
    case Priority::Vital:
        return "VITAL";
    case Priority::Important:
        return "IMPORTANT";
    case Priority::Routine:
        break;
    }
    return "ROUTINE";
}

std::string PriorityKey(Priority priority)
{
    std::string key = PriorityName(priority);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

std::optional<Priority> ParsePriority(std::string_view text)
{
    for (Priority p : {Priority::Vital, Priority::Important, Priority::Routine})
        if (text == PriorityKey(p) || text == PriorityName(p))
            return p;
    return std::nullopt;
}

std::optional<SlotTable> SlotTable::ForStation(char b1)
{
    if (b1 < 'A' || b1 > 'X')
        return std::nullopt;
    SlotTable table;
    for (int start = (b1 - 'A') * SLOT_MINUTES; start < MINUTES_A_DAY; start += EVERY_MINUTES)
        table.m_starts.push_back(start);
    return table;
}

std::optional<SlotTable> SlotTable::Parse(std::string_view text, std::string* refusal)
{
    SlotTable table;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string_view item = text.substr(at, comma - at);
        int hours = -1, minutes = -1;
        char tail = 0;
        const std::string copy(item);
        if (std::sscanf(copy.c_str(), "%2d:%2d%c", &hours, &minutes, &tail) != 2 || item.size() != 5 || hours > 23 ||
            minutes > 59 || hours < 0 || minutes < 0) {
            *refusal = "créneau « " + copy + " » illisible : donnez des heures de début HH:MM (UTC) séparées par des "
                       "virgules, par exemple 00:10,04:10,08:10,12:10,16:10,20:10.";
            return std::nullopt;
        }
        table.m_starts.push_back(hours * 60 + minutes);
        at = comma + 1;
    }
    std::sort(table.m_starts.begin(), table.m_starts.end());
    for (std::size_t i = 0; i < table.m_starts.size(); ++i) {
        const int next = i + 1 < table.m_starts.size() ? table.m_starts[i + 1] : table.m_starts[0] + MINUTES_A_DAY;
        if (next - table.m_starts[i] < SLOT_MINUTES) {
            *refusal = "les créneaux de " + Clock(table.m_starts[i]) + " et de " + Clock(next) +
                       " se chevauchent : chacun dure 10 minutes.";
            return std::nullopt;
        }
    }
    return table;
}

std::vector<Slot> SlotTable::OnDayOf(std::int64_t t) const
{
    const std::int64_t day = DayStart(t);
    std::vector<Slot> slots;
    for (int start : m_starts)
        slots.push_back({day + start * MINUTE, day + start * MINUTE + SLOT_SECONDS});
    return slots;
}

std::optional<Slot> SlotTable::Containing(std::int64_t t) const
{
    // A slot that starts just before midnight ends the next day.
    for (std::int64_t day : {DayStart(t) - DAY, DayStart(t)})
        for (const Slot& slot : OnDayOf(day))
            if (slot.start <= t && t < slot.end)
                return slot;
    return std::nullopt;
}

Slot SlotTable::NextFrom(std::int64_t t) const
{
    for (std::int64_t day = DayStart(t);; day += DAY)
        for (const Slot& slot : OnDayOf(day))
            if (slot.start >= t)
                return slot;
}

Slot SlotTable::PreviousBefore(std::int64_t t) const
{
    for (std::int64_t day = DayStart(t);; day -= DAY) {
        const std::vector<Slot> slots = OnDayOf(day);
        for (auto it = slots.rbegin(); it != slots.rend(); ++it)
            if (it->start < t)
                return *it;
    }
}

std::string SlotTable::Lines() const
{
    std::string lines;
    for (int start : m_starts)
        lines += Clock(start) + "-" + Clock(start + SLOT_MINUTES) + "\n";
    return lines;
}

std::string SlotTable::Text() const
{
    std::string text;
    for (int start : m_starts)
        text += (text.empty() ? "" : ",") + Clock(start);
    return text;
}

bool Message::InForce(std::int64_t t) const
{
    return t >= inForceFrom && (!cancelledAt || t < *cancelledAt) && (!until || t < *until);
}

bool Message::InForceOrToCome(std::int64_t t) const
{
    return InForce(t) || (inForceFrom > t && InForce(inForceFrom));
}

bool Message::DueAtOnce(double t) const
{
    return priority != Priority::Routine && atOnceDue && *atOnceDue <= t &&
           InForce(static_cast<std::int64_t>(std::floor(t)));
}

void RecordAttempt(Message& m, const Attempt& a)
{
    m.lastAttempt = a;
    if (a.result == SendResult::Whole || a.result == SendResult::HeardWrong)
        ++m.broadcasts;
    if (a.result == SendResult::Whole) {
        m.lastBroadcast = static_cast<std::int64_t>(std::floor(a.start));
        m.failuresInARow = 0;
        m.atOnceDue.reset();
        return;
    }
    // A ROUTINE message that did not go out as sent waits for its next
    // slot, where its turn comes first, having not been served.
    if (m.priority == Priority::Routine)
        return;
    switch (a.result) {
    case SendResult::Cut:
        m.atOnceDue = a.end;
        return;
    case SendResult::HeardWrong:
    case SendResult::Failed:
        ++m.failuresInARow;
        if (m.failuresInARow >= MOST_FAILURES_AT_ONCE)
            m.atOnceDue.reset();
        else
            m.atOnceDue = a.end + (a.result == SendResult::Failed ? RETRY_SECONDS : 0);
        return;
    case SendResult::Whole:
        break;
    }
}

void GiveUpAtOnce(Message& m)
{
    m.atOnceDue.reset();
}

std::optional<std::int64_t> ParseUtc(std::string_view text)
{
    std::string s(text);
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z'))
        s.pop_back();
    std::tm tm{};
    int seconds = 0;
    char separator = 0;
    int used = 0;
    const int read = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                 &separator, &tm.tm_hour, &tm.tm_min, &used);
    if (read != 6 || (separator != 'T' && separator != ' '))
        return std::nullopt;
    if (static_cast<std::size_t>(used) < s.size()) {
        int more = 0;
        if (std::sscanf(s.c_str() + used, ":%2d%n", &seconds, &more) != 1 || static_cast<std::size_t>(used + more) != s.size())
            return std::nullopt;
    }
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        seconds > 59 || tm.tm_year < 1970)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_sec = seconds;
    const int day = tm.tm_mday;
    // timegm moves a day the month does not have into the next month: refused.
    const std::time_t t = timegm(&tm);
    if (tm.tm_mday != day)
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::string HourMinute(std::int64_t t)
{
    const std::int64_t minutes = (((t % DAY) + DAY) % DAY) / MINUTE;
    return Clock(static_cast<int>(minutes));
}

} // namespace navtex::station
