// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bulletin.h"

#include "Emission.h"
#include "FrenchNumber.h"
#include "StationSettings.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>

namespace navtex::station {

namespace {

constexpr std::size_t LINE = 32;

std::tm Utc(std::int64_t t)
{
    const auto time = static_cast<std::time_t>(t);
    std::tm utc{};
    gmtime_r(&time, &utc);
    return utc;
}

constexpr const char* WEEKDAYS[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
constexpr const char* WEEKDAYS_EN[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

std::string NumberText(int number, int year)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d/%02d", number, year % 100);
    return text;
}

} // namespace

std::optional<std::string> StationSeries(const Journal& journal)
{
    return journal.Setting(SERIES_SETTING);
}

void SetStationSeries(Journal& journal, const std::string& name)
{
    std::string clean;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != ' ')
            throw std::invalid_argument("nom de série « " + name +
                                        " » refusé : des lettres, des chiffres et des espaces, par exemple CROSS ETEL.");
        if (c == ' ' && (clean.empty() || clean.back() == ' '))
            continue;
        clean += static_cast<char>(std::toupper(u));
    }
    while (!clean.empty() && clean.back() == ' ')
        clean.pop_back();
    // It goes on the air on the first line of each warning.
    if (clean.find("NNNN") != std::string::npos || clean.find("ZCZC") != std::string::npos)
        throw std::invalid_argument("nom de série « " + name +
                                    " » refusé : NNNN et ZCZC encadrent un message sur les récepteurs, qui le "
                                    "couperaient là.");
    if (clean.size() < 2 || clean.size() > 24 || std::isdigit(static_cast<unsigned char>(clean.back())))
        throw std::invalid_argument("nom de série « " + name +
                                    " » refusé : de 2 à 24 caractères, sans chiffre à la fin (le numéro suit), par "
                                    "exemple CROSS ETEL.");
    journal.SetSetting(SERIES_SETTING, clean);
}

std::optional<SeriesNumber> NextSeriesNumber(const Journal& journal, const MessageStore& store, std::int64_t now)
{
    const auto series = StationSeries(journal);
    if (!series)
        return std::nullopt;
    const int year = (Utc(now).tm_year + 1900) % 100;
    int highest = 0;
    for (const Message& m : store.All())
        if (const auto s = ParseSeriesNumber(m.series); s && s->series == *series && s->year == year)
            highest = std::max(highest, s->number);
    SeriesNumber next;
    next.series = *series;
    next.number = highest + 1;
    next.year = year;
    return next;
}

std::vector<std::string> WarningNotes(const Journal& journal, const MessageStore& store, const WarningDraft& draft)
{
    std::vector<std::string> notes;
    const bool series = SubjectHasSeries(draft.subject);
    const WarningReview review = ReviewWarning(draft.text, series);
    for (const WarningNote& note : review.notes)
        notes.push_back(note.text + ".");
    if (const std::string otherwise = HowShipsPrint(draft.text).FrenchNote(); !otherwise.empty())
        notes.push_back(otherwise + ".");
    std::optional<Message> original;
    if (draft.versionOf)
        original = store.Find(*draft.versionOf);
    if (series && !review.series) {
        if (original && !original->series.empty())
            notes.push_back("Version de " + original->identity.Text() + " : son numéro, " + original->series +
                            ", va en première ligne.");
        else if (!original)
            if (const auto next = NextSeriesNumber(journal, store, draft.now))
                notes.push_back("Le prochain numéro de la série de la station est " + next->Text() +
                                " : il va en première ligne.");
    }
    if (original && review.series && !original->series.empty() && review.series->Text() != original->series)
        notes.push_back("Version de " + original->identity.Text() + ", qui porte le numéro " + original->series +
                        " : elle sera refusée sous un autre.");
    const std::vector<Message> inForce = store.InForceOrToCome(draft.now);
    for (const SeriesNumber& c : review.cancels) {
        if (review.series && c == *review.series)
            continue;
        const bool known = std::any_of(inForce.begin(), inForce.end(),
                                       [&](const Message& m) { return !m.bulletin && m.series == c.Text(); });
        if (!known)
            notes.push_back(c.Text() + " n'est pas en vigueur à la station : son annulation ne changera rien ici.");
    }
    try {
        const Identity identity{StationLetter(journal, draft.frequency).value_or('A'), draft.subject, 1};
        const double seconds =
            MakeEmission(identity, draft.text, StationPhasing(journal, draft.frequency)).Seconds();
        notes.push_back("Sur l'air : " + FrenchNumber(std::round(seconds * 10) / 10) + " s, phasage compris, soit " +
                        FrenchNumber(std::round(seconds / static_cast<double>(SLOT_SECONDS) * 100)) +
                        " % d'un créneau de 10 minutes" +
                        (seconds + SLOT_MARGIN_SECONDS > static_cast<double>(SLOT_SECONDS)
                             ? " : il n'y tient pas, et sera refusé."
                             : "."));
    } catch (const std::exception&) {
        // A text that does not encode is refused with its reason when put in force.
    }
    return notes;
}

