// SPDX-License-Identifier: GPL-3.0-or-later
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

std::string Clock(double t)
{
    return FormatTime(static_cast<std::int64_t>(std::floor(t))) + " UTC";
}

// What came of a send, as the plan weighs it.
SendResult Weighed(const TransmissionResult& result)
{
    switch (result.outcome) {
    case Outcome::Completed:
        if (result.offAir && (result.offAir->outcome == OffAirCheck::Outcome::Different ||
                              result.offAir->outcome == OffAirCheck::Outcome::NothingHeard))
            return SendResult::HeardWrong;
        return SendResult::Whole;
    case Outcome::Cancelled:
        return SendResult::Cut;
    case Outcome::ClockLost:
    case Outcome::OutputFailed:
    case Outcome::LineDisturbed:
    case Outcome::Busy:
        break;
    }
    return SendResult::Failed;
}

} // namespace

bool SystemClockSynchronised()
{
    timex tx{};
    const int state = ntp_adjtime(&tx);
    return state != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
}

Broadcaster::Broadcaster(Station& station, BroadcasterSetup setup, BroadcastClock clock)
    : m_station(station)
    , m_setup(std::move(setup))
    , m_clock(std::move(clock))
{
    // No operator to ask: a send's record is kept whatever the file does.
    m_station.KeepEntriesWhenUnusable(true);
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
    m_station.Note(kind, detail, message);
}

std::vector<Message> Broadcaster::Messages()
{
    std::vector<Message> messages = m_station.Messages();
    std::erase_if(messages, [this](const Message& m) { return m.frequency != m_setup.frequency; });
    if (m_station.Unwritten() == 0) {
        m_known.clear();
        return messages;
    }
    for (Message& m : messages)
        if (const auto known = m_known.find(m.id); known != m_known.end()) {
            m.atOnceDue = known->second.atOnceDue;
            m.failuresInARow = known->second.failuresInARow;
            m.broadcasts = known->second.broadcasts;
            m.lastBroadcast = known->second.lastBroadcast;
            m.lastAttempt = known->second.lastAttempt;
        }
    return messages;
}

void Broadcaster::KeepRecording()
{
    if (m_station.Unwritten() > 0)
        m_station.Flush();
    const bool recording = m_station.Unwritten() == 0;
    if (recording == m_recording)
        return;
    m_recording = recording;
    std::string why = m_station.WriteProblem();
    while (!why.empty() && (why.back() == '.' || why.back() == ' '))
        why.pop_back();
    if (recording)
        Say("Le fichier de la station prend de nouveau les inscriptions : tout ce qui était en attente y est inscrit.");
    else
        Say("ATTENTION : le fichier de la station ne prend plus les inscriptions (" + why +
            "). Les émissions continuent ; leurs inscriptions sont gardées en mémoire et seront écrites dès que "
            "le fichier les prendra.");
    if (m_setup.recording)
        m_setup.recording(recording, why);
}

std::string Broadcaster::SlotText(const Slot& slot) const
{
    return "créneau " + HourMinute(slot.start) + "-" + HourMinute(slot.end) + " UTC du " +
           FormatTime(slot.start).substr(0, 10);
}

void Broadcaster::Listen(bool on)
{
    if (!m_setup.listen || on == m_listening)
        return;
    m_setup.listen(on);
    m_listening = on;
}

void Broadcaster::SendOne(const Message& planned, bool atOnce, const std::optional<Slot>& slot)
{
    // The bulletin says what is in force as it goes; where its list cannot
    // be made again it goes with the one it has, and says so.
    std::string stale;
    const Message m = planned.bulletin ? m_station.ComposedBulletin(planned, Second(), &stale) : planned;
    if (!stale.empty())
        Say("ATTENTION : la liste du bulletin " + m.identity.Text() + " n'a pu être refaite (" + stale +
            ") : il part avec la liste qu'il avait.");
    const Emission emission = MakeEmission(m.identity, m.text, m_setup.phasing);
    Output& output = m_setup.outputFor(emission, Now());
    // Another sender of the station may hold the transmitter: the plan
    // hears of it and decides (wait, or the next slot).
    std::optional<OutputLock> lock;
    if (!output.LockKey().empty()) {
        std::string holder;
        lock = OutputLock::TryTake(output.LockKey(), m_setup.program,
                                   Second() + static_cast<std::int64_t>(emission.Seconds()) + 5, &holder);
        if (!lock) {
            if (m_holder.empty() || Now() >= m_heldUntil + HELD_POLL_SECONDS)
                Say("En attente : " + BusyOutput(output.Name(), holder));
            m_heldUntil = Now() + HELD_POLL_SECONDS;
            m_holder = BusyOutput(output.Name(), holder);
            return;
        }
    }
    m_heldUntil = 0;
    m_holder.clear();
    const double start = Now();
    // Nothing here waits for the file: what it cannot take now is kept.
    m_station.SendStarts(m.id, start, atOnce);
    std::optional<std::int64_t> entry;
    try {
        entry = m_station.Begin(emission, output, m.id);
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
        (atOnce ? ", émission immédiate" : slot ? ", " + SlotText(*slot) : std::string()) + " (" +
        FrenchNumber(emission.Seconds()) + " s)");
    TransmissionResult result;
    // Once a second: the count to the journal, and a stop at once asked
    // for this message (cancel --now).
    std::optional<ProgressTicker> ticker;
    ticker.emplace(
        [this, entry, control, id = m.id](long sent) {
            if (entry)
                m_station.Progress(*entry, sent);
            if (m_station.CutAsked(id))
                control->RequestCancel();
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
            m_station.Complete(*entry, result);
        } catch (const JournalError&) {
            // Kept, and said by KeepRecording.
        }
    }
    const Attempt attempt{start, Now(), Weighed(result), atOnce};
    Message known = m;
    RecordAttempt(known, attempt);
    m_known[m.id] = known;
    m_station.SendEnded(m.id, attempt);
    ++m_sends;
    if (result.outcome != Outcome::Completed)
        Say(m.identity.Text() + " : " + result.reason);
    if (result.offAir)
        Say(m.identity.Text() + " : " + result.offAir->Text());
    if (attempt.result == SendResult::Whole || attempt.result == SendResult::Cut)
        return;
    const std::string what = attempt.result == SendResult::HeardWrong ? "n'a pas été entendu tel qu'émis"
                                                                        : "n'est pas parti en entier";
    if (m.priority == Priority::Routine) {
        Note("à reprendre", m.identity.Text() + " " + what + " : il part le premier au prochain créneau", m.id);
        return;
    }
    if (m.failuresInARow + 1 >= MOST_FAILURES_AT_ONCE)
        Note("à reprendre", PriorityName(m.priority) + " " + m.identity.Text() + " " + what + ", " +
                                std::to_string(MOST_FAILURES_AT_ONCE) +
                                " fois de suite : il n'est plus émis tout de suite, il part à ses créneaux",
             m.id);
    else
        Note("à reprendre", PriorityName(m.priority) + " " + m.identity.Text() + " " + what + " : il repart " +
                                (attempt.result == SendResult::Failed
                                     ? "dans " + FrenchNumber(RETRY_SECONDS) + " s"
                                     : std::string("tout de suite")),
             m.id);
}

