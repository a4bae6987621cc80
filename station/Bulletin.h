// SPDX-License-Identifier: GPL-3.0-or-later
// The station's own series of coastal warnings, numbered 001/YY upwards
// and again from 001 each year, and the bulletin of warnings in force: the
// series numbers in force, in English on 518 kHz and in French on the
// national services, composed each week at a chosen day and slot, or on
// demand, each one replacing the one before.
#pragma once

#include "Journal.h"
#include "MessageStore.h"
#include "Schedule.h"
#include "Service.h"
#include "WarningText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navtex::station {

inline constexpr const char* SERIES_SETTING = "series";
inline constexpr const char* BULLETIN_SETTING = "bulletin";

// The station's series (« CROSS ETEL »); nothing until named.
std::optional<std::string> StationSeries(const Journal& journal);
// Letters, figures and spaces, 2 to 24 characters, not ending in a figure;
// std::invalid_argument (French) otherwise.
void SetStationSeries(Journal& journal, const std::string& name);
// The number its next warning takes in the year of `now`: one more than
// the highest of that year among the warnings put in force, 1 in a new year.
std::optional<SeriesNumber> NextSeriesNumber(const Journal& journal, const MessageStore& store, std::int64_t now);

// A warning being written, as the window and navtex-broadcast see it.
struct WarningDraft {
    std::string text; // accepted ASCII, '\n' between lines
    char subject = 'A';
    Frequency frequency = Frequency::F518;
    std::optional<std::int64_t> versionOf; // the warning it is another language's version of
    std::int64_t now = 0;
};

// What the station says of it, in French, one sentence each: the manual's
// notes (the series line only for subjects that have series), the
// characters ships print otherwise than typed, the number to put on its
// first line (its warning's for a version, else the station's next), the
// warnings it names to cancel that are not in force, and its time on the
// air with its share of a slot. Notes, not refusals.
std::vector<std::string> WarningNotes(const Journal& journal, const MessageStore& store, const WarningDraft& draft);

// The line a list shows of a message: its first, or, for a warning whose
// first line is its series (shown beside), the next line that is not
// blank. `more`: lines follow it.
std::string ShownLine(const Message& m, bool* more = nullptr);

// « 161200 UTC DEC 26 »
std::string DateTimeGroup(std::int64_t t);

// The bulletin's text on service `f`: the series numbers of the warnings in
// force there at `at` (bulletins aside), by series, in lines of at most 32
// characters; in English on 518 kHz, in French on the others.
std::string BulletinText(const std::vector<Message>& messages, std::int64_t at, Frequency f);

// When the weekly bulletin goes: the day (0 Monday … 6 Sunday) and the
// slot of that day (1 for the first).
struct BulletinSchedule {
    int weekday = 0;
    int slot = 1;
};
std::optional<BulletinSchedule> WeeklyBulletin(const Journal& journal);
void SetWeeklyBulletin(Journal& journal, std::optional<BulletinSchedule> schedule);
// « lundi, 1er créneau »
std::string BulletinScheduleText(const BulletinSchedule& schedule);
// Reads « lundi » … « dimanche » (or monday … sunday).
std::optional<int> ParseWeekday(std::string_view text);

// The weekly bulletin's next slot on a service, starting after `t`.
std::optional<Slot> NextBulletinSlot(const SlotTable& table, const BulletinSchedule& schedule, std::int64_t t);

// Composes the bulletin on service `f` from `from`, valid until `until`,
// the previous one on that service cancelled; what was put in force.
PutInForce PutBulletinInForce(Journal& journal, MessageStore& store, Frequency f, std::int64_t from,
                              std::int64_t until);

} // namespace navtex::station
