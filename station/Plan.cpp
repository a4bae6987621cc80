// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plan.h"

#include "FrenchNumber.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace navtex::station {

namespace {

std::int64_t Second(double t)
{
    return static_cast<std::int64_t>(std::floor(t));
}

double PeriodStart(double t)
{
    return std::floor(t / static_cast<double>(PERIOD_SECONDS)) * static_cast<double>(PERIOD_SECONDS);
}

std::string Clock(double t)
{
    return HourMinute(Second(t));
}

// The slot a message's turn counts from: the latest of the station's slots
// that began when it was last served, or, never served, when it came into
// force. Among messages a slot cannot all carry, the earliest turn goes
// first.
std::int64_t Turn(const Message& m, const SlotTable& slots)
{
    const std::int64_t served = m.lastBroadcast ? *m.lastBroadcast : m.inForceFrom;
    return slots.PreviousBefore(served + 1).start;
}

bool StartedIn(const Message& m, const Slot& slot)
{
    return m.lastAttempt && m.lastAttempt->start >= static_cast<double>(slot.start);
}

// Whether the message already went in this slot: whatever came of it,
// unless the broadcaster's own stop cut it.
bool DoneIn(const Message& m, const Slot& slot)
{
    return StartedIn(m, slot) && m.lastAttempt->result != SendResult::Cut;
}

bool CutIn(const Message& m, const Slot& slot)
{
    return StartedIn(m, slot) && m.lastAttempt->result == SendResult::Cut;
}

// The next moment the plan may change by itself: a message coming into
// force, a broadcast at once falling due, a slot starting.
double NextEvent(const PlanInput& in)
{
    double next = in.now + static_cast<double>(DAY);
    if (!in.table.Starts().empty())
        next = std::min(next, static_cast<double>(in.table.NextFrom(Second(in.now) + 1).start));
    for (const Message& m : in.messages) {
        if (static_cast<double>(m.inForceFrom) > in.now)
            next = std::min(next, static_cast<double>(m.inForceFrom));
        if (m.atOnceDue && *m.atOnceDue > in.now && m.priority != Priority::Routine)
            next = std::min(next, *m.atOnceDue);
    }
    return next;
}

Action Wait(double until, std::string why = {}, bool listen = false)
{
    Action a;
    a.kind = Action::Kind::Wait;
    a.until = until;
    a.why = std::move(why);
    a.listen = listen;
    return a;
}

Action SlotAction(const PlanInput& in, const Slot& slot)
{
    const std::int64_t t = Second(in.now);
    std::vector<const Message*> order;
    for (const Message& m : in.messages)
        if (m.InForce(t) && (m.DueAtOnce(in.now) || !DoneIn(m, slot)))
            order.push_back(&m);
    const auto key = [&](const Message* m) {
        return std::tuple(m->priority, !m->DueAtOnce(in.now), !CutIn(*m, slot), Turn(*m, in.table),
                          m->identity.serial, m->identity.station, m->identity.subject, m->id);
    };
    std::sort(order.begin(), order.end(), [&](const Message* a, const Message* b) { return key(a) < key(b); });
    const double end = static_cast<double>(slot.end);
    for (const Message* m : order) {
        if (!FitsBefore(in.now, m->seconds, end))
            continue;
        if (in.transmitterHeld)
            return Wait(in.now + HELD_POLL_SECONDS, "l'émetteur est occupé");
        Action a;
        a.kind = Action::Kind::Send;
        a.message = m->id;
        a.slot = slot;
        return a;
    }
    Action a = Wait(std::min(end, NextEvent(in)));
    for (const Message* m : order)
        a.left.push_back(m->id);
    return a;
}

Action AtOnceDecision(const PlanInput& in, const Message& m)
{
    if (in.transmitterHeld) {
        if (m.priority == Priority::Important) {
            Action a;
            a.kind = Action::Kind::GiveUp;
            a.message = m.id;
            a.why = "l'émetteur est occupé";
            return a;
        }
        return Wait(in.now + HELD_POLL_SECONDS, "l'émetteur est occupé");
    }
    const std::string who = PriorityName(m.priority) + " " + m.identity.Text();
    const double p0 = PeriodStart(in.now);
    const double periodEnd = p0 + static_cast<double>(PERIOD_SECONDS);
    double limit = periodEnd;
    if (!in.table.Starts().empty())
        limit = std::min(limit, static_cast<double>(in.table.NextFrom(Second(in.now) + 1).start));
    const bool fits = FitsBefore(in.now, m.seconds, limit);
    const Air& air = in.air;
    const double listenStep = std::min(limit, in.now + 1);
    const std::string letter(1, PublishedLetterAt(p0));
    const std::string period = Clock(p0) + "-" + Clock(periodEnd) + " UTC";

    // The period after the one it fell due in: it could not go before that
    // period began, which is another station's slot.
    if (p0 == PeriodStart(*m.atOnceDue) + static_cast<double>(PERIOD_SECONDS)) {
        if (!air.monitored)
            return Wait(limit, who + " attend la fin du créneau de la station " + letter + " (" + period + ")");
        const bool finished = air.listeningSince && air.lastHeard && *air.lastHeard >= p0 && !air.messageOpen &&
                              in.now - *air.lastHeard >= CLEAR_SECONDS;
        if (!finished || !fits)
            return Wait(listenStep,
                        who + " attend que la station " + letter + " ait fini, ou la fin de son créneau (" + period + ")",
                        true);
    } else if (air.monitored) {
        const bool heard = air.messageOpen || (air.lastHeard && in.now - *air.lastHeard < CLEAR_SECONDS);
        double quietSince = std::max(p0, air.listeningSince.value_or(in.now));
        if (air.lastHeard)
            quietSince = std::max(quietSince, *air.lastHeard);
        if (heard)
            return Wait(listenStep, "un autre signal NAVTEX est sur la fréquence : " + who + " attend qu'il se termine",
                        true);
        if (!air.listeningSince || in.now - quietSince < CLEAR_SECONDS)
            return Wait(listenStep, who + " écoute la fréquence avant de partir", true);
    }
    if (!fits)
        return Wait(limit,
                    who + " (" + FrenchNumber(m.seconds) + " s) ne finirait pas avant " + Clock(limit) +
                        " UTC, où commence le créneau d'une autre station : il attend",
                    air.monitored);
    Action a;
    a.kind = Action::Kind::Send;
    a.message = m.id;
    a.atOnce = true;
    return a;
}

// The decision for the first broadcast at once that is due; a wait names
// the message it is for.
Action AtOnceAction(const PlanInput& in, const Message& m)
{
    Action a = AtOnceDecision(in, m);
    a.message = m.id;
    return a;
}

} // namespace

