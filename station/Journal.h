// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of the station's emissions: every send, from the window or
// navtex-send, on any output, is written when it starts and completed when
// it ends, so that a crash or a power cut leaves it marked as interrupted,
// never lost. One SQLite file for every program of the station, in
// write-ahead logging, one transaction per change, so that several programs
// can write at once.
//
// It also says which serial numbers are free: a number counts as used once
// a send of it went out whole, and receivers ignore a repeat of it for 72
// hours.
#pragma once

#include "Identity.h"
#include "JournalError.h"
#include "Output.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace navtex::station {

// The station's settings: its letter (B1), its slot table when not the
// letter's own.
inline constexpr const char* STATION_LETTER_SETTING = "station";
inline constexpr const char* SLOT_TABLE_SETTING = "slots";
// The output and monitor a service broadcasts on (run's options).
inline constexpr const char* OUTPUT_SETTING = "output";
// The seconds of phasing before each broadcast.
inline constexpr const char* PHASING_SETTING = "phasing";
// The subjects the station was given for its tests, beyond those in use.
inline constexpr const char* TEST_SUBJECTS_SETTING = "test_subjects";


struct JournalEntry {
    // Running: its program is still sending. Interrupted: its program ended
    // (or the machine stopped) before the send did.
    enum class State { Running, Interrupted, Ended };

    std::int64_t id = 0;
    std::int64_t startedAt = 0; // Unix time, UTC
    std::int64_t endedAt = 0;   // Ended only
    Identity identity;
    std::string text;    // as ships printed it
    std::string typed;   // as the operator typed it, when it differs
    std::string output;  // as the operator reads it: « port parallèle parport0 »
    std::string program; // navtex-station, navtex-send
    bool onAir = true;   // a transmitter; a file or the simulated line reach no ship
    State state = State::Running;
    Outcome outcome = Outcome::Completed; // Ended only
    long charactersSent = 0;
    long total = 0;
    std::string reason;
    // The off-air check's words, and whether it heard the send as sent;
    // empty and nothing without a check.
    std::string offAir;
    std::optional<bool> offAirConforming;
    // The message in force it broadcast, for the broadcaster's sends.
    std::optional<std::int64_t> message;
    // The frequency it went out on, in kHz (518, 490, 4209): a message's
    // service, 518 for every other send.
    int frequency = 518;

    // "terminée", "annulée", "interrompue"...
    std::string OutcomeText() const;
};

// Whether a program writes the journal or only shows it.
enum class JournalAccess { ReadWrite, ReadOnly };

// A send about to start.
struct NewEntry {
    Identity identity;
    std::string text;  // as ships print it
    std::string typed; // as typed; empty when the same as text
    std::string output;
    std::string program;
    long total = 0;
    bool onAir = true;
    std::optional<std::int64_t> message{}; // the message in force it broadcasts
    // When it started, for a record written after the send; now otherwise.
    std::optional<std::int64_t> startedAt{};
};

// What the broadcaster notes that is not a send: a slot missed, a message
// that waits for the next slot, a clock not synchronised.
struct JournalEvent {
    std::int64_t id = 0;
    std::int64_t at = 0; // Unix time, UTC
    std::string kind;    // French, short: « créneau manqué », « reporté »…
    std::string detail;  // French
    std::optional<std::int64_t> message;
};

class Journal {
public:
    // Unix time, UTC, in seconds; tests put their own clock here.
    using Clock = std::function<std::int64_t()>;

    // $NAVTEX_STATION_FILE when set (an absolute path: the station's file
    // shared with its broadcaster, /var/lib/navtex-station/journal.sqlite
    // once installed), else $XDG_DATA_HOME/navtex-station/journal.sqlite,
    // or under ~/.local/share when XDG_DATA_HOME is not set.
    static std::string DefaultPath();

    // Opens the journal at `path`, creating it and its folder if need be,
    // converting an older layout. An empty file (as the package makes it)
    // becomes the journal where it stands; a file that is not a journal is
    // set aside under a dated name and a new one begins; a file with
    // damaged pages is still written to. Each is said in OpeningNote(). In
    // a folder set-group-ID, its files stay writable by the group.
    // Read-only, nothing is created, set aside or converted: a program that
    // only shows the journal needs no right to write it. Throws JournalError.
    explicit Journal(std::string path, Clock clock = {}, JournalAccess access = JournalAccess::ReadWrite);

