#include "Station.h"

#include "MessageStore.h"
#include "StationSettings.h"

#include <chrono>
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
        return Using([&](Journal& j) { return j.ProposedSerial(station, subject); });
    } catch (const JournalError&) {
        return FollowingSerial(0);
    }
}

std::optional<RepeatedNumber> Station::CheckRepeat(const Emission& emission, const Output& output)
{
    if (!output.OnAir())
        return std::nullopt;
    try {
        return Using([&](Journal& j) -> std::optional<RepeatedNumber> {
            const int next = j.ProposedSerial(emission.identity.station, emission.identity.subject);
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

std::int64_t Station::Begin(const Emission& emission, const Output& output, std::optional<std::int64_t> message)
{
    return Using([&](Journal& j) {
        NewEntry entry{emission.identity, emission.onAir, emission.typed, output.Name(), m_program,
                       emission.Total(), output.OnAir(), message, j.Now()};
        if (const auto id = j.BeginAtOnce(entry))
            return *id;
        const std::int64_t pending = m_nextPending--;
        m_pending.emplace(pending, std::move(entry));
        return pending;
    });
}

void Station::Progress(std::int64_t entry, long charactersSent)
{
    if (entry < 0)
        return;
    try {
        Using([&](Journal& j) { j.Progress(entry, charactersSent); });
    } catch (const JournalError&) {
        // Said at the send's end, which is written the same way.
    }
}

void Station::Complete(std::int64_t entry, const TransmissionResult& result)
{
    Using([&](Journal& j) {
        if (entry < 0) {
            // Written now, with the time the send began.
            const auto pending = m_pending.find(entry);
            if (pending == m_pending.end())
                return;
            j.Complete(j.Begin(pending->second), result);
            // Kept until written: a journal still held is tried again.
            m_pending.erase(pending);
            return;
        }
        j.Complete(entry, result);
    });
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
