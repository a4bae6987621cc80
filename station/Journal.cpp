// SPDX-License-Identifier: GPL-3.0-or-later
#include "Journal.h"

#include "Database.h"
#include "PageScan.h"
#include "ProcessIdentity.h"
#include "SystemReason.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace navtex::station {

namespace {

// The file's layout; raised when it changes, with a step that converts the
// layout before it.
constexpr int SCHEMA_VERSION = 5;

// What a send waits for its record, at most, before going without it.
constexpr int AT_ONCE_MS = 200;

const char* const OUTCOME_KEYS[] = {"completed",      "cancelled", "clock_lost", "output_failed",
                                    "line_disturbed", "busy"};

const char* OutcomeKey(Outcome outcome)
{
    return OUTCOME_KEYS[static_cast<int>(outcome)];
}

std::optional<Outcome> OutcomeOf(const std::string& key)
{
    for (int i = 0; i < static_cast<int>(std::size(OUTCOME_KEYS)); ++i)
        if (key == OUTCOME_KEYS[i])
            return static_cast<Outcome>(i);
    return std::nullopt;
}

std::string FolderReason(const std::error_code& ec)
{
    if (ec == std::errc::file_exists)
        return "un élément du chemin n'est pas un dossier";
    return SystemReason(ec.value());
}


std::string QuotedCsv(const std::string& field, char separator)
{
    if (field.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// A send was on the air unless it went to a file or the simulated line:
// what a file of layout 1, read as it stands, tells by its output.
constexpr const char* ON_AIR_BY_OUTPUT =
    "CASE WHEN output LIKE 'fichier son%' OR output LIKE 'ligne simulée%' THEN 0 ELSE 1 END";

// From a statement, or from a row read off the file's pages.
template <typename Row>
JournalEntry ReadEntry(const Row& s)
{
    JournalEntry e;
    e.id = s.Int(0);
    e.startedAt = s.Int(1);
    const std::string station = s.Text(3);
    const std::string subject = s.Text(4);
    e.identity = {station.empty() ? '?' : station[0], subject.empty() ? '?' : subject[0],
                  static_cast<int>(s.Int(5))};
    e.text = s.Text(6);
    e.output = s.Text(7);
    e.program = s.Text(8);
    e.charactersSent = static_cast<long>(s.Int(10));
    e.total = static_cast<long>(s.Int(11));
    e.reason = s.Text(12);
    e.typed = s.Text(14);
    e.onAir = s.Int(15) != 0;
    e.offAir = s.Text(16);
    if (!s.IsNull(17))
        e.offAirConforming = s.Int(17) != 0;
    if (!s.IsNull(18))
        e.message = s.Int(18);
    e.frequency = static_cast<int>(s.Int(19));
    if (s.IsNull(2)) {
        e.state = StillRunning(s.Text(13)) ? JournalEntry::State::Running : JournalEntry::State::Interrupted;
    } else {
        e.state = JournalEntry::State::Ended;
        e.endedAt = s.Int(2);
        e.outcome = OutcomeOf(s.Text(9)).value_or(Outcome::OutputFailed);
    }
    return e;
}

} // namespace

std::string JournalEntry::OutcomeText() const
{
    switch (state) {
    case State::Running:
        return "en cours";
    case State::Interrupted:
        return "interrompue";
    case State::Ended:
        break;
    }
    switch (outcome) {
    case Outcome::Completed:
        return "terminée";
    case Outcome::Cancelled:
        return "annulée";
    case Outcome::ClockLost:
        return "horloge perdue";
    case Outcome::OutputFailed:
        return "sortie en défaut";
    case Outcome::LineDisturbed:
        return "ligne perturbée";
    case Outcome::Busy:
        return "refusée, sortie occupée";
    }
    return {};
}

std::string Journal::DefaultPath()
{
    // One file for the whole station, whoever runs it: the broadcaster's
    // service sets it, and an operator who shares it.
    // A relative name is the operator's, from where the program runs: never
    // silently another station's file.
    if (const char* file = std::getenv("NAVTEX_STATION_FILE"); file && *file) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(file, ec);
        return ec ? std::string(file) : absolute.lexically_normal().string();
    }
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* user = getpwuid(getuid());
            home = user ? user->pw_dir : "/";
        }
        data = std::filesystem::path(home) / ".local" / "share";
    }
    return (data / "navtex-station" / "journal.sqlite").string();
}

