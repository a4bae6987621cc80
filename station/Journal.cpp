#include "Journal.h"

#include "Database.h"
#include "ProcessIdentity.h"
#include "SystemReason.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace navtex::station {

namespace {

// The file's layout; raised when it changes, with a step that converts the
// layout before it.
constexpr int SCHEMA_VERSION = 3;

// A writer that waits longer than this for another one is reported.
constexpr int BUSY_TIMEOUT_MS = 10000;

const char* const OUTCOME_KEYS[] = {"completed", "cancelled", "clock_lost", "output_failed", "line_disturbed"};

const char* OutcomeKey(Outcome outcome)
{
    return OUTCOME_KEYS[static_cast<int>(outcome)];
}

std::optional<Outcome> OutcomeOf(const std::string& key)
{
    for (int i = 0; i < 5; ++i)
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

constexpr const char* ENTRY_COLUMNS = "SELECT id, started_at, ended_at, station, subject, serial, text, output, "
                                      "program, outcome, characters_sent, characters_total, reason, process, "
                                      "typed, on_air, off_air, off_air_ok, message FROM emission ";

JournalEntry ReadEntry(const Statement& s)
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
    }
    return {};
}

std::string Journal::DefaultPath()
{
    // One file for the whole station, whoever runs it: the broadcaster's
    // service sets it, and an operator who shares it.
    if (const char* file = std::getenv("NAVTEX_STATION_FILE"); file && file[0] == '/')
        return file;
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

Journal::Journal(std::string path, Clock clock)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
{
    const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            FailDatabase(m_path, "création du dossier « " + folder.string() + " » impossible", FolderReason(ec));
    }
    const int rc = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        FailDatabase(m_path, "ouverture impossible", SqliteReason(rc));
    }
    try {
        sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
        // Writers never block readers, and a crash leaves the file whole.
        Statement(m_db, m_path, "PRAGMA journal_mode = WAL", "ouverture impossible").Run();
        // Every change on the disk before the send it records goes on.
        Statement(m_db, m_path, "PRAGMA synchronous = FULL", "ouverture impossible").Run();
        CreateSchema();
    } catch (...) {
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

std::int64_t SchemaVersion(sqlite3* db, const std::string& path)
{
    Statement version(db, path, "PRAGMA user_version", "ouverture impossible");
    version.Step();
    return version.Int(0);
}

} // namespace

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
    };
    return steps;
}

} // namespace

