// SPDX-License-Identifier: GPL-3.0-or-later
// The broadcaster's plan as tables of cases: the order of a slot, its
// turns when a slot cannot carry everything, a start inside the slot, the
// broadcasts at once against other stations' slots and what the monitor
// hears, and a send that did not go out as sent.
#include "SimulatedDay.h"
#include "Plan.h"
#include "Schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace navtex;
using namespace navtex::station;

namespace {

double At(int hour, int minute, double second = 0)
{
    return static_cast<double>(DAY0 + hour * HOUR + minute * MINUTE) + second;
}

// In force since the evening before; a VITAL or IMPORTANT one has had its
// broadcast at once, and every one went at B's 20:10 slot.
Message Made(std::int64_t id, Priority priority, const char* identity, double seconds)
{
    Message m;
    m.id = id;
    m.priority = priority;
    m.identity = *ParseIdentity(identity);
    m.seconds = seconds;
    m.inForceFrom = DAY0 - 4 * HOUR;
    m.lastBroadcast = DAY0 - 4 * HOUR + 10 * MINUTE;
    return m;
}

// A VITAL or IMPORTANT message that comes into force at `due`.
Message Fresh(std::int64_t id, Priority priority, const char* identity, double seconds, double due)
{
    Message m = Made(id, priority, identity, seconds);
    m.inForceFrom = static_cast<std::int64_t>(std::floor(due));
    m.lastBroadcast.reset();
    m.atOnceDue = due;
    return m;
}

PlanInput Input(double now, std::vector<Message> messages, char letter = 'B')
{
    PlanInput in;
    in.now = now;
    in.table = *SlotTable::ForStation(letter);
    in.messages = std::move(messages);
    return in;
}

std::vector<std::int64_t> Order(const std::vector<Planned>& planned)
{
    std::vector<std::int64_t> ids;
    for (const Planned& p : planned)
        ids.push_back(p.message);
    return ids;
}

// ---- a slot -----------------------------------------------------------------

// VITAL, IMPORTANT, ROUTINE, then by number; what would end past the slot,
// less the margin, is not started, and a shorter one after it still goes.
TEST(PlanSlot, OrdersByPriorityThenNumberAndLetsAShorterOneThrough)
{
    std::vector<Message> messages{Made(1, Priority::Routine, "BA07", 100), Made(2, Priority::Routine, "BA03", 200),
                                  Made(3, Priority::Important, "BA09", 150), Made(4, Priority::Vital, "BA00", 50),
                                  Made(5, Priority::Routine, "BA11", 120), Made(6, Priority::Routine, "BA12", 40)};
    messages[4].cancelledAt = DAY0; // not in force
    const Slot slot{DAY0 + 10 * MINUTE, DAY0 + 20 * MINUTE};
    const std::vector<Planned> whole = Forecast(Input(At(0, 10), messages), static_cast<double>(slot.end));
    // 50 + 150 + 200 = 400 s; BA07 (100 s) ends at 500, BA12 at 540.
    EXPECT_EQ(Order(whole), (std::vector<std::int64_t>{4, 3, 2, 1, 6}));
    for (const Planned& p : whole) {
        EXPECT_EQ(p.slot, slot);
        EXPECT_LE(p.end + SLOT_MARGIN_SECONDS, static_cast<double>(slot.end));
    }

    // Started 100 s late: BA07 would end at 600, past the margin; BA12 still
    // fits, and once nothing more fits the slot says what it left.
    const std::vector<Planned> late = Forecast(Input(At(0, 11, 40), messages), static_cast<double>(slot.end));
    EXPECT_EQ(Order(late), (std::vector<std::int64_t>{4, 3, 2, 6}));
    PlanInput after = Input(late.back().end, messages);
    for (Message& m : after.messages)
        for (const Planned& p : late)
            if (p.message == m.id)
                RecordAttempt(m, {p.start, p.end, SendResult::Whole, false});
    const Action rest = NextAction(after);
    EXPECT_EQ(rest.kind, Action::Kind::Wait);
    EXPECT_EQ(rest.left, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(rest.until, static_cast<double>(slot.end));
}

// A VITAL or IMPORTANT message put in force during the slot goes before the
// ROUTINE ones still to come, not after them.
TEST(PlanSlot, AVitalOrImportantThatComesDuringTheSlotGoesNext)
{
    for (Priority priority : {Priority::Vital, Priority::Important}) {
        std::vector<Message> messages{Made(1, Priority::Routine, "BA01", 36), Made(2, Priority::Routine, "BA02", 36),
                                      Made(3, Priority::Routine, "BA03", 36)};
        // BA01 went at the start of the slot.
        RecordAttempt(messages[0], {At(0, 10), At(0, 10, 36), SendResult::Whole, false});
        messages.push_back(Fresh(4, priority, priority == Priority::Vital ? "BA00" : "BA04", 20, At(0, 10, 30)));
        const std::vector<Planned> rest = Forecast(Input(At(0, 10, 36), messages), At(0, 20));
        EXPECT_EQ(Order(rest), (std::vector<std::int64_t>{4, 2, 3})) << PriorityName(priority);
    }
}

// Back inside its slot after a stop: what already went is not sent again,
// the message the stop cut goes first, and the rest follows while it fits.
TEST(PlanSlot, AStartInsideTheSlotServesWhatStillFitsTheCutMessageFirst)
{
    std::vector<Message> messages{Made(1, Priority::Routine, "BA01", 30), Made(2, Priority::Routine, "BA02", 30),
                                  Made(3, Priority::Routine, "BA03", 30), Made(4, Priority::Routine, "BA04", 520)};
    RecordAttempt(messages[0], {At(0, 10), At(0, 10, 30), SendResult::Whole, false});
    RecordAttempt(messages[2], {At(0, 10, 30), At(0, 10, 45), SendResult::Cut, false});
    const std::vector<Planned> rest = Forecast(Input(At(0, 11, 5), messages), At(0, 20));
    // BA03 first, then BA02; BA04 (520 s) no longer fits.
    EXPECT_EQ(Order(rest), (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(rest.front().start, At(0, 11, 5)) << "at once, in its own slot";
}

// 100 ROUTINE messages, a slot carrying 41: each slot sends 41, those left
// out go first at the next, and none waits more than three slots.
TEST(PlanSlot, EveryMessageGoesInTurnWhenTheSlotsCannotCarryThemAll)
{
    std::vector<Message> messages;
    for (int i = 0; i < 100; ++i) {
        const std::string identity = std::string("B") + (i < 99 ? 'A' : 'E') + (i % 99 + 1 < 10 ? "0" : "") +
                                     std::to_string(i % 99 + 1);
        messages.push_back(Made(i + 1, Priority::Routine, identity.c_str(), 14.5));
    }
    const PlanInput in = Input(At(0, 0), messages);
    const std::vector<Planned> day = Forecast(in, At(24, 0));
    std::map<std::int64_t, std::vector<int>> slotsOf; // message → the slots (0 to 5) it went in
    std::map<int, int> perSlot;
    for (const Planned& p : day) {
        ASSERT_TRUE(p.slot);
        const int k = static_cast<int>((p.slot->start - (DAY0 + 10 * MINUTE)) / (4 * HOUR));
        slotsOf[p.message].push_back(k);
        ++perSlot[k];
    }
    EXPECT_EQ(perSlot, (std::map<int, int>{{0, 41}, {1, 41}, {2, 41}, {3, 41}, {4, 41}, {5, 41}}));
    ASSERT_EQ(slotsOf.size(), 100u) << "no message left out for a day";
    for (const auto& [id, slots] : slotsOf) {
        EXPECT_LE(slots.front(), 2) << id;
        for (std::size_t i = 1; i < slots.size(); ++i)
            EXPECT_LE(slots[i] - slots[i - 1], 3) << id;
        EXPECT_GE(5 - slots.back(), 0);
        EXPECT_LE(5 - slots.back(), 2) << id;
    }
    EXPECT_EQ(SlotLoad(in), "41 messages sur 100 par créneau ; chacun part un créneau sur trois");
    // What list shows is that plan: the first to go in the second slot
    // goes next at 04:10, not 00:10.
    const std::map<std::int64_t, double> next = NextBroadcasts(in);
    const std::int64_t second = day[41].message;
    EXPECT_EQ(next.at(second), At(4, 10));
    EXPECT_EQ(next.at(day[0].message), At(0, 10));
    EXPECT_EQ(next.size(), 100u);
}

// Three messages of nine and a half minutes: one a slot, in turn.
TEST(PlanSlot, LongMessagesTakeTheSlotInTurn)
{
    const PlanInput in = Input(At(0, 0), {Made(1, Priority::Routine, "BA01", 570), Made(2, Priority::Routine, "BA02", 570),
                                          Made(3, Priority::Routine, "BA03", 570)});
    EXPECT_EQ(Order(Forecast(in, At(24, 0))), (std::vector<std::int64_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(SlotLoad(in), "1 message sur 3 par créneau ; chacun part un créneau sur trois");
    EXPECT_EQ(SlotLoad(Input(At(0, 0), {Made(1, Priority::Routine, "BA01", 570)})), "") << "all carried";
}

// ---- broadcasts at once ---------------------------------------------------------

struct AtOnceCase {
    const char* name;
    Priority priority;
    double due;
    double now;
    Air air;
    bool held;
    Action::Kind kind;
    double until;        // for a wait; 0 when not checked
    const char* why;     // part of a wait's reason, or ""
};

// Station B: its slots at 00:10, 04:10 …; 00:20-00:30 is C's, 00:30-00:40
// D's. A message of 15 s.
TEST(PlanAtOnce, NeverRunsIntoAnotherStationsSlotAndWaitsForAClearFrequency)
{
    const Air none;
    const auto listening = [](double since, std::optional<double> last, bool open) {
        Air air;
        air.monitored = true;
        air.listeningSince = since;
        air.lastHeard = last;
        air.messageOpen = open;
        return air;
    };
    const AtOnceCase cases[] = {
        {"fits before the next slot: at once", Priority::Vital, At(0, 23), At(0, 23), none, false,
         Action::Kind::Send, 0, ""},
        {"IMPORTANT, transmitter free: at once", Priority::Important, At(0, 23), At(0, 23), none, false,
         Action::Kind::Send, 0, ""},
        {"10 s before D's slot: waits for it", Priority::Vital, At(0, 29, 50), At(0, 29, 50), none, false,
         Action::Kind::Wait, At(0, 30), "ne finirait pas avant 00:30"},
        {"IMPORTANT 10 s before D's slot: waits too", Priority::Important, At(0, 29, 50), At(0, 29, 50), none,
         false, Action::Kind::Wait, At(0, 30), "00:30"},
        {"no monitor: through D's whole slot", Priority::Vital, At(0, 29, 50), At(0, 30), none, false,
         Action::Kind::Wait, At(0, 40), "fin du créneau de la station D"},
        {"no monitor: D's slot over, at once", Priority::Vital, At(0, 29, 50), At(0, 40), none, false,
         Action::Kind::Send, 0, ""},
        {"monitor: D still on the air", Priority::Vital, At(0, 29, 50), At(0, 31), listening(At(0, 29, 50), At(0, 31), true),
         false, Action::Kind::Wait, 0, "station D ait fini"},
        {"monitor: D ended 3 s ago", Priority::Vital, At(0, 29, 50), At(0, 32, 3),
         listening(At(0, 29, 50), At(0, 32), false), false, Action::Kind::Wait, 0, "station D ait fini"},
        {"monitor: D ended 7 s ago", Priority::Vital, At(0, 29, 50), At(0, 32, 7),
         listening(At(0, 29, 50), At(0, 32), false), false, Action::Kind::Send, 0, ""},
        {"monitor: D silent so far", Priority::Vital, At(0, 29, 50), At(0, 35),
         listening(At(0, 29, 50), std::nullopt, false), false, Action::Kind::Wait, 0, "ou la fin de son créneau"},
        {"monitor: D's slot over, E not heard 7 s in", Priority::Vital, At(0, 29, 50), At(0, 40, 7),
         listening(At(0, 29, 50), std::nullopt, false), false, Action::Kind::Send, 0, ""},
        {"monitor: E heard at its start", Priority::Vital, At(0, 29, 50), At(0, 40, 4),
         listening(At(0, 29, 50), At(0, 40, 3), true), false, Action::Kind::Wait, 0, "un autre signal NAVTEX"},
        {"monitor: just started listening", Priority::Vital, At(0, 23), At(0, 23, 2), listening(At(0, 23), std::nullopt, false),
         false, Action::Kind::Wait, 0, "écoute la fréquence"},
        {"monitor: quiet 6 s", Priority::Vital, At(0, 23), At(0, 23, 6), listening(At(0, 23), std::nullopt, false),
         false, Action::Kind::Send, 0, ""},
        {"monitor: another station's message under way", Priority::Vital, At(0, 23), At(0, 25),
         listening(At(0, 23), At(0, 25), true), false, Action::Kind::Wait, 0, "un autre signal NAVTEX"},
        {"monitor: its NNNN heard 2 s ago", Priority::Vital, At(0, 23), At(0, 26, 2),
         listening(At(0, 23), At(0, 26), false), false, Action::Kind::Wait, 0, "un autre signal NAVTEX"},
        {"monitor, not listening yet", Priority::Important, At(0, 23), At(0, 23), [] {
             Air a;
             a.monitored = true;
             return a;
         }(),
         false, Action::Kind::Wait, 0, "écoute la fréquence"},
        {"VITAL, transmitter held: waits for it", Priority::Vital, At(0, 23), At(0, 23), none, true,
         Action::Kind::Wait, At(0, 23, 1), ""},
        {"IMPORTANT, transmitter held: the next slot", Priority::Important, At(0, 23), At(0, 23), none, true,
         Action::Kind::GiveUp, 0, ""},
        {"its own slot next: served there, first", Priority::Vital, At(0, 9, 50), At(0, 9, 50), none, false,
         Action::Kind::Wait, At(0, 10), ""},
    };
    for (const AtOnceCase& c : cases) {
        PlanInput in = Input(c.now, {Made(1, Priority::Routine, "BA01", 30),
                                     Fresh(2, c.priority, c.priority == Priority::Vital ? "BA00" : "BA02", 15, c.due)});
        in.air = c.air;
        in.transmitterHeld = c.held;
        const Action a = NextAction(in);
        EXPECT_EQ(a.kind, c.kind) << c.name << ": " << a.why;
        EXPECT_EQ(a.message, 2) << c.name;
        if (c.kind == Action::Kind::Send) {
            EXPECT_TRUE(a.atOnce) << c.name;
        }
        if (c.kind == Action::Kind::Wait) {
            EXPECT_GT(a.until, c.now) << c.name;
            if (c.until > 0) {
                EXPECT_EQ(a.until, c.until) << c.name;
            }
            EXPECT_NE(a.why.find(c.why), std::string::npos) << c.name << ": " << a.why;
            EXPECT_EQ(a.listen, c.air.monitored) << c.name;
        }
    }
    // Waiting for its own slot, it goes there first.
    const PlanInput own = Input(At(0, 10), {Made(1, Priority::Routine, "BA01", 30),
                                            Fresh(2, Priority::Vital, "BA00", 15, At(0, 9, 50))});
    EXPECT_EQ(Order(Forecast(own, At(0, 20))), (std::vector<std::int64_t>{2, 1}));
}

// No broadcast at once, whatever the case, ends past the next 10-minute
// boundary that is not the station's own: the forecast of a VITAL falling
// due every 20 s of an hour, for every letter.
TEST(PlanAtOnce, NoBroadcastAtOnceCrossesIntoAnotherSlot)
{
    for (char letter = 'A'; letter <= 'X'; ++letter) {
        const SlotTable table = *SlotTable::ForStation(letter);
        for (double due = At(1, 0); due < At(2, 0); due += 20) {
            PlanInput in = Input(due, {Fresh(1, Priority::Vital, (std::string(1, letter) + "A00").c_str(), 45, due)},
                                 letter);
            const std::vector<Planned> planned = Forecast(in, due + static_cast<double>(HOUR));
            ASSERT_FALSE(planned.empty()) << letter << " " << due;
            const Planned& first = planned.front();
            if (first.atOnce) {
                const double boundary = std::floor(first.start / 600) * 600 + 600;
                EXPECT_LE(first.end + SLOT_MARGIN_SECONDS, boundary) << letter << " due " << HourMinute(due);
            } else {
                ASSERT_TRUE(first.slot) << letter;
                EXPECT_LE(first.end, static_cast<double>(first.slot->end));
            }
            EXPECT_LE(first.start - due, 20 * MINUTE) << "goes within two periods, " << letter;
        }
    }
}

// ---- a send that did not go out as sent ------------------------------------------

TEST(PlanRetry, WhatDidNotGoOutAsSentGoesAgain)
{
    // A VITAL heard wrong: again at once; a failed output: again after 30 s;
    // the third failure in a row: at its slots only.
    Message vital = Fresh(2, Priority::Vital, "BA00", 15, At(0, 23));
    RecordAttempt(vital, {At(0, 23), At(0, 23, 15), SendResult::HeardWrong, true});
    EXPECT_EQ(vital.atOnceDue, At(0, 23, 15));
    Action a = NextAction(Input(At(0, 23, 15), {vital}));
    EXPECT_EQ(a.kind, Action::Kind::Send);
    EXPECT_TRUE(a.atOnce);
    RecordAttempt(vital, {At(0, 23, 15), At(0, 23, 30), SendResult::Failed, true});
    EXPECT_EQ(vital.atOnceDue, At(0, 24)) << "30 s after";
    RecordAttempt(vital, {At(0, 24), At(0, 24, 15), SendResult::HeardWrong, true});
    EXPECT_FALSE(vital.atOnceDue) << MOST_FAILURES_AT_ONCE << " in a row";
    EXPECT_EQ(NextAction(Input(At(0, 24, 15), {vital})).until, At(4, 10)) << "waits for its slot";
    // Once it goes out as sent, the count starts again.
    RecordAttempt(vital, {At(4, 10), At(4, 10, 15), SendResult::Whole, false});
    EXPECT_EQ(vital.failuresInARow, 0);
    EXPECT_EQ(vital.lastBroadcast, DAY0 + 4 * HOUR + 10 * MINUTE);

    // A VITAL cut by a stop: again at once when the broadcaster is back.
    Message cut = Fresh(3, Priority::Vital, "BA00", 15, At(0, 23));
    RecordAttempt(cut, {At(0, 23), At(0, 23, 5), SendResult::Cut, true});
    EXPECT_EQ(cut.atOnceDue, At(0, 23, 5));
    EXPECT_EQ(cut.failuresInARow, 0);

    // A ROUTINE message heard wrong in its slot is not sent again in it; it
    // goes first among the ROUTINE at the next.
    std::vector<Message> messages{Made(1, Priority::Routine, "BA01", 30), Made(2, Priority::Routine, "BA02", 30),
                                  Made(3, Priority::Routine, "BA03", 30)};
    RecordAttempt(messages[0], {At(0, 10), At(0, 10, 30), SendResult::Whole, false});
    RecordAttempt(messages[1], {At(0, 10, 30), At(0, 11), SendResult::Whole, false});
    RecordAttempt(messages[2], {At(0, 11), At(0, 11, 30), SendResult::HeardWrong, false});
    const std::vector<Planned> next = Forecast(Input(At(0, 11, 30), messages), At(4, 20));
    EXPECT_EQ(Order(next), (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(next.front().start, At(4, 10));
}

// A message in force later, or cancelled before its turn.
TEST(PlanForecast, FollowsValidity)
{
    Message later = Made(1, Priority::Routine, "BA01", 30);
    later.inForceFrom = DAY0 + 5 * HOUR;
    later.lastBroadcast.reset();
    Message cancelled = Made(2, Priority::Routine, "BA02", 30);
    cancelled.cancelledAt = DAY0 + 8 * HOUR;
    Message expired = Made(3, Priority::Routine, "BA03", 30);
    expired.until = DAY0 + 9 * HOUR;
    const std::map<std::int64_t, double> next =
        NextBroadcasts(Input(At(5, 0), {later, cancelled, expired}));
    // BA03, last served the evening before, takes its turn before BA01,
    // in force since 05:00.
    EXPECT_EQ(next.at(3), At(8, 10));
    EXPECT_EQ(next.at(1), At(8, 10, 30));
    EXPECT_FALSE(next.count(2)) << "cancelled before its next slot";
    EXPECT_FALSE(NextBroadcasts(Input(At(8, 30), {expired})).count(3)) << "expired before the next";
}

} // namespace