namespace {

std::int64_t SchemaVersion(sqlite3* db, const std::string& path)
{
    Statement version(db, path, "PRAGMA user_version", "ouverture impossible");
    version.Step();
    return version.Int(0);
}

} // namespace

Journal::Journal(std::string path, Clock clock, JournalAccess access)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
{
    if (access == JournalAccess::ReadOnly) {
        Open(access);
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            FailDatabase(m_path, "création du dossier « " + folder.string() + " » impossible", FolderReason(ec));
    }
    // Programs that open the journal at once take turns until it is set
    // up: a file another one has just created is empty for a moment, and
    // must not be taken for one cut to nothing.
    struct OpeningTurn {
        int fd = -1;
        ~OpeningTurn()
        {
            if (fd >= 0)
                close(fd);
        }
    } turn;
    std::error_code ec;
    const bool existed = std::filesystem::exists(m_path, ec);
    turn.fd = open((m_path + ".ouverture").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (turn.fd >= 0)
        flock(turn.fd, LOCK_EX);
    // An empty file is the station's file to be: the package makes it so,
    // with the owner and the rights the station's group needs. It is made
    // the journal where it stands, and that is said once.
    const bool empty =
        existed && std::filesystem::exists(m_path, ec) && std::filesystem::file_size(m_path, ec) == 0 && !ec;
    try {
        Open(access);
    } catch (const JournalError&) {
        // Not a journal at all: set aside, and a new one begins.
        if (!m_notADatabase)
            throw;
        SetAside("ce n'était pas un journal lisible");
        Open(access);
    }
    if (empty)
        m_openingNote = "Le fichier de la station « " + m_path +
                        " » était vide (0 octet) : il devient le fichier de la station, avec son propriétaire et ses "
                        "droits.";
    ShareWithTheGroup();
}

void Journal::ShareWithTheGroup() const
{
    // In a folder shared by the station's group (set-group-ID, as the
    // package makes /var/lib/navtex-station), every file the programs make
    // stays writable by the group: the broadcaster's system user and the
    // operators in its group write the same file. SQLite gives its -wal
    // and -shm the rights of the file itself.
    struct stat folder {};
    const std::string dir = std::filesystem::path(m_path).parent_path().string();
    if (stat(dir.empty() ? "." : dir.c_str(), &folder) != 0 || (folder.st_mode & S_ISGID) == 0)
        return;
    for (const std::string& file : {m_path, m_path + "-wal", m_path + "-shm", m_path + ".ouverture"}) {
        struct stat st {};
        if (stat(file.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & S_IWGRP) == 0)
            chmod(file.c_str(), (st.st_mode & 07777) | S_IRGRP | S_IWGRP);
    }
}

void Journal::SetAside(const std::string& why)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string aside = m_path + ".mis-de-cote-" + stamp;
    std::error_code ec;
    std::filesystem::rename(m_path, aside, ec);
    if (ec)
        FailDatabase(m_path, "ouverture impossible",
                     why + ", et il ne peut être mis de côté (" + SystemReason(ec.value()) + ")");
    // What SQLite kept beside it belongs to it.
    for (const char* companion : {"-wal", "-shm"}) {
        std::error_code ignored;
        if (std::filesystem::exists(m_path + companion, ignored))
            std::filesystem::rename(m_path + companion, aside + companion, ignored);
    }
    m_openingNote = "Le journal des émissions « " + m_path + " » était inutilisable (" + why +
                    ") : il a été mis de côté sous « " + aside + " », et un nouveau journal commence.";
}