    // What the opening found worth telling the operator (French), or empty.
    const std::string& OpeningNote() const { return m_openingNote; }
    bool Damaged() const { return m_damaged; }

    // Unix time, UTC, as the journal's clock gives it.
    std::int64_t Now() const;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // How long a write waits for another program that holds the file
    // (10 s unless set) before it fails with JournalError.
    void SetPatience(int milliseconds);

    // Every call below is one transaction, safe from any thread, and throws
    // JournalError when the file cannot be read or written.

    // Records a send as it starts; the entry's id. Waits for another
    // program's write for up to 10 s.
    std::int64_t Begin(const NewEntry& entry);
    // The same without waiting more than a moment: nothing when another
    // program holds the journal, so that a send never waits for its record.
    std::optional<std::int64_t> BeginAtOnce(const NewEntry& entry);
    // The characters out so far, while the send runs: a program killed in
    // the middle leaves a true count.
    void Progress(std::int64_t entry, long charactersSent);
    // `endedAt` for a record written after the send; now otherwise.
    void Complete(std::int64_t entry, const TransmissionResult& result, std::optional<std::int64_t> endedAt = {});

    // Newest first. From a damaged file, every entry that can still be
    // read; `note` then says how many could not be (French).
    std::vector<JournalEntry> Entries(std::string* note = nullptr) const;
    // The latest send that broadcast the message in force `message`.
    std::optional<JournalEntry> LatestSendOf(std::int64_t message) const;


    // The latest whole send on the air, in the last 72 hours, of the same
    // B1 B2 B3 B4 with another text (as ships printed it): receivers that
    // printed it will discard `text` as already printed. Never for serial 00.
    // Receivers hear one frequency: `frequency` (518, 490, 4209) is the one.
    std::optional<JournalEntry> RecentConflict(const Identity& id, const std::string& text, int frequency = 518) const;

    // The station's settings kept between runs (the station letter).
    std::optional<std::string> Setting(const std::string& key) const;
    void SetSetting(const std::string& key, const std::string& value);
    void ClearSetting(const std::string& key);

    // A copy of the whole file at `path` (replaced if there), in the same
    // layout: a simulated day plays on it, never on the station's own.
    void CopyTo(const std::string& path) const;

    // The broadcaster's notes, newest first.
    // `at` for a note written after the moment it tells of; now otherwise.
    void Note(const std::string& kind, const std::string& detail, std::optional<std::int64_t> message = {},
              std::optional<std::int64_t> at = {});
    // From a damaged file, every note still whole on its page; `note` then
    // says how many could be read and how many are lost (French).
    std::vector<JournalEvent> Events(std::string* note = nullptr) const;

private:
    friend class MessageStore; // the messages in force live in the same file
    void Open(JournalAccess access);
    void CreateSchema();
    void SetAside(const std::string& why);
    void ShareWithTheGroup() const;
    std::int64_t BeginLocked(const NewEntry& entry); // under m_mutex
    std::string EntryColumns() const;

    std::string m_path;
    Clock m_clock;
    sqlite3* m_db = nullptr;
    mutable std::mutex m_mutex; // m_db
    std::int64_t m_version = 0;
    int m_patience = 10000; // milliseconds
    bool m_damaged = false;
    bool m_notADatabase = false;
    std::string m_openingNote;
};

// "2026-12-16 07:39:25", UTC.
std::string FormatTime(std::int64_t unixTime);

// How a CSV export is written: the common convention (UTF-8, commas), for
// scripts, or the one French spreadsheets read (UTF-8 with its byte-order
// mark, semicolons, since the comma is their decimal sign).
enum class CsvStyle { Common, French };

// Quoted where needed, a header line first, CR LF between records.
std::string Csv(const std::vector<JournalEntry>& entries, CsvStyle style = CsvStyle::Common);

} // namespace navtex::station