void Broadcaster::NoteMissed(double from, double to)
{
    if (m_setup.slots.Starts().empty())
        return;
    for (Slot slot = m_setup.slots.NextFrom(static_cast<std::int64_t>(std::floor(from)) + 1);
         static_cast<double>(slot.end) <= to; slot = m_setup.slots.NextFrom(slot.start + 1))
        if (m_servedIn != slot.start)
            Note("créneau manqué", SlotText(slot) + " : le diffuseur n'a pas pu s'en occuper");
}

void Broadcaster::NoteLeft(const Slot& slot, const std::vector<std::int64_t>& left, const std::vector<Message>& messages)
{
    if (m_leftNoted == slot.start)
        return;
    m_leftNoted = slot.start;
    for (std::int64_t id : left)
        for (const Message& m : messages)
            if (m.id == id)
                Note("reporté",
                     m.identity.Text() + " (" + FrenchNumber(m.seconds) + " s) ne tient plus dans le " + SlotText(slot) +
                         (m_holder.empty() ? std::string() : ", " + m_holder) + " : il attend le prochain créneau",
                     id);
}

void Broadcaster::Run(double until)
{
    double seen = Now();
    while (!m_stop && Now() < until) {
        const double t = Now();
        NoteMissed(seen, t);
        seen = t;
        PlanInput in;
        in.now = t;
        in.table = m_setup.slots;
        KeepRecording();
        try {
            in.messages = Messages();
        } catch (const JournalError& e) {
            Say(e.what());
            m_clock.waitUntil(std::min(until, t + RETRY_SECONDS));
            continue;
        }
        if (m_setup.heard && m_listening)
            in.air = m_setup.heard();
        else
            in.air.monitored = static_cast<bool>(m_setup.listen);
        in.transmitterHeld = t < m_heldUntil;
        if (const auto slot = m_setup.slots.Starts().empty() ? std::nullopt
                                                             : m_setup.slots.Containing(static_cast<std::int64_t>(
                                                                   std::floor(t))))
            m_servedIn = slot->start;
        const Action action = NextAction(in);
        const auto message = std::find_if(in.messages.begin(), in.messages.end(),
                                          [&](const Message& m) { return m.id == action.message; });
        switch (action.kind) {
        case Action::Kind::Send:
            Listen(false);
            m_waitingFor.clear();
            if (message != in.messages.end())
                SendOne(*message, action.atOnce, action.slot);
            seen = Now();
            break;
        case Action::Kind::GiveUp:
            if (message != in.messages.end()) {
                Message known = *message;
                GiveUpAtOnce(known);
                m_known[known.id] = known;
            }
            m_station.GiveUpAtOnce(action.message);
            if (message != in.messages.end())
                Note("reporté",
                     PriorityName(message->priority) + " " + message->identity.Text() +
                         " ne peut partir tout de suite, " + (m_holder.empty() ? action.why : m_holder) +
                         " : il part au prochain créneau",
                     action.message);
            break;
        case Action::Kind::Wait:
            if (!action.left.empty())
                if (const auto slot = m_setup.slots.Containing(static_cast<std::int64_t>(std::floor(t))))
                    NoteLeft(*slot, action.left, in.messages);
            Listen(action.listen);
            if (!action.why.empty() && action.why != m_waitingFor && !in.transmitterHeld)
                Note("attente", action.why, message != in.messages.end() ? std::optional(message->id) : std::nullopt);
            m_waitingFor = action.why;
            m_clock.waitUntil(std::min({action.until, until, t + m_clock.pollSeconds}));
            break;
        }
    }
    Listen(false);
    KeepRecording();
}

} // namespace navtex::station
