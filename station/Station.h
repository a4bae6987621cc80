// SPDX-License-Identifier: GPL-3.0-or-later
// The station's rules around a send, the same for the window, navtex-send
// and the broadcaster: the station's letter, the serial number to propose,
// the warning for a number ships would discard as already printed, and the
// record of every send in the journal of emissions.
//
// The journal is opened on first use and again after it failed; a journal
// that cannot be used never keeps a send from going out. A record the file
// cannot take now (another program holds it, the disk is full) is kept, in
// order with the others, and written by Flush once the file takes it
// again; nothing is lost while the program runs, and what is still kept
// when it ends can be said (UnwrittenLines). Safe from any thread: the
// window asks while its worker completes a send.
#pragma once

#include "Emission.h"
#include "Journal.h"
#include "MessageStore.h"
#include "Output.h"

#include <cstdint>
#include <deque>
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

    // The number to propose for B1 B2 (MessageStore::Propose, without the
    // overflow into L, which the operator chooses), or 01 when it cannot
    // say or none is free.
    int ProposedSerial(char station, char subject);
    // The number to propose after a send of `sent` went out whole: on the
    // air, the proposal; off it (a file, the simulated line) the station's
    // numbers are not used, but the receiver listening there remembers
    // this one: the number after it.
    int SerialAfter(const Identity& sent, bool onAir);

    // Whether sending `emission` on `output` repeats a number ships would
    // discard. Never for a file or the simulated line (they reach no ship),
    // nor for 00; nothing when the journal cannot say.
    std::optional<RepeatedNumber> CheckRepeat(const Emission& emission, const Output& output);

    // What opening the journal found worth telling (a damaged file, one
    // set aside), once: empty after it was taken.
    std::string TakeOpeningNote();

    // How long a record waits for another program that holds the file
    // before it is kept for later (10 s unless set).
    void SetPatience(int milliseconds);
    // Whether a send's entry is kept for later too when the file cannot be
    // opened at all (a full disk): the broadcaster's way, which has no
    // operator to ask. Otherwise Begin throws, for the caller to say so.
    void KeepEntriesWhenUnusable(bool keep);

    // The send's entry, written before anything goes out, with the message
    // in force it broadcasts if any. Another program holding the journal
    // never holds up the send: the entry is then kept here and written
    // later. Throws JournalError when the journal cannot be opened at all.
    std::int64_t Begin(const Emission& emission, const Output& output, std::optional<std::int64_t> message = {});
    // The characters out so far, while the send runs; never waits.
    void Progress(std::int64_t entry, long charactersSent);
    // Its ending. Throws JournalError when it could not be written now: it
    // is kept, and written by Flush.
    void Complete(std::int64_t entry, const TransmissionResult& result);
    // Whether the entry was written to the file at its start (not kept).
    static bool Written(std::int64_t entry) { return entry >= 0; }

    // The broadcaster's records: its notes, what became of the sends of a
    // message in force. Kept for later when the file cannot take them;
    // never throw.
    void Note(const std::string& kind, const std::string& detail, std::optional<std::int64_t> message = {});
    void SendStarts(std::int64_t message, double start, bool atOnce);
    void SendEnded(std::int64_t message, const Attempt& attempt);
    void GiveUpAtOnce(std::int64_t message);

    // The station's messages, as its file has them; read without writing
    // when the file cannot be written (a full disk, no right to write).
    // Throws JournalError when it cannot be read either.
    std::vector<Message> Messages();
    // The bulletin of warnings in force `m`, its list made again as it goes
    // at `at`, so that it says what is in force then; as it was when the
    // file cannot take the change, `why` then saying so.
    Message ComposedBulletin(const Message& m, std::int64_t at, std::string* why = nullptr);
    // The station's setting `key`, read the same way.
    std::optional<std::string> Setting(const std::string& key);
    // Its slots (StationSlots) and its broadcasts' phasing (StationPhasing),
    // read the same way.
    // A simulated day's files stand for the air: their sends use numbers
    // as a transmitter's would, so that the day numbers as it would on air.
    void SimulateTheAir() { m_simulatedAir = true; }
    std::optional<SlotTable> Slots(std::string* why, Frequency f = Frequency::F518);
    int Phasing(Frequency f = Frequency::F518);
    // Whether a stop at once of the message's send was asked (cancel
    // --now); false when the file cannot say.
    bool CutAsked(std::int64_t message);

    // Writes what was kept, in order, as far as the file takes it now; true
    // when nothing is left. Why the last write failed: WriteProblem().
    bool Flush();
    std::size_t Unwritten() const;
    std::string WriteProblem() const;
    // What is still kept, one line each (French), for the program's last
    // word when it ends with records the file never took.
    std::vector<std::string> UnwrittenLines() const;

private:
    // A record to write, and what it is, for the last word.
    struct Write {
        std::string what;
        std::function<void(Journal&)> run;
    };

    // Runs `use` on the journal, opened if need be; a JournalError is kept
    // as the problem, and the journal opened afresh next time.
    template <typename Use>
    auto Using(Use use) -> decltype(use(std::declval<Journal&>()));
    // The same for reading: the file opened read-only when it cannot be
    // opened to write.
    template <typename Use>
    auto Reading(Use use) -> decltype(use(std::declval<Journal&>()));
    Journal& Open(); // under m_mutex
    std::int64_t Now() const; // the journal's clock
    // Writes now what the queue holds, then `write`; keeps what the file
    // does not take. Under m_mutex.
    void Record(Write write);
    bool FlushLocked();

    std::string m_program;
    std::string m_path;
    Journal::Clock m_clock;
    mutable std::mutex m_mutex; // m_journal, m_problem
    std::unique_ptr<Journal> m_journal;
    std::string m_problem;
    std::string m_openingNote;
    int m_patience = 10000;
    bool m_keepWhenUnusable = false;
    // Records not yet written, in order; an entry kept is known by a number
    // below zero until its start is written, then by its own.
    std::deque<Write> m_queue;
    std::map<std::int64_t, std::int64_t> m_written;
    std::int64_t m_nextKept = -1;
    std::string m_writeProblem;
    std::unique_ptr<Journal> m_reader;
    bool m_simulatedAir = false;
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
