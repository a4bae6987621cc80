#include "Broadcaster.h"

#include "FrenchNumber.h"
#include "OutputLock.h"
#include "Station.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/timex.h>

namespace navtex::station {

namespace {

// A VITAL message listens this long for another station before it goes,
// and again while one is heard.
constexpr double LISTEN_SECONDS = 5;
// An IMPORTANT message listens this long for a free frequency.
constexpr double IMPORTANT_LISTEN_SECONDS = 3;
// A send that failed at once is tried again after this long.
constexpr double RETRY_SECONDS = 30;
// A busy transmitter is looked at again this often.
constexpr double BUSY_POLL_SECONDS = 1;

std::string Clock(double t)
{
    return FormatTime(static_cast<std::int64_t>(std::floor(t))) + " UTC";
}

} // namespace

bool SystemClockSynchronised()
{
    timex tx{};
    const int state = ntp_adjtime(&tx);
    return state != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
}

Broadcaster::Broadcaster(Journal& journal, MessageStore& store, BroadcasterSetup setup, BroadcastClock clock)
    : m_journal(journal)
    , m_store(store)
    , m_setup(std::move(setup))
    , m_clock(std::move(clock))
{
    if (!m_setup.frequencyBusy)
        m_setup.frequencyBusy = [](double) { return false; };
}

void Broadcaster::Stop()
{
    m_stop = true;
    std::lock_guard lock(m_mutex);
    if (m_control)
        m_control->RequestCancel();
}

bool Broadcaster::Sending() const
{
    std::lock_guard lock(m_mutex);
    return m_control != nullptr;
}

std::int64_t Broadcaster::Second() const
{
    return static_cast<std::int64_t>(std::floor(Now()));
}

void Broadcaster::Say(const std::string& line) const
{
    if (m_setup.say)
        m_setup.say(line);
}

void Broadcaster::Note(const std::string& kind, const std::string& detail, std::optional<std::int64_t> message)
{
    Say(kind + " : " + detail);
    try {
        m_journal.Note(kind, detail, message);
    } catch (const JournalError& e) {
        Say(e.what());
    }
}

std::string Broadcaster::SlotText(const Slot& slot) const
{
    return "créneau " + HourMinute(slot.start) + "-" + HourMinute(slot.end) + " UTC du " +
           FormatTime(slot.start).substr(0, 10);
}

bool Broadcaster::TransmitterFree(const Emission& emission)
{
    Output& output = m_setup.outputFor(emission, Now());
    if (output.LockKey().empty())
        return true;
    std::string holder;
    return OutputLock::TryTake(output.LockKey(), m_setup.program, Second(), &holder).has_value();
}

void Broadcaster::SendOne(const Message& m, bool immediate, const std::optional<Slot>& slot)
{
    const Emission emission = MakeEmission(m.identity, m.text);
    Output& output = m_setup.outputFor(emission, Now());
    // The transmitter may be another sender's for a while: waited for,
    // while the message still fits its slot.
    std::optional<OutputLock> lock;
    if (!output.LockKey().empty()) {
        bool said = false;
        while (!m_stop) {
            std::string holder;
            lock = OutputLock::TryTake(output.LockKey(), m_setup.program,
                                       Second() + static_cast<std::int64_t>(emission.Seconds()) + 5, &holder);
            if (lock)
                break;
            if (slot && Now() + emission.Seconds() + SLOT_MARGIN_SECONDS > static_cast<double>(slot->end)) {
                Note("reporté", m.identity.Text() + " attend le prochain créneau : " + BusyOutput(output.Name(), holder),
                     m.id);
                return;
            }
            if (!said)
                Say("En attente : " + BusyOutput(output.Name(), holder));
            said = true;
            m_clock.waitUntil(Now() + BUSY_POLL_SECONDS);
        }
        if (!lock)
            return;
    }
    const double start = Now();
    std::optional<std::int64_t> entry;
    try {
        entry = m_journal.Begin({m.identity, emission.onAir, emission.typed, output.Name(), m_setup.program,
                                 emission.Total(), output.OnAir(), m.id});
    } catch (const JournalError& e) {
        // A safety broadcast does not wait for its record.
        Say(e.what() + std::string(" L'émission part sans être inscrite."));
    }
    auto control = std::make_shared<SendControl>();
    {
        std::lock_guard guard(m_mutex);
        m_control = control;
        if (m_stop)
            control->RequestCancel();
    }
    Say(Clock(start) + " : " + PriorityName(m.priority) + " " + m.identity.Text() +
        (immediate ? ", émission immédiate" : slot ? ", " + SlotText(*slot) : std::string()) + " (" +
        FrenchNumber(emission.Seconds()) + " s)");
    TransmissionResult result;
    std::optional<ProgressTicker> ticker;
    if (entry)
        ticker.emplace(
            [this, entry](long sent) {
                try {
                    m_journal.Progress(*entry, sent);
                } catch (const JournalError&) {
                }
            },
            *control);
    if (m_setup.monitor) {
        audio::MonitoredOutput monitored(output, *m_setup.monitor);
        result = monitored.Send(emission, *control);
    } else {
        result = output.Send(emission, *control);
    }
    ticker.reset();
    {
        std::lock_guard guard(m_mutex);
        m_control.reset();
    }
    m_clock.sent(emission.Seconds());
    if (entry) {
        try {
            m_journal.Complete(*entry, result);
        } catch (const JournalError& e) {
            Say(e.what());
        }
    }
    const bool whole = result.outcome == Outcome::Completed;
    try {
        m_store.MarkBroadcast(m.id, static_cast<std::int64_t>(std::floor(start)), immediate && whole, whole);
    } catch (const JournalError& e) {
        Say(e.what());
    }
    ++m_sends;
    if (!whole)
        Say(m.identity.Text() + " : " + result.reason);
    if (result.offAir)
        Say(m.identity.Text() + " : " + result.offAir->Text());
}

bool Broadcaster::DueAtOnce(const Message& m, double t) const
{
    if (!m.WantsImmediate(static_cast<std::int64_t>(std::floor(t))))
        return false;
    const auto retry = m_retryAt.find(m.id);
    return retry == m_retryAt.end() || retry->second <= t;
}

void Broadcaster::SendImmediate(const std::vector<Message>& inForce)
{
    const std::int64_t t = Second();
    const double now = Now();
    const auto first = [&](Priority priority) -> const Message* {
        for (const Message& m : inForce)
            if (m.priority == priority && DueAtOnce(m, now))
                return &m;
        return nullptr;
    };
    if (const Message* vital = first(Priority::Vital)) {
        // Another station on the air is not talked over: listened for,
        // and waited for while heard, up to a limit.
        const double from = Now();
        while (!m_stop && m_setup.frequencyBusy(LISTEN_SECONDS)) {
            if (Now() - from >= m_setup.vitalWaitLimit) {
                Note("fréquence occupée", vital->identity.Text() + " part malgré un autre signal NAVTEX entendu depuis " +
                                              FrenchNumber(Now() - from) + " s", vital->id);
                break;
            }
            Say("Un autre signal NAVTEX est sur la fréquence : " + vital->identity.Text() + " attend qu'il se termine.");
        }
        if (!m_stop) {
            // Tried again a little later if it did not go out whole.
            m_retryAt[vital->id] = Now() + RETRY_SECONDS;
            SendOne(*vital, true, std::nullopt);
        }
        return;
    }
    if (const Message* important = first(Priority::Important)) {
        const Emission emission = MakeEmission(important->identity, important->text);
        const bool free = TransmitterFree(emission) && !m_setup.frequencyBusy(IMPORTANT_LISTEN_SECONDS);
        if (free) {
            m_retryAt[important->id] = Now() + RETRY_SECONDS;
            SendOne(*important, true, std::nullopt);
            return;
        }
        // Not free now: the next slot, as a routine message, and no more.
        try {
            m_store.MarkBroadcast(important->id, t, true, false);
        } catch (const JournalError& e) {
            Say(e.what());
        }
        Note("reporté", important->identity.Text() +
                            " (IMPORTANT) ne peut partir tout de suite, l'émetteur ou la fréquence étant occupé : "
                            "il part au prochain créneau",
             important->id);
    }
}

void Broadcaster::ServeSlot(const Slot& slot)
{
    m_served = slot.start;
    std::vector<Message> inForce = m_store.InForce(Second());
    // Those that had no room at the slot before go first this time.
    const Slot previous = m_setup.slots.PreviousBefore(slot.start);
    for (Message& m : inForce)
        m.waited = m.InForce(previous.start) && (!m.lastBroadcast || *m.lastBroadcast < previous.start);
    const SlotPlan plan = PlanSlot(slot, Now(), inForce);
    for (std::int64_t id : plan.deferred)
        if (const auto m = m_store.Find(id))
            Note("reporté",
                 m->identity.Text() + " (" + FrenchNumber(m->seconds) + " s) ne tient plus dans le " + SlotText(slot) +
                     " : il attend le prochain créneau",
                 id);
    for (const SlotPlan::Planned& planned : plan.send) {
        if (m_stop)
            return;
        // A VITAL message that came meanwhile goes between two messages.
        SendImmediate(m_store.InForce(Second()));
        const auto m = m_store.Find(planned.id);
        if (!m || !m->InForce(Second()))
            continue;
        if (Now() + m->seconds + SLOT_MARGIN_SECONDS > static_cast<double>(slot.end)) {
            Note("reporté",
                 m->identity.Text() + " ne tient plus dans le " + SlotText(slot) + " : il attend le prochain créneau",
                 m->id);
            continue;
        }
        SendOne(*m, false, slot);
    }
}

double Broadcaster::NextWake(double t, double until)
{
    double next = std::min(until, static_cast<double>(m_setup.slots.NextFrom(static_cast<std::int64_t>(std::floor(t)) + 1).start));
    // A message that comes into force later, or a failed VITAL to try again.
    for (const Message& m : m_store.All()) {
        if (static_cast<double>(m.inForceFrom) > t)
            next = std::min(next, static_cast<double>(m.inForceFrom));
        else if (m.WantsImmediate(static_cast<std::int64_t>(std::floor(t))))
            if (const auto retry = m_retryAt.find(m.id); retry != m_retryAt.end())
                next = std::min(next, std::max(t, retry->second));
    }
    return std::min(next, t + m_clock.pollSeconds);
}

void Broadcaster::Run(double until)
{
    const double start = Now();
    // A slot already under way is not caught up.
    if (const auto slot = m_setup.slots.Containing(static_cast<std::int64_t>(std::floor(start)));
        slot && static_cast<double>(slot->start) < start) {
        Note("créneau manqué", SlotText(*slot) + " : le diffuseur ne tournait pas à son début");
        m_served = slot->start;
    }
    double seen = start;
    while (!m_stop && Now() < until) {
        const double t = Now();
        const std::int64_t second = static_cast<std::int64_t>(std::floor(t));
        // Slots that went by while the machine did not run us (suspended).
        for (Slot slot = m_setup.slots.NextFrom(static_cast<std::int64_t>(std::ceil(seen)));
             slot.end <= second && static_cast<double>(slot.start) > seen;
             slot = m_setup.slots.NextFrom(slot.start + 1)) {
            if (!m_served || *m_served != slot.start)
                Note("créneau manqué", SlotText(slot) + " : le diffuseur n'a pas pu s'en occuper");
            m_served = slot.start;
        }
        seen = t;
        std::vector<Message> inForce;
        try {
            inForce = m_store.InForce(second);
        } catch (const JournalError& e) {
            Say(e.what());
            m_clock.waitUntil(std::min(until, t + RETRY_SECONDS));
            continue;
        }
        const bool immediate =
            std::any_of(inForce.begin(), inForce.end(), [&](const Message& m) { return DueAtOnce(m, t); });
        if (immediate) {
            SendImmediate(inForce);
            seen = Now();
            continue;
        }
        if (const auto slot = m_setup.slots.Containing(second); slot && (!m_served || *m_served != slot->start)) {
            ServeSlot(*slot);
            seen = Now();
            continue;
        }
        m_clock.waitUntil(NextWake(t, until));
    }
}

} // namespace navtex::station