void Journal::Open(JournalAccess access)
{
    m_notADatabase = false;
    if (access == JournalAccess::ReadOnly) {
        std::error_code ec;
        if (!std::filesystem::exists(m_path, ec)) {
            // Where the first folder that exists is not one, no journal can be.
            for (std::filesystem::path up = std::filesystem::path(m_path).parent_path(); !up.empty() && up != up.parent_path();
                 up = up.parent_path())
                if (std::filesystem::exists(up, ec)) {
                    if (!std::filesystem::is_directory(up, ec))
                        FailDatabase(m_path, "lecture impossible", "un élément du chemin n'est pas un dossier");
                    break;
                }
            FailDatabase(m_path, "lecture impossible", "il n'existe pas encore : aucune émission n'y a été inscrite");
        }
    }
    // Read-only by URI; a folder one may not write in leaves SQLite no room
    // for its shared memory, and the file is then read as it stands.
    const auto open = [&](const std::string& uri, int flags) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return sqlite3_open_v2(uri.c_str(), &m_db, flags | SQLITE_OPEN_URI, nullptr);
    };
    std::string uri = "file:" + m_path;
    for (const char c : std::string("?#"))
        for (std::size_t at = uri.find(c); at != std::string::npos; at = uri.find(c, at + 3))
            uri.replace(at, 1, c == '?' ? "%3f" : "%23");
    int rc = access == JournalAccess::ReadOnly ? open(uri + "?mode=ro", SQLITE_OPEN_READONLY)
                                               : open(uri, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (rc != SQLITE_OK) {
        const int system = m_db ? sqlite3_system_errno(m_db) : 0;
        sqlite3_close(m_db);
        m_db = nullptr;
        FailDatabase(m_path, "ouverture impossible", SqliteReason(rc, system));
    }
    try {
        sqlite3_busy_timeout(m_db, m_patience);
        if (access == JournalAccess::ReadWrite) {
            // Writers never block readers, and a crash leaves the file whole.
            const int mode = sqlite3_exec(m_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
            if ((mode & 0xFF) == SQLITE_NOTADB) {
                m_notADatabase = true;
                FailDatabase(m_path, "ouverture impossible", SqliteReason(mode));
            }
            if (mode != SQLITE_OK)
                FailDatabase(m_path, "ouverture impossible", SqliteReason(mode, sqlite3_system_errno(m_db)));
            // Every change on the disk before the send it records goes on.
            Statement(m_db, m_path, "PRAGMA synchronous = FULL", "ouverture impossible").Run();
            CreateSchema();
        } else {
            const int probe = sqlite3_exec(m_db, "PRAGMA user_version", nullptr, nullptr, nullptr);
            if ((probe & 0xFF) == SQLITE_CANTOPEN || (probe & 0xFF) == SQLITE_READONLY || (probe & 0xFF) == SQLITE_FULL ||
                (probe & 0xFF) == SQLITE_IOERR) {
                // No room for the shared memory (a folder one may not
                // write in, a full disk): the file as it stands.
                rc = open(uri + "?immutable=1", SQLITE_OPEN_READONLY);
                if (rc != SQLITE_OK)
                    FailDatabase(m_path, "ouverture impossible", SqliteReason(rc, sqlite3_system_errno(m_db)));
            }
            m_version = SchemaVersion(m_db, m_path);
            if (m_version > SCHEMA_VERSION)
                FailDatabase(m_path, "lecture impossible",
                             "il a été écrit par une version plus récente de la station (schéma " +
                                 std::to_string(m_version) + ")");
        }
        // A damaged page loses what it held, not the rest: said, and the
        // journal still used.
        Statement check(m_db, m_path, "PRAGMA quick_check(1)", "ouverture impossible");
        m_damaged = check.Step() && check.Text(0) != "ok";
        if (m_damaged)
            m_openingNote = "Le journal des émissions « " + m_path +
                            " » est endommagé : les émissions y sont toujours inscrites, mais des entrées "
                            "anciennes peuvent être illisibles. Faites-en une copie, puis réparez-la (sqlite3 "
                            "« .recover »).";
    } catch (const JournalError&) {
        // A file not a database shows on the first statement as well.
        if ((sqlite3_errcode(m_db) & 0xFF) == SQLITE_NOTADB)
            m_notADatabase = true;
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Journal::~Journal()
{
    sqlite3_close(m_db);
}


namespace {

// The statements that take a file from layout N to N + 1; a new file goes
// through every one of them, an older one from where it stands.
const std::vector<std::vector<const char*>>& SchemaSteps()
{
    static const std::vector<std::vector<const char*>> steps{
        // 0 to 1: the journal of emissions and the settings. ended_at and
        // outcome stay NULL until the send has ended; process tells a send
        // still running from an interrupted one.
        {"CREATE TABLE emission ("
         " id INTEGER PRIMARY KEY,"
         " started_at INTEGER NOT NULL,"
         " ended_at INTEGER,"
         " station TEXT NOT NULL,"
         " subject TEXT NOT NULL,"
         " serial INTEGER NOT NULL,"
         " text TEXT NOT NULL,"
         " output TEXT NOT NULL,"
         " program TEXT NOT NULL,"
         " outcome TEXT,"
         " characters_sent INTEGER NOT NULL DEFAULT 0,"
         " characters_total INTEGER NOT NULL,"
         " reason TEXT NOT NULL DEFAULT '',"
         " process TEXT NOT NULL)",
         "CREATE INDEX emission_identity ON emission (station, subject, outcome, ended_at)",
         "CREATE TABLE setting (key TEXT PRIMARY KEY, value TEXT NOT NULL)"},
        // 1 to 2: whether a send reached ships (a file or the simulated line
        // did not, and used no number: the older sends say so by their
        // output), the text as typed beside the text as printed, and the
        // off-air check.
        {"ALTER TABLE emission ADD COLUMN on_air INTEGER NOT NULL DEFAULT 1",
         "UPDATE emission SET on_air = 0 WHERE output LIKE 'fichier son%' OR output LIKE 'ligne simulée%'",
         "ALTER TABLE emission ADD COLUMN typed TEXT",
         "ALTER TABLE emission ADD COLUMN off_air TEXT",
         "ALTER TABLE emission ADD COLUMN off_air_ok INTEGER"},
        // 2 to 3: the messages in force, which the broadcaster sends at
        // every slot until they are cancelled or expire; the sends that
        // broadcast them point to them; its notes.
        {"CREATE TABLE message ("
         " id INTEGER PRIMARY KEY,"
         " station TEXT NOT NULL,"
         " subject TEXT NOT NULL,"
         " serial INTEGER NOT NULL,"
         " priority TEXT NOT NULL,"
         " text TEXT NOT NULL,"
         " in_force_from INTEGER NOT NULL,"
         " until INTEGER,"
         " cancelled_at INTEGER,"
         " immediate_done INTEGER NOT NULL DEFAULT 0,"
         " broadcasts INTEGER NOT NULL DEFAULT 0,"
         " last_broadcast INTEGER)",
         "ALTER TABLE emission ADD COLUMN message INTEGER REFERENCES message (id)",
         "CREATE INDEX emission_message ON emission (message, started_at)",
         "CREATE TABLE event ("
         " id INTEGER PRIMARY KEY,"
         " at INTEGER NOT NULL,"
         " kind TEXT NOT NULL,"
         " detail TEXT NOT NULL DEFAULT '',"
         " message INTEGER REFERENCES message (id))"},
        // 3 to 4: what became of each message's sends, as the broadcaster's
        // plan weighs them: when a broadcast at once is due (it replaces
        // immediate_done, kept unread), failures in a row, and its latest
        // send, written as it starts so that a send cut by a stop or a crash
        // is known as such.
        {"ALTER TABLE message ADD COLUMN at_once_due REAL",
         "UPDATE message SET at_once_due = in_force_from WHERE immediate_done = 0 AND priority <> 'routine'",
         "ALTER TABLE message ADD COLUMN failures_in_a_row INTEGER NOT NULL DEFAULT 0",
         "ALTER TABLE message ADD COLUMN attempt_start REAL",
         "ALTER TABLE message ADD COLUMN attempt_end REAL",
         "ALTER TABLE message ADD COLUMN attempt_result TEXT",
         "ALTER TABLE message ADD COLUMN attempt_at_once INTEGER NOT NULL DEFAULT 0",
         // Cancelled with its send under way stopped at once (cancel --now).
         "ALTER TABLE message ADD COLUMN cut_asked INTEGER NOT NULL DEFAULT 0"},
        // 4 to 5: the station's services. Each message and each send is on
        // one frequency (518 kHz before); a message may be another
        // language's version of one (cancelled and expiring with it); a
        // warning's series and number, those it cancels when it first goes
        // out, which one cancelled it; the bulletin of warnings in force.
        {"ALTER TABLE message ADD COLUMN frequency INTEGER NOT NULL DEFAULT 518",
         "ALTER TABLE message ADD COLUMN version_of INTEGER REFERENCES message (id)",
         "ALTER TABLE message ADD COLUMN series TEXT NOT NULL DEFAULT ''",
         "ALTER TABLE message ADD COLUMN cancels TEXT NOT NULL DEFAULT ''",
         "ALTER TABLE message ADD COLUMN cancelled_by INTEGER REFERENCES message (id)",
         "ALTER TABLE message ADD COLUMN bulletin INTEGER NOT NULL DEFAULT 0",
         "ALTER TABLE emission ADD COLUMN frequency INTEGER NOT NULL DEFAULT 518",
         "CREATE INDEX message_version ON message (version_of)"},
    };
    return steps;
}

} // namespace

void Journal::CreateSchema()
{
    static_assert(SCHEMA_VERSION == 5, "SchemaSteps() holds one step a version");
    // A reader of a current journal takes no write lock.
    m_version = SchemaVersion(m_db, m_path);
    if (m_version == SCHEMA_VERSION)
        return;
    // Checked again under the lock: another program may be converting it.
    WriteTransaction transaction(m_db, m_path, "ouverture impossible");
    const std::int64_t found = SchemaVersion(m_db, m_path);
    if (found > SCHEMA_VERSION)
        FailDatabase(m_path, "ouverture impossible",
                     "il a été créé par une version plus récente de la station (schéma " + std::to_string(found) +
                         ", celle-ci connaît le schéma " + std::to_string(SCHEMA_VERSION) + ")");
    if (found == SCHEMA_VERSION) {
        m_version = SCHEMA_VERSION;
        return;
    }
    for (auto version = static_cast<std::size_t>(found); version < SchemaSteps().size(); ++version)
        for (const char* sql : SchemaSteps()[version])
            Statement(m_db, m_path, sql, "conversion impossible").Run();
    Statement(m_db, m_path, ("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION)).c_str(),
              "conversion impossible")
        .Run();
    transaction.Commit();
    m_version = SCHEMA_VERSION;
}

std::int64_t Journal::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Journal::EntryColumns() const
{
    // A file of an older layout, read without being converted, lacks the
    // later columns: they read as nothing.
    const std::string later = m_version >= 2 ? "typed, on_air, off_air, off_air_ok, "
                                             : std::string("NULL, ") + ON_AIR_BY_OUTPUT + ", NULL, NULL, ";
    return "SELECT id, started_at, ended_at, station, subject, serial, text, output, program, outcome, "
           "characters_sent, characters_total, reason, process, " +
           later + (m_version >= 3 ? "message" : "NULL") + (m_version >= 5 ? ", frequency" : ", 518") +
           " FROM emission ";
}

std::optional<std::int64_t> Journal::BeginAtOnce(const NewEntry& entry)
{
    std::lock_guard lock(m_mutex);
    sqlite3_busy_timeout(m_db, AT_ONCE_MS);
    try {
        const std::int64_t id = BeginLocked(entry);
        sqlite3_busy_timeout(m_db, m_patience);
        return id;
    } catch (const JournalError&) {
        sqlite3_busy_timeout(m_db, m_patience);
        const int code = sqlite3_errcode(m_db) & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return std::nullopt;
        throw;
    }
}

void Journal::Progress(std::int64_t entry, long charactersSent)
{
    std::lock_guard lock(m_mutex);
    // Never waits: a count a second late is better than a send held up.
    sqlite3_busy_timeout(m_db, AT_ONCE_MS);
    try {
        Statement update(m_db, m_path,
                         "UPDATE emission SET characters_sent = ? WHERE id = ? AND ended_at IS NULL",
                         "écriture impossible");
        update.Bind(1, charactersSent).Bind(2, entry);
        update.Run();
    } catch (const JournalError&) {
        sqlite3_busy_timeout(m_db, m_patience);
        const int code = sqlite3_errcode(m_db) & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return;
        throw;
    }
    sqlite3_busy_timeout(m_db, m_patience);
}

std::int64_t Journal::Begin(const NewEntry& entry)
{
    std::lock_guard lock(m_mutex);
    return BeginLocked(entry);
}

std::int64_t Journal::BeginLocked(const NewEntry& entry)
{
    const char* what = "écriture impossible";
    Statement insert(m_db, m_path,
                     "INSERT INTO emission (started_at, station, subject, serial, text, typed, output, program, "
                     "characters_total, process, on_air, message, frequency) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                     "coalesce((SELECT frequency FROM message WHERE id = ?12), 518))",
                     what);
    insert.Bind(1, entry.startedAt.value_or(Now()))
        .Bind(2, std::string(1, entry.identity.station))
        .Bind(3, std::string(1, entry.identity.subject))
        .Bind(4, entry.identity.serial)
        .Bind(5, entry.text);
    if (entry.typed.empty() || entry.typed == entry.text)
        insert.BindNull(6);
    else
        insert.Bind(6, entry.typed);
    insert.Bind(7, entry.output)
        .Bind(8, entry.program)
        .Bind(9, entry.total)
        .Bind(10, ThisProcess())
        .Bind(11, entry.onAir ? 1 : 0);
    if (entry.message)
        insert.Bind(12, *entry.message);
    else
        insert.BindNull(12);
    insert.Run();
    return sqlite3_last_insert_rowid(m_db);
}

void Journal::SetPatience(int milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_patience = milliseconds;
    if (m_db)
        sqlite3_busy_timeout(m_db, m_patience);
}

void Journal::Complete(std::int64_t entry, const TransmissionResult& result, std::optional<std::int64_t> endedAt)
{
    std::lock_guard lock(m_mutex);
    Statement update(m_db, m_path,
                     "UPDATE emission SET ended_at = ?, outcome = ?, characters_sent = ?, characters_total = ?, "
                     "reason = ?, off_air = ?, off_air_ok = ? WHERE id = ?",
                     "écriture impossible");
    update.Bind(1, endedAt.value_or(Now()))
        .Bind(2, std::string(OutcomeKey(result.outcome)))
        .Bind(3, result.charactersSent)
        .Bind(4, result.total)
        .Bind(5, result.note.empty() ? result.reason
                                     : result.reason + (result.reason.empty() ? "" : "\n") + result.note);
    if (result.offAir)
        update.Bind(6, result.offAir->Text()).Bind(7, result.offAir->Conforming() ? 1 : 0);
    else
        update.BindNull(6).BindNull(7);
    update.Bind(8, entry);
    update.Run();
}

std::vector<JournalEntry> Journal::Entries(std::string* note) const
{
    std::lock_guard lock(m_mutex);
    // A file still empty (0 octet, read as it stands) holds nothing yet.
    if (m_version == 0)
        return {};
    std::vector<JournalEntry> entries;
    try {
        Statement select(m_db, m_path, (EntryColumns() + "ORDER BY started_at DESC, id DESC").c_str(),
                         "lecture impossible");
        while (select.Step())
            entries.push_back(ReadEntry(select));
        return entries;
    } catch (const JournalError&) {
        if ((sqlite3_errcode(m_db) & 0xFF) != SQLITE_CORRUPT || !note)
            throw;
    }
    // A damaged page stops a scan, not a search: each entry is looked for
    // by its number, and those on the damaged pages are counted.
    entries.clear();
    std::int64_t last = 0;
    try {
        Statement highest(m_db, m_path, "SELECT max(id) FROM emission", "lecture impossible");
        if (highest.Step())
            last = highest.Int(0);
    } catch (const JournalError&) {
        // Numbers are looked for until a long run of none.
        last = -1;
    }
    long unreadable = 0;
    long missing = 0;
    long failedSinceFound = 0;
    Statement one(m_db, m_path, (EntryColumns() + "WHERE id = ?").c_str(), "lecture impossible");
    for (std::int64_t id = 1; last < 0 ? missing < 1000 : id <= last; ++id) {
        sqlite3_reset(one.Handle());
        one.Bind(1, id);
        try {
            if (one.Step()) {
                entries.push_back(ReadEntry(one));
                missing = 0;
                failedSinceFound = 0;
            } else {
                ++missing;
            }
        } catch (const JournalError&) {
            ++unreadable;
            ++failedSinceFound;
            // Without the highest number, a run of failures ends the
            // search as a run of none does.
            ++missing;
        }
    }
    // Past the last entry found, without the highest number, nothing is
    // known to have been there.
    if (last < 0)
        unreadable -= failedSinceFound;
    // A damaged page above the rows (the table's root) hides them all from
    // a search: they are read off their own pages instead.
    if (entries.empty() && (unreadable > 0 || last < 0)) {
        std::int64_t highest = 0;
        for (const RawRow& row : ReadLeafRows(m_path)) {
            const auto& v = row.values;
            const auto is = [&](std::size_t i, RawValue::Kind kind) { return i < v.size() && v[i].kind == kind; };
            if (v.size() < 14 || v.size() > 20 || !is(1, RawValue::Kind::Integer) || !is(3, RawValue::Kind::Text) ||
                v[3].bytes.size() != 1 || !is(4, RawValue::Kind::Text) || v[4].bytes.size() != 1 ||
                !is(5, RawValue::Kind::Integer) || !is(6, RawValue::Kind::Text))
                continue;
            // The statement's order: typed then on_air, stored the other way.
            const RawRowView view(row,
                                  {RawRowView::ROWID, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14, 16, 17, 18, 19},
                                  {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 1, {}, {}, {}, 518});
            entries.push_back(ReadEntry(view));
            highest = std::max(highest, row.rowid);
        }
        unreadable = highest - static_cast<long>(entries.size());
    }
    std::sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
        return std::tie(a.startedAt, a.id) > std::tie(b.startedAt, b.id);
    });
    *note = "Le journal des émissions « " + m_path + " » est endommagé : " + std::to_string(entries.size()) +
            " entrées ont pu être lues" +
            (unreadable > 0 ? ", " + std::to_string(unreadable) + " sont illisibles" : std::string()) +
            ". Faites-en une copie, puis réparez-la (sqlite3 « .recover »).";
    return entries;
}

std::optional<JournalEntry> Journal::LatestSendOf(std::int64_t message) const
{
    std::lock_guard lock(m_mutex);
    // A file still empty (0 octet, read as it stands) holds nothing yet.
    if (m_version == 0)
        return std::nullopt;
    Statement select(m_db, m_path,
                     (EntryColumns() + "WHERE message = ? ORDER BY started_at DESC, id DESC LIMIT 1").c_str(),
                     "lecture impossible");
    select.Bind(1, message);
    if (!select.Step())
        return std::nullopt;
    return ReadEntry(select);
}

std::optional<JournalEntry> Journal::RecentConflict(const Identity& id, const std::string& text, int frequency) const
{
    if (id.serial == 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // A file still empty (0 octet, read as it stands) holds nothing yet.
    if (m_version == 0)
        return std::nullopt;
    Statement select(m_db, m_path,
                     (EntryColumns() +
                      "WHERE station = ? AND subject = ? AND serial = ? AND outcome = 'completed' AND on_air = 1 "
                      "AND ended_at > ? AND text <> ? AND " +
                      std::string(m_version >= 5 ? "frequency = ?6" : "?6 = ?6") +
                      " ORDER BY ended_at DESC, id DESC LIMIT 1")
                         .c_str(),
                     "lecture impossible");
    select.Bind(1, std::string(1, id.station))
        .Bind(2, std::string(1, id.subject))
        .Bind(3, id.serial)
        .Bind(4, Now() - REPEAT_MEMORY_SECONDS)
        .Bind(5, text)
        .Bind(6, frequency);
    if (!select.Step())
        return std::nullopt;
    return ReadEntry(select);
}

std::optional<std::string> Journal::Setting(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    // A file still empty (0 octet, read as it stands) holds nothing yet.
    if (m_version == 0)
        return std::nullopt;
    Statement select(m_db, m_path, "SELECT value FROM setting WHERE key = ?", "lecture impossible");
    select.Bind(1, key);
    if (!select.Step())
        return std::nullopt;
    return select.Text(0);
}

void Journal::SetSetting(const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    Statement upsert(m_db, m_path,
                     "INSERT INTO setting (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = "
                     "excluded.value",
                     "écriture impossible");
    upsert.Bind(1, key).Bind(2, value);
    upsert.Run();
}

void Journal::ClearSetting(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    Statement remove(m_db, m_path, "DELETE FROM setting WHERE key = ?", "écriture impossible");
    remove.Bind(1, key);
    remove.Run();
}

void Journal::Note(const std::string& kind, const std::string& detail, std::optional<std::int64_t> message,
                   std::optional<std::int64_t> at)
{
    std::lock_guard lock(m_mutex);
    Statement insert(m_db, m_path, "INSERT INTO event (at, kind, detail, message) VALUES (?, ?, ?, ?)",
                     "écriture impossible");
    insert.Bind(1, at.value_or(Now())).Bind(2, kind).Bind(3, detail);
    if (message)
        insert.Bind(4, *message);
    else
        insert.BindNull(4);
    insert.Run();
}

void Journal::CopyTo(const std::string& path) const
{
    std::error_code ec;
    for (const char* part : {"", "-wal", "-shm"})
        std::filesystem::remove(path + part, ec);
    std::lock_guard lock(m_mutex);
    Statement copy(m_db, m_path, "VACUUM INTO ?", "copie impossible");
    copy.Bind(1, path);
    copy.Run();
}

std::vector<JournalEvent> Journal::Events(std::string* note) const
{
    std::lock_guard lock(m_mutex);
    // A file read as an older layout stands had no broadcaster.
    if (m_version < 3)
        return {};
    std::vector<JournalEvent> events;
    try {
        Statement select(m_db, m_path, "SELECT id, at, kind, detail, message FROM event ORDER BY at DESC, id DESC",
                         "lecture impossible");
        while (select.Step()) {
            JournalEvent e;
            e.id = select.Int(0);
            e.at = select.Int(1);
            e.kind = select.Text(2);
            e.detail = select.Text(3);
            if (!select.IsNull(4))
                e.message = select.Int(4);
            events.push_back(std::move(e));
        }
        return events;
    } catch (const JournalError&) {
        if ((sqlite3_errcode(m_db) & 0xFF) != SQLITE_CORRUPT || !note)
            throw;
    }
    // Damaged: every note still whole on its page is read off it; those on
    // the damaged pages are counted by the numbers missing.
    events.clear();
    std::int64_t highest = 0;
    for (const RawRow& row : ReadLeafRows(m_path)) {
        const auto& v = row.values;
        if (v.size() != 5 || v[1].kind != RawValue::Kind::Integer || v[2].kind != RawValue::Kind::Text ||
            v[3].kind != RawValue::Kind::Text ||
            (v[4].kind != RawValue::Kind::Null && v[4].kind != RawValue::Kind::Integer))
            continue;
        JournalEvent e;
        e.id = row.rowid;
        e.at = v[1].integer;
        e.kind = v[2].bytes;
        e.detail = v[3].bytes;
        if (v[4].kind == RawValue::Kind::Integer)
            e.message = v[4].integer;
        events.push_back(std::move(e));
        highest = std::max(highest, row.rowid);
    }
    std::sort(events.begin(), events.end(),
              [](const JournalEvent& a, const JournalEvent& b) { return std::tie(a.at, a.id) > std::tie(b.at, b.id); });
    const auto missing = highest - static_cast<std::int64_t>(events.size());
    *note = "Les notes du diffuseur dans « " + m_path + " » sont endommagées : " + std::to_string(events.size()) +
            " ont pu être lues" + (missing > 0 ? ", " + std::to_string(missing) + " sont perdues" : std::string()) +
            ". Faites une copie du fichier, puis réparez-la (sqlite3 « .recover »).";
    return events;
}

std::string FormatTime(std::int64_t unixTime)
{
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

std::string Csv(const std::vector<JournalEntry>& entries, CsvStyle style)
{
    const char separator = style == CsvStyle::French ? ';' : ',';
    const auto line = [separator](std::initializer_list<std::string> fields) {
        std::string out;
        bool first = true;
        for (const std::string& field : fields) {
            if (!first)
                out += separator;
            out += QuotedCsv(field, separator);
            first = false;
        }
        // CR LF between records, as the CSV format has it.
        return out + "\r\n";
    };
    // A spreadsheet reads the text as UTF-8 only with the byte-order mark.
    std::string csv = style == CsvStyle::French ? "\xEF\xBB\xBF" : "";
    csv += line({"début (UTC)", "fin (UTC)", "identité", "texte", "texte tapé", "sortie", "sur l'air", "programme",
                 "résultat", "caractères émis", "caractères au total", "raison", "contrôle à l'écoute",
                 "fréquence (kHz)"});
    for (const JournalEntry& e : entries)
        csv += line({FormatTime(e.startedAt), e.state == JournalEntry::State::Ended ? FormatTime(e.endedAt) : "",
                     e.identity.Text(), e.text, e.typed, e.output, e.onAir ? "oui" : "non", e.program,
                     e.OutcomeText(), std::to_string(e.charactersSent), std::to_string(e.total), e.reason,
                     e.offAir, e.frequency == 4209 ? "4209,5" : std::to_string(e.frequency)});
    return csv;
}

} // namespace navtex::station