std::string ShownLine(const Message& m, bool* more)
{
    std::size_t from = 0;
    const std::size_t firstEnd = m.text.find('\n');
    if (!m.series.empty() && firstEnd != std::string::npos && ParseSeriesNumber(m.text.substr(0, firstEnd))) {
        from = firstEnd + 1;
        while (from < m.text.size() && m.text[from] == '\n')
            ++from;
    }
    const std::size_t end = m.text.find('\n', from);
    if (more)
        *more = end != std::string::npos;
    return m.text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string DateTimeGroup(std::int64_t t)
{
    static constexpr const char* MONTHS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::tm utc = Utc(t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d UTC %s %02d", utc.tm_mday, utc.tm_hour, utc.tm_min,
                  MONTHS[utc.tm_mon], (utc.tm_year + 1900) % 100);
    return text;
}

std::string BulletinText(const std::vector<Message>& messages, std::int64_t at, Frequency f)
{
    const bool english = InEnglish(f);
    // What listeners on this frequency can print.
    std::map<std::string, std::set<std::pair<int, int>>> bySeries;
    for (const Message& m : messages) {
        if (m.bulletin || m.frequency != f || !m.InForce(at))
            continue;
        if (const auto s = ParseSeriesNumber(m.series))
            bySeries[s->series].insert({s->year, s->number});
    }
    std::string text = english ? "NAVTEX WARNINGS IN FORCE\nAT " + DateTimeGroup(at) + ":"
                               : "AVIS NAVTEX EN VIGUEUR\nLE " + DateTimeGroup(at) + ":";
    if (bySeries.empty())
        return text + (english ? "\nNIL" : "\nAUCUN");
    for (const auto& [series, numbers] : bySeries) {
        std::string line = series;
        for (const auto& [year, number] : numbers) {
            const std::string n = NumberText(number, year);
            if (line.size() + 1 + n.size() > LINE) {
                text += "\n" + line;
                line = n;
            } else {
                line += " " + n;
            }
        }
        text += "\n" + line;
    }
    return text;
}

std::optional<BulletinSchedule> WeeklyBulletin(const Journal& journal)
{
    const auto kept = journal.Setting(BULLETIN_SETTING);
    int weekday = 0;
    int slot = 0;
    if (!kept || std::sscanf(kept->c_str(), "%d %d", &weekday, &slot) != 2 || weekday < 0 || weekday > 6 ||
        slot < 1 || slot > 24 * 6)
        return std::nullopt;
    return BulletinSchedule{weekday, slot};
}

void SetWeeklyBulletin(Journal& journal, std::optional<BulletinSchedule> schedule)
{
    if (!schedule) {
        journal.ClearSetting(BULLETIN_SETTING);
        return;
    }
    journal.SetSetting(BULLETIN_SETTING, std::to_string(schedule->weekday) + " " + std::to_string(schedule->slot));
}

std::string BulletinScheduleText(const BulletinSchedule& schedule)
{
    return std::string("le ") + WEEKDAYS[schedule.weekday] + ", " +
           (schedule.slot == 1 ? std::string("1er") : std::to_string(schedule.slot) + "e") + " créneau du jour";
}

std::optional<int> ParseWeekday(std::string_view text)
{
    std::string t;
    for (char c : text)
        t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 7; ++i)
        if (t == WEEKDAYS[i] || t == WEEKDAYS_EN[i])
            return i;
    return std::nullopt;
}

std::optional<Slot> NextBulletinSlot(const SlotTable& table, const BulletinSchedule& schedule, std::int64_t t)
{
    if (static_cast<int>(table.Starts().size()) < schedule.slot)
        return std::nullopt;
    // Day by day, over a week and a day: the chosen day comes in it.
    for (std::int64_t day = t - t % DAY; day <= t + 8 * DAY; day += DAY) {
        const int weekday = (Utc(day).tm_wday + 6) % 7;
        if (weekday != schedule.weekday)
            continue;
        const std::vector<Slot> slots = table.OnDayOf(day);
        if (static_cast<int>(slots.size()) < schedule.slot)
            continue;
        const Slot slot = slots[static_cast<std::size_t>(schedule.slot - 1)];
        if (slot.start > t)
            return slot;
    }
    return std::nullopt;
}

PutInForce PutBulletinInForce(Journal& journal, MessageStore& store, Frequency f, std::int64_t from,
                              std::int64_t until)
{
    const auto letter = StationLetter(journal, f);
    if (!letter)
        throw MessageRefused("la station n'a pas de lettre (B1) sur " + FrequencyName(f) + ".");
    for (const Message& m : store.All())
        if (m.bulletin && m.frequency == f && m.InForceOrToCome(from))
            store.Cancel(m.id, from);
    MessageRequest request;
    request.station = *letter;
    request.subject = 'A';
    request.priority = Priority::Routine;
    request.text = BulletinText(store.All(), from, f);
    request.from = from;
    request.until = until;
    request.frequency = f;
    request.bulletin = true;
    PutInForce put = PutMessageInForce(journal, store, request);
    journal.Note("bulletin", "bulletin des avis en vigueur " + put.identity.Text() + " sur " + FrequencyName(f) +
                                 ", jusqu'au " + FormatTime(until).substr(0, 16) + " UTC",
                 put.id, from);
    return put;
}

} // namespace navtex::station
