// SPDX-License-Identifier: GPL-3.0-or-later
#include "Station.h"

#include "Bulletin.h"

#include "MessageStore.h"
#include "StationSettings.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace navtex::station {

Station::Station(std::string program, std::string journalPath, Journal::Clock clock)
    : m_program(std::move(program))
    , m_path(journalPath.empty() ? Journal::DefaultPath() : std::move(journalPath))
    , m_clock(std::move(clock))
{
}

Station::~Station() = default;

Journal& Station::Open()
{
    if (!m_journal) {
        try {
            m_journal = std::make_unique<Journal>(m_path, m_clock);
            m_journal->SetPatience(m_patience);
            m_problem.clear();
            m_openingNote = m_journal->OpeningNote();
        } catch (const JournalError& e) {
            m_problem = e.what();
            throw;
        }
    }
    return *m_journal;
}

bool Station::OpenJournal()
{
    std::lock_guard lock(m_mutex);
    try {
        Open();
        return true;
    } catch (const JournalError&) {
        return false;
    }
}

std::string Station::JournalProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}

std::vector<JournalEntry> Station::Entries()
{
    return Using([](Journal& j) { return j.Entries(); });
}

template <typename Use>
auto Station::Using(Use use) -> decltype(use(std::declval<Journal&>()))
{
    std::lock_guard lock(m_mutex);
    Journal& journal = Open();
    try {
        return use(journal);
    } catch (const JournalError& e) {
        m_problem = e.what();
        // Opened afresh at the next use: the file may have been mended.
        m_journal.reset();
        throw;
    }
}

std::optional<char> Station::Letter()
{
    return Using([](Journal& j) { return StationLetter(j); });
}

std::vector<Renumbered> Station::SetLetter(char letter, bool renumber)
{
    return Using([&](Journal& j) {
        MessageStore store(j);
        return ChangeStationLetter(j, store, letter, renumber);
    });
}

int Station::ProposedSerial(char station, char subject)
{
    try {
        const auto proposed =
            Using([&](Journal& j) { return MessageStore(j).Propose(station, subject, j.Now(), false); });
        // All 99 taken: the window still shows a number, and the repeat
        // check says so before the send.
        return proposed ? proposed->serial : FollowingSerial(0);
    } catch (const JournalError&) {
        return FollowingSerial(0);
    }
}

int Station::SerialAfter(const Identity& sent, bool onAir)
{
    const int proposed = ProposedSerial(sent.station, sent.subject);
    return !onAir && proposed == sent.serial ? FollowingSerial(sent.serial) : proposed;
}

std::optional<RepeatedNumber> Station::CheckRepeat(const Emission& emission, const Output& output)
{
    if (!output.OnAir())
        return std::nullopt;
    try {
        return Using([&](Journal& j) -> std::optional<RepeatedNumber> {
            const auto proposed =
                MessageStore(j).Propose(emission.identity.station, emission.identity.subject, j.Now(), false);
            const int next = proposed ? proposed->serial : FollowingSerial(0);
            if (auto earlier = j.RecentConflict(emission.identity, emission.onAir))
                return RepeatedNumber{std::move(*earlier), std::nullopt, next};
            if (emission.identity.serial == 0)
                return std::nullopt;
            const MessageStore store(j);
            for (const Message& scheduled : store.InForceAs(emission.identity, j.Now()))
                if (MakeEmission(emission.identity, scheduled.text).onAir != emission.onAir)
                    return RepeatedNumber{{}, scheduled.text, next};
            return std::nullopt;
        });
    } catch (const JournalError&) {
        return std::nullopt;
    }
}

std::string Station::TakeOpeningNote()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_openingNote, std::string());
}

std::int64_t Station::Now() const
{
    return m_clock ? m_clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void Station::KeepEntriesWhenUnusable(bool keep)
{
    std::lock_guard lock(m_mutex);
    m_keepWhenUnusable = keep;
}

void Station::SetPatience(int milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_patience = milliseconds;
    if (m_journal)
        m_journal->SetPatience(milliseconds);
}

template <typename Use>
auto Station::Reading(Use use) -> decltype(use(std::declval<Journal&>()))
{
    try {
        return Using(use);
    } catch (const JournalError&) {
        std::lock_guard lock(m_mutex);
        // A file that cannot be written is still read: a full disk, or no
        // right to write it.
        if (!m_reader)
            m_reader = std::make_unique<Journal>(m_path, m_clock, JournalAccess::ReadOnly);
        try {
            return use(*m_reader);
        } catch (const JournalError&) {
            m_reader.reset();
            throw;
        }
    }
}

std::vector<Message> Station::Messages()
{
    return Reading([](Journal& j) { return MessageStore(j).All(); });
}

Message Station::ComposedBulletin(const Message& m, std::int64_t at, std::string* why)
{
    const auto said = [why](std::string reason) {
        while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
            reason.pop_back();
        if (why)
            *why = std::move(reason);
    };
    try {
        return Using([&](Journal& j) {
            MessageStore store(j);
            const std::string text = BulletinText(store.All(), at, m.frequency);
            if (text == m.text)
                return m;
            NewMessage changed{m.identity, m.priority, text, m.inForceFrom, m.until};
            changed.frequency = m.frequency;
            changed.bulletin = true;
            if (!store.Edit(m.id, changed)) {
                said("le bulletin n'est plus dans le fichier de la station");
                return m;
            }
            return store.Find(m.id).value_or(m);
        });
    } catch (const JournalError& e) {
        said(e.what());
        return m;
    }
}

std::optional<std::string> Station::Setting(const std::string& key)
{
    return Reading([&](Journal& j) { return j.Setting(key); });
}

std::optional<SlotTable> Station::Slots(std::string* why, Frequency f)
{
    return Reading([&](Journal& j) { return StationSlots(j, why, f); });
}

bool Station::CutAsked(std::int64_t message)
{
    try {
        return Reading([&](Journal& j) { return MessageStore(j).CutAsked(message); });
    } catch (const JournalError&) {
        return false;
    }
}

int Station::Phasing(Frequency f)
{
    return Reading([f](Journal& j) { return StationPhasing(j, f); });
}

bool Station::FlushLocked()
{
    while (!m_queue.empty()) {
        try {
            m_queue.front().run(Open());
            m_queue.pop_front();
        } catch (const JournalError& e) {
            m_writeProblem = e.what();
            m_problem = e.what();
            // Opened afresh next time: the disk may have room again.
            m_journal.reset();
            return false;
        }
    }
    m_writeProblem.clear();
    return true;
}

bool Station::Flush()
{
    std::lock_guard lock(m_mutex);
    return FlushLocked();
}

std::size_t Station::Unwritten() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

std::string Station::WriteProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_writeProblem;
}