char PublishedLetterAt(double t)
{
    const std::int64_t cycle = 4 * HOUR;
    const std::int64_t inCycle = ((Second(t) % cycle) + cycle) % cycle;
    return static_cast<char>('A' + inCycle / PERIOD_SECONDS);
}

Action NextAction(const PlanInput& in)
{
    const bool hasSlots = !in.table.Starts().empty();
    if (hasSlots)
        if (const auto slot = in.table.Containing(Second(in.now)))
            return SlotAction(in, *slot);
    const Message* first = nullptr;
    const auto key = [](const Message* m) { return std::tuple(m->priority, *m->atOnceDue, m->identity.serial, m->id); };
    for (const Message& m : in.messages)
        if (m.DueAtOnce(in.now) && (!first || key(&m) < key(first)))
            first = &m;
    if (first)
        return AtOnceAction(in, *first);
    return Wait(NextEvent(in));
}

std::vector<Planned> Forecast(PlanInput in, double until, bool untilEachOnce)
{
    in.air = {};
    in.transmitterHeld = false;
    std::set<std::int64_t> awaited;
    if (untilEachOnce)
        for (const Message& m : in.messages)
            if (m.InForceOrToCome(Second(in.now)))
                awaited.insert(m.id);
    std::vector<Planned> planned;
    // Each turn sends or moves the clock on; the bound only guards
    // against a plan that would do neither.
    for (int turns = 0; turns < 1000000 && in.now < until; ++turns) {
        if (untilEachOnce && awaited.empty())
            break;
        const Action a = NextAction(in);
        if (a.kind == Action::Kind::Wait) {
            in.now = std::max(a.until, in.now + 1e-3);
            continue;
        }
        const auto m = std::find_if(in.messages.begin(), in.messages.end(),
                                    [&](const Message& each) { return each.id == a.message; });
        if (m == in.messages.end())
            break;
        if (a.kind == Action::Kind::GiveUp) {
            GiveUpAtOnce(*m);
            continue;
        }
        planned.push_back({m->id, in.now, in.now + m->seconds, a.atOnce, a.slot});
        awaited.erase(m->id);
        RecordAttempt(*m, {in.now, in.now + m->seconds, SendResult::Whole, a.atOnce});
        in.now += std::max(m->seconds, 1e-3);
    }
    return planned;
}

std::map<std::int64_t, double> NextBroadcasts(const PlanInput& input)
{
    std::map<std::int64_t, double> next;
    for (const Planned& p : Forecast(input, input.now + 7 * static_cast<double>(DAY), true))
        next.emplace(p.message, p.start);
    return next;
}

std::string SlotLoad(const PlanInput& input)
{
    if (input.table.Starts().empty())
        return {};
    const std::vector<Planned> planned = Forecast(input, input.now + static_cast<double>(DAY));
    std::map<std::int64_t, std::size_t> sent; // by slot start
    for (const Planned& p : planned)
        if (p.slot)
            ++sent[p.slot->start];
    for (Slot slot = input.table.NextFrom(Second(std::ceil(input.now)));
         static_cast<double>(slot.start) < input.now + static_cast<double>(DAY);
         slot = input.table.NextFrom(slot.start + 1)) {
        std::size_t inForce = 0;
        for (const Message& m : input.messages)
            inForce += m.InForce(slot.start) ? 1 : 0;
        const std::size_t carried = sent[slot.start];
        if (carried >= inForce)
            continue;
        if (carried == 0)
            return "aucun des " + std::to_string(inForce) + " messages en vigueur ne tient dans le créneau de " +
                   HourMinute(slot.start) + " UTC";
        static const char* const WORDS[] = {"", "un", "deux", "trois", "quatre", "cinq",
                                            "six", "sept", "huit", "neuf", "dix"};
        const std::size_t every = (inForce + carried - 1) / carried;
        return std::to_string(carried) + " message" + (carried > 1 ? "s" : "") + " sur " + std::to_string(inForce) +
               " par créneau ; chacun part un créneau sur " +
               (every <= 10 ? std::string(WORDS[every]) : std::to_string(every));
    }
    return {};
}

} // namespace navtex::station