void Journal::CreateSchema()
{
    static_assert(SCHEMA_VERSION == 3, "SchemaSteps() holds one step a version");
    // A reader of a current journal takes no write lock.
    if (SchemaVersion(m_db, m_path) == SCHEMA_VERSION)
        return;
    // Checked again under the lock: another program may be converting it.
    WriteTransaction transaction(m_db, m_path, "ouverture impossible");
    const std::int64_t found = SchemaVersion(m_db, m_path);
    if (found > SCHEMA_VERSION)
        FailDatabase(m_path, "ouverture impossible",
                     "il a été créé par une version plus récente de la station (schéma " + std::to_string(found) +
                         ", celle-ci connaît le schéma " + std::to_string(SCHEMA_VERSION) + ")");
    if (found == SCHEMA_VERSION)
        return;
    for (auto version = static_cast<std::size_t>(found); version < SchemaSteps().size(); ++version)
        for (const char* sql : SchemaSteps()[version])
            Statement(m_db, m_path, sql, "conversion impossible").Run();
    Statement(m_db, m_path, ("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION)).c_str(),
              "conversion impossible")
        .Run();
    transaction.Commit();
}

std::int64_t Journal::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t Journal::Begin(const NewEntry& entry)
{
    std::lock_guard lock(m_mutex);
    const char* what = "écriture impossible";
    Statement insert(m_db, m_path,
                     "INSERT INTO emission (started_at, station, subject, serial, text, typed, output, program, "
                     "characters_total, process, on_air, message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     what);
    insert.Bind(1, Now())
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

void Journal::Complete(std::int64_t entry, const TransmissionResult& result)
{
    std::lock_guard lock(m_mutex);
    Statement update(m_db, m_path,
                     "UPDATE emission SET ended_at = ?, outcome = ?, characters_sent = ?, characters_total = ?, "
                     "reason = ?, off_air = ?, off_air_ok = ? WHERE id = ?",
                     "écriture impossible");
    update.Bind(1, Now())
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

std::vector<JournalEntry> Journal::Entries() const
{
    std::lock_guard lock(m_mutex);
    Statement select(m_db, m_path, (std::string(ENTRY_COLUMNS) + "ORDER BY started_at DESC, id DESC").c_str(),
                     "lecture impossible");
    std::vector<JournalEntry> entries;
    while (select.Step())
        entries.push_back(ReadEntry(select));
    return entries;
}

std::optional<JournalEntry> Journal::LatestSendOf(std::int64_t message) const
{
    std::lock_guard lock(m_mutex);
    Statement select(m_db, m_path,
                     (std::string(ENTRY_COLUMNS) + "WHERE message = ? ORDER BY started_at DESC, id DESC LIMIT 1").c_str(),
                     "lecture impossible");
    select.Bind(1, message);
    if (!select.Step())
        return std::nullopt;
    return ReadEntry(select);
}

int Journal::ProposedSerial(char station, char subject) const
{
    std::lock_guard lock(m_mutex);
    const char* what = "lecture impossible";
    const std::string b1(1, station);
    const std::string b2(1, subject);
    Statement last(m_db, m_path,
                   "SELECT serial FROM emission WHERE station = ? AND subject = ? AND outcome = 'completed' "
                   "AND on_air = 1 AND serial <> 0 ORDER BY ended_at DESC, id DESC LIMIT 1",
                   what);
    last.Bind(1, b1).Bind(2, b2);
    const int previous = last.Step() ? static_cast<int>(last.Int(0)) : 0;

    Statement recent(m_db, m_path,
                     "SELECT DISTINCT serial FROM emission WHERE station = ? AND subject = ? "
                     "AND outcome = 'completed' AND on_air = 1 AND serial <> 0 AND ended_at > ?",
                     what);
    recent.Bind(1, b1).Bind(2, b2).Bind(3, Now() - REPEAT_MEMORY_SECONDS);
    std::set<int> used;
    while (recent.Step())
        used.insert(static_cast<int>(recent.Int(0)));

    int serial = FollowingSerial(previous);
    for (int tried = 0; tried < LAST_SERIAL && used.count(serial); ++tried)
        serial = FollowingSerial(serial);
    // All 99 went out in 72 hours: the next one all the same.
    return used.count(serial) ? FollowingSerial(previous) : serial;
}

std::optional<JournalEntry> Journal::RecentConflict(const Identity& id, const std::string& text) const
{
    if (id.serial == 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    Statement select(m_db, m_path,
                     (std::string(ENTRY_COLUMNS) +
                      "WHERE station = ? AND subject = ? AND serial = ? AND outcome = 'completed' AND on_air = 1 "
                      "AND ended_at > ? AND text <> ? ORDER BY ended_at DESC, id DESC LIMIT 1")
                         .c_str(),
                     "lecture impossible");
    select.Bind(1, std::string(1, id.station))
        .Bind(2, std::string(1, id.subject))
        .Bind(3, id.serial)
        .Bind(4, Now() - REPEAT_MEMORY_SECONDS)
        .Bind(5, text);
    if (!select.Step())
        return std::nullopt;
    return ReadEntry(select);
}

std::optional<std::string> Journal::Setting(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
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

void Journal::Note(const std::string& kind, const std::string& detail, std::optional<std::int64_t> message)
{
    std::lock_guard lock(m_mutex);
    Statement insert(m_db, m_path, "INSERT INTO event (at, kind, detail, message) VALUES (?, ?, ?, ?)",
                     "écriture impossible");
    insert.Bind(1, Now()).Bind(2, kind).Bind(3, detail);
    if (message)
        insert.Bind(4, *message);
    else
        insert.BindNull(4);
    insert.Run();
}

std::vector<JournalEvent> Journal::Events() const
{
    std::lock_guard lock(m_mutex);
    Statement select(m_db, m_path, "SELECT id, at, kind, detail, message FROM event ORDER BY at DESC, id DESC",
                     "lecture impossible");
    std::vector<JournalEvent> events;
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
                 "résultat", "caractères émis", "caractères au total", "raison", "contrôle à l'écoute"});
    for (const JournalEntry& e : entries)
        csv += line({FormatTime(e.startedAt), e.state == JournalEntry::State::Ended ? FormatTime(e.endedAt) : "",
                     e.identity.Text(), e.text, e.typed, e.output, e.onAir ? "oui" : "non", e.program,
                     e.OutcomeText(), std::to_string(e.charactersSent), std::to_string(e.total), e.reason,
                     e.offAir});
    return csv;
}

} // namespace navtex::station
