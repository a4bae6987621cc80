// The station's rules around a send, the same for the window, navtex-send
// and the broadcaster: the station's letter, the serial number to propose,
// the warning for a number ships would discard as already printed, and the
// record of every send in the journal of emissions.
//
// The journal is opened on first use and again after it failed; a journal
// that cannot be used never keeps a send from going out: each call says why
// (JournalError) and the caller decides what the operator is told. Safe from
// any thread: the window asks while its worker completes a send.
#pragma once

#include "Emission.h"
#include "Journal.h"
#include "MessageStore.h"
#include "Output.h"

#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace navtex::station {

// A number already on the air with another text in the last 72 hours.
// A number that ships would take for another message: `earlier` went out
// under it with another text in the last 72 hours, or a message in force
// in the broadcasts has it (`inForce`, its text).
struct RepeatedNumber {
    JournalEntry earlier;
    std::optional<std::string> inForce;
    int nextFree = 0; // the number to send under instead
};

class Station {
public:
    // `program` is how the journal names the sender: navtex-station,
    // navtex-send, navtex-broadcast. An empty path is the default journal.
    explicit Station(std::string program, std::string journalPath = {}, Journal::Clock clock = {});
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Opens the journal if need be; false, with JournalProblem() saying
    // why, when it cannot be.
    bool OpenJournal();
    // Why the journal could not be opened or used the last time, if so.
    std::string JournalProblem() const;

    // The journal's entries, newest first. Throws JournalError.
    std::vector<JournalEntry> Entries();

    // The station's letter (B1), kept between runs; nothing until chosen.
    std::optional<char> Letter();
    // The station takes `letter` (ChangeStationLetter): refused with
    // MessageRefused while messages are in force under another letter,
    // unless `renumber`; then what each became.
    std::vector<Renumbered> SetLetter(char letter, bool renumber = false);

    // The number to propose for B1 B2: the journal's, or 01 when it cannot say.
    int ProposedSerial(char station, char subject);

    // Whether sending `emission` on `output` repeats a number ships would
    // discard. Never for a file or the simulated line (they reach no ship),
    // nor for 00; nothing when the journal cannot say.
    std::optional<RepeatedNumber> CheckRepeat(const Emission& emission, const Output& output);

    // What opening the journal found worth telling (a damaged file, one
    // set aside), once: empty after it was taken.
    std::string TakeOpeningNote();

    // The send's entry, written before anything goes out, with the message
    // in force it broadcasts if any. Another program holding the journal
    // never holds up the send: the entry is then kept here and written
    // with the send's end. Throws JournalError.
    std::int64_t Begin(const Emission& emission, const Output& output, std::optional<std::int64_t> message = {});
    // The characters out so far, while the send runs; never waits.
    void Progress(std::int64_t entry, long charactersSent);
    // Its ending. Throws JournalError.
    void Complete(std::int64_t entry, const TransmissionResult& result);

private:
    // Runs `use` on the journal, opened if need be; a JournalError is kept
    // as the problem, and the journal opened afresh next time.
    template <typename Use>
    auto Using(Use use) -> decltype(use(std::declval<Journal&>()));
    Journal& Open(); // under m_mutex

    std::string m_program;
    std::string m_path;
    Journal::Clock m_clock;
    mutable std::mutex m_mutex; // m_journal, m_problem
    std::unique_ptr<Journal> m_journal;
    std::string m_problem;
    std::string m_openingNote;
    // Entries not yet written, the journal being held by another program:
    // by their number here, below zero.
    std::map<std::int64_t, NewEntry> m_pending;
    std::int64_t m_nextPending = -1;
};

// While it lives, hands the send's count to `write` once a second when it
// changed: the journal's count stays current, so that a program killed in
// the middle of a send leaves a true one.
class ProgressTicker {
public:
    ProgressTicker(std::function<void(long charactersSent)> write, const SendControl& control);
    ~ProgressTicker();
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace navtex::station