std::vector<std::string> Station::UnwrittenLines() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    for (const Write& w : m_queue)
        lines.push_back(w.what);
    return lines;
}

void Station::Record(Write write)
{
    m_queue.push_back(std::move(write));
    FlushLocked();
}

std::int64_t Station::Begin(const Emission& emission, const Output& output, std::optional<std::int64_t> message)
{
    std::lock_guard lock(m_mutex);
    NewEntry entry{emission.identity, emission.onAir, emission.typed, output.Name(), m_program,
                   emission.Total(), output.OnAir() || m_simulatedAir, message, Now()};
    if (m_queue.empty()) {
        try {
            if (const auto id = Open().BeginAtOnce(entry))
                return *id;
        } catch (const JournalError& e) {
            m_writeProblem = e.what();
            m_journal.reset();
            if (!m_keepWhenUnusable)
                throw;
        }
    }
    // Kept: another program holds the file, or it cannot take more.
    const std::int64_t kept = m_nextKept--;
    m_queue.push_back({"émission " + emission.identity.Text() + " commencée le " + FormatTime(*entry.startedAt) +
                           " UTC sur " + output.Name(),
                       [this, kept, entry](Journal& j) { m_written[kept] = j.Begin(entry); }});
    return kept;
}

void Station::Progress(std::int64_t entry, long charactersSent)
{
    std::int64_t id = entry;
    {
        std::lock_guard lock(m_mutex);
        if (entry < 0) {
            const auto written = m_written.find(entry);
            if (written == m_written.end())
                return;
            id = written->second;
        }
    }
    try {
        Using([&](Journal& j) { j.Progress(id, charactersSent); });
    } catch (const JournalError&) {
        // Said at the send's end, which is written the same way.
    }
}

void Station::Complete(std::int64_t entry, const TransmissionResult& result)
{
    std::lock_guard lock(m_mutex);
    const std::int64_t endedAt = Now();
    Record({"fin de l'émission commencée plus haut (" + (result.reason.empty() ? std::string("terminée") : result.reason) +
                ")",
            [this, entry, result, endedAt](Journal& j) {
                const auto written = m_written.find(entry);
                j.Complete(entry < 0 && written != m_written.end() ? written->second : entry, result, endedAt);
            }});
    if (!m_queue.empty())
        throw JournalError(m_writeProblem);
}

void Station::Note(const std::string& kind, const std::string& detail, std::optional<std::int64_t> message)
{
    std::lock_guard lock(m_mutex);
    const std::int64_t at = Now();
    Record({"note du " + FormatTime(at) + " UTC : " + kind + " : " + detail,
            [kind, detail, message, at](Journal& j) { j.Note(kind, detail, message, at); }});
}

void Station::SendStarts(std::int64_t message, double start, bool atOnce)
{
    std::lock_guard lock(m_mutex);
    Record({"début d'émission du message n° " + std::to_string(message),
            [message, start, atOnce](Journal& j) { MessageStore(j).SendStarts(message, start, atOnce); }});
}

void Station::SendEnded(std::int64_t message, const Attempt& attempt)
{
    std::lock_guard lock(m_mutex);
    Record({"fin d'émission du message n° " + std::to_string(message),
            [message, attempt](Journal& j) { MessageStore(j).SendEnded(message, attempt); }});
}

void Station::GiveUpAtOnce(std::int64_t message)
{
    std::lock_guard lock(m_mutex);
    Record({"message n° " + std::to_string(message) + " remis à son prochain créneau",
            [message](Journal& j) { MessageStore(j).GiveUpAtOnce(message); }});
}

ProgressTicker::ProgressTicker(std::function<void(long charactersSent)> write, const SendControl& control)
    : m_thread([this, write = std::move(write), &control] {
        std::unique_lock lock(m_mutex);
        long written = -1;
        while (!m_changed.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; })) {
            const long sent = control.Sent();
            if (sent == written)
                continue;
            lock.unlock();
            write(sent);
            lock.lock();
            written = sent;
        }
    })
{
}

ProgressTicker::~ProgressTicker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

} // namespace navtex::station
