#include "Station.h"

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
    const auto letter = Using([](Journal& j) { return j.Setting(STATION_LETTER_SETTING); });
    if (letter && letter->size() == 1 && (*letter)[0] >= 'A' && (*letter)[0] <= 'Z')
        return (*letter)[0];
    return std::nullopt;
}

void Station::SetLetter(char letter)
{
    Using([letter](Journal& j) { j.SetSetting(STATION_LETTER_SETTING, std::string(1, letter)); });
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
            auto earlier = j.RecentConflict(emission.identity, emission.onAir);
            if (!earlier)
                return std::nullopt;
            return RepeatedNumber{std::move(*earlier),
                                  j.ProposedSerial(emission.identity.station, emission.identity.subject)};
        });
    } catch (const JournalError&) {
        return std::nullopt;
    }
}

std::int64_t Station::Begin(const Emission& emission, const Output& output, std::optional<std::int64_t> message)
{
    return Using([&](Journal& j) {
        return j.Begin({emission.identity, emission.onAir, emission.typed, output.Name(), m_program, emission.Total(),
                        output.OnAir(), message});
    });
}

void Station::Complete(std::int64_t entry, const TransmissionResult& result)
{
    Using([&](Journal& j) { j.Complete(entry, result); });
}

} // namespace navtex::station
