// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of emissions: serial proposals, the 72-hour warning on a
// clock of the test's own, errors a station meets (a folder that cannot be
// made, a damaged file), CSV, and several programs writing at once.
#include "Database.h"
#include "Journal.h"
#include "MessageStore.h"
#include "Station.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace navtex;
using navtex::station::Journal;
using navtex::station::JournalEntry;
using navtex::station::JournalAccess;
using navtex::station::JournalError;
using navtex::station::MessageStore;

namespace {

constexpr std::int64_t HOUR = 3600;
constexpr std::int64_t T0 = 1'800'000'000; // 2027-01-15

class JournalTest : public testing::Test {
protected:
    TempFolder folder;
    std::int64_t now = T0;
    std::unique_ptr<Journal> journal = Open();

    std::unique_ptr<Journal> Open() { return std::make_unique<Journal>(folder / "journal.sqlite", [this] { return now; }); }

    // A send starting: on a transmitter unless said otherwise.
    std::int64_t Begin(const char* id, const std::string& text, const std::string& output = "port parallèle parport0",
                       bool onAir = true)
    {
        return journal->Begin({*ParseIdentity(id), text, {}, output, "test", 109, onAir, {}});
    }
    // One send of `id` with `text`, ended as `outcome`.
    std::int64_t Sent(const char* id, const std::string& text, Outcome outcome = Outcome::Completed,
                      bool onAir = true)
    {
        const auto entry = Begin(id, text, onAir ? "port parallèle parport0" : "fichier son « a.wav »", onAir);
        TransmissionResult result;
        result.outcome = outcome;
        result.total = 109;
        result.charactersSent = outcome == Outcome::Completed ? 109 : 12;
        journal->Complete(entry, result);
        return entry;
    }
    int Proposed(const char* b1b2) const
    {
        return MessageStore(*journal).Propose(b1b2[0], b1b2[1], now, false).value().serial;
    }
};

TEST_F(JournalTest, ProposesTheNextSerialPerStationAndSubject)
{
    EXPECT_EQ(Proposed("EA"), 1) << "first use";
    Sent("EA01", "ONE");
    EXPECT_EQ(Proposed("EA"), 2);
    EXPECT_EQ(Proposed("EB"), 1) << "another subject keeps its own numbers";
    EXPECT_EQ(Proposed("FA"), 1) << "another station keeps its own numbers";

    Sent("EA02", "TWO", Outcome::Cancelled);
    Sent("EA02", "TWO", Outcome::ClockLost);
    Begin("EA02", "TWO"); // never completed
    EXPECT_EQ(Proposed("EA"), 2) << "a number is used only once a send of it went out whole";

    Sent("EA00", "ALWAYS PRINTED");
    EXPECT_EQ(Proposed("EA"), 2) << "00 is outside the sequence";

    Sent("EB99", "LAST");
    EXPECT_EQ(Proposed("EB"), 1) << "after 99 comes 01, never 00";

    Sent("EA02", "ONLY A FILE", Outcome::Completed, false);
    EXPECT_EQ(Proposed("EA"), 2) << "a file or the simulated line reaches no ship and uses no number";

    now += 100 * HOUR;
    journal = Open();
    EXPECT_EQ(Proposed("EA"), 2) << "kept between runs";
    EXPECT_EQ(Proposed("EB"), 1);
}

TEST_F(JournalTest, ProposalSkipsNumbersReceiversStillRemember)
{
    Sent("EA08", "EIGHT");
    now += HOUR;
    Sent("EA07", "SEVEN"); // chosen by the operator, out of order
    EXPECT_EQ(Proposed("EA"), 9) << "08 went out an hour ago";
    now += 72 * HOUR;
    EXPECT_EQ(Proposed("EA"), 8) << "receivers have forgotten 08";
}

TEST_F(JournalTest, WarnsOfARepeatWithAnotherTextWithin72Hours)
{
    Sent("EA12", "GALE 8");
    Sent("EA00", "GALE 8");
    Sent("EA13", "FOG", Outcome::Cancelled);
    Sent("EA14", "TEST FILE ONLY", Outcome::Completed, false);
    struct Case {
        const char* name;
        std::int64_t after;
        const char* id;
        const char* text;
        bool warned;
    };
    for (const Case& c : {Case{"same identity and text: a repeat", HOUR, "EA12", "GALE 8", false},
                          Case{"another text", HOUR, "EA12", "GALE 9", true},
                          Case{"another text, just within 72 hours", 72 * HOUR - 1, "EA12", "GALE 9", true},
                          Case{"another text, 72 hours on", 72 * HOUR, "EA12", "GALE 9", false},
                          Case{"serial 00 is printed every time", HOUR, "EA00", "GALE 9", false},
                          Case{"another subject", HOUR, "EB12", "GALE 9", false},
                          Case{"the earlier send was cancelled", HOUR, "EA13", "RAIN", false},
                          Case{"the earlier send went to a file", HOUR, "EA14", "REAL GALE WARNING", false}}) {
        now = T0 + c.after;
        const auto conflict = journal->RecentConflict(*ParseIdentity(c.id), c.text);
        EXPECT_EQ(conflict.has_value(), c.warned) << c.name;
        if (conflict) {
            EXPECT_EQ(conflict->text, "GALE 8") << c.name;
            EXPECT_EQ(conflict->endedAt, T0) << c.name;
        }
    }
}

TEST_F(JournalTest, KeepsEveryEntryNewestFirst)
{
    Sent("EA01", "FIRST");
    now += 60;
    Sent("EA02", "SECOND", Outcome::Cancelled);
    now += 60;
    journal->Begin({*ParseIdentity("EA03"), "THIRD", {}, "port parallèle parport0", "navtex-station", 120, true, {}});

    const auto entries = journal->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "THIRD");
    EXPECT_EQ(entries[0].OutcomeText(), "en cours") << "this process is still sending it";
    EXPECT_EQ(entries[0].output, "port parallèle parport0");
    EXPECT_EQ(entries[0].total, 120);
    EXPECT_EQ(entries[1].identity, (Identity{'E', 'A', 2}));
    EXPECT_EQ(entries[1].OutcomeText(), "annulée");
    EXPECT_EQ(entries[1].charactersSent, 12);
    EXPECT_EQ(entries[2].OutcomeText(), "terminée");
    EXPECT_EQ(entries[2].startedAt, T0);
}

TEST_F(JournalTest, CsvQuotesWhatNeedsIt)
{
    journal->Begin({*ParseIdentity("EA01"), "WIND 5, 'GUSTS' 7", "WIND 5, \"GUSTS\" 7", "fichier son « mer.wav »",
                    "test", 109, false, {}});
    journal->Begin({*ParseIdentity("EA02"), "PLAIN; 2,5", {}, "port", "test", 109, true, {}});
    const auto entries = journal->Entries();
    const std::string common = station::Csv(entries);
    EXPECT_EQ(common,
              "début (UTC),fin (UTC),identité,texte,texte tapé,sortie,sur l'air,programme,résultat,"
              "caractères émis,caractères au total,raison,contrôle à l'écoute,fréquence (kHz)\r\n"
              "2027-01-15 08:00:00,,EA02,\"PLAIN; 2,5\",,port,oui,test,en cours,0,109,,,518\r\n"
              "2027-01-15 08:00:00,,EA01,\"WIND 5, 'GUSTS' 7\",\"WIND 5, \"\"GUSTS\"\" 7\",fichier son « mer.wav »,non,"
              "test,en cours,0,109,,,518\r\n");
    // What French spreadsheets read: the byte-order mark, semicolons, and
    // the comma left alone.
    const std::string french = station::Csv(entries, station::CsvStyle::French);
    EXPECT_EQ(french,
              "\xEF\xBB\xBF"
              "début (UTC);fin (UTC);identité;texte;texte tapé;sortie;sur l'air;programme;résultat;"
              "caractères émis;caractères au total;raison;contrôle à l'écoute;fréquence (kHz)\r\n"
              "2027-01-15 08:00:00;;EA02;\"PLAIN; 2,5\";;port;oui;test;en cours;0;109;;;518\r\n"
              "2027-01-15 08:00:00;;EA01;WIND 5, 'GUSTS' 7;\"WIND 5, \"\"GUSTS\"\" 7\";fichier son « mer.wav »;non;"
              "test;en cours;0;109;;;518\r\n");
}

TEST_F(JournalTest, KeepsTheOffAirCheckAndTheNote)
{
    const auto entry = Begin("EA05", "GALE 8");
    TransmissionResult result;
    result.total = result.charactersSent = 109;
    result.note = "La carte son est restée sans échantillons à jouer dans le silence.";
    result.offAir = CompareHeard("ZCZC EA05\nGALE 8\n\nNNNN\n", "ZCZC EA05\nGA*E 8\n\nNNNN\n", 0);
    journal->Complete(entry, result);
    const auto entries = journal->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].offAir, "Contrôle à l'écoute : 0 caractère différent, 1 perdu, le premier au caractère 13");
    EXPECT_EQ(entries[0].offAirConforming, false);
    EXPECT_EQ(entries[0].reason, result.note);
    EXPECT_NE(station::Csv(entries).find("1 perdu, le premier au caractère 13"), std::string::npos);
}

// A journal written by the station before the off-air check and the
// files' flag: its layout, as that station made it, is converted on opening
// and nothing in it is lost.
TEST(JournalLayout, AVersionOneFileIsConverted)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const char* v1 =
            "CREATE TABLE emission (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL, ended_at INTEGER,"
            " station TEXT NOT NULL, subject TEXT NOT NULL, serial INTEGER NOT NULL, text TEXT NOT NULL,"
            " output TEXT NOT NULL, program TEXT NOT NULL, outcome TEXT,"
            " characters_sent INTEGER NOT NULL DEFAULT 0, characters_total INTEGER NOT NULL,"
            " reason TEXT NOT NULL DEFAULT '', process TEXT NOT NULL);"
            "CREATE INDEX emission_identity ON emission (station, subject, outcome, ended_at);"
            "CREATE TABLE setting (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "INSERT INTO setting VALUES ('station', 'E');"
            "INSERT INTO emission VALUES (1, 1800000000, 1800000010, 'E', 'A', 4, 'GALE 8',"
            " 'port parallèle « parport0 »', 'navtex-station', 'completed', 109, 109, '', '');"
            "INSERT INTO emission VALUES (2, 1800000100, 1800000101, 'E', 'A', 5, 'TEST',"
            " 'fichier son « t.wav »', 'navtex-send', 'completed', 103, 103, '', '');"
            "INSERT INTO emission VALUES (3, 1800000200, NULL, 'E', 'B', 1, 'FOG',"
            " 'ligne simulée vers le récepteur (FSK à 1 000 Hz)', 'navtex-station', NULL, 0, 99, '', '');"
            "PRAGMA user_version = 1;";
        ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    Journal journal(path, [] { return T0 + HOUR; });
    const auto entries = journal.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].text, "GALE 8");
    EXPECT_TRUE(entries[2].onAir);
    EXPECT_EQ(entries[2].OutcomeText(), "terminée");
    EXPECT_FALSE(entries[1].onAir) << "a file reached no ship";
    EXPECT_FALSE(entries[0].onAir) << "nor did the simulated line";
    EXPECT_EQ(entries[0].OutcomeText(), "interrompue");
    EXPECT_TRUE(entries[2].offAir.empty());
    EXPECT_EQ(MessageStore(journal).Propose('E', 'A', T0 + HOUR, false)->serial, 5)
        << "the file's 05 was never on the air";
    EXPECT_EQ(journal.Setting("station"), "E");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), 5);
    sqlite3_finalize(version);
    sqlite3_close(db);
}

// A station file of the first broadcaster (layout 3): a VITAL message not
// yet sent at once is still due at once after the conversion, one that went
// is not; read without converting, it says the same.
TEST(JournalLayout, AVersionThreeFileKeepsWhatIsDueAtOnce)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const char* v3 =
            "CREATE TABLE emission (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL, ended_at INTEGER,"
            " station TEXT NOT NULL, subject TEXT NOT NULL, serial INTEGER NOT NULL, text TEXT NOT NULL,"
            " output TEXT NOT NULL, program TEXT NOT NULL, outcome TEXT,"
            " characters_sent INTEGER NOT NULL DEFAULT 0, characters_total INTEGER NOT NULL,"
            " reason TEXT NOT NULL DEFAULT '', process TEXT NOT NULL, on_air INTEGER NOT NULL DEFAULT 1,"
            " typed TEXT, off_air TEXT, off_air_ok INTEGER, message INTEGER REFERENCES message (id));"
            "CREATE TABLE setting (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "CREATE TABLE message (id INTEGER PRIMARY KEY, station TEXT NOT NULL, subject TEXT NOT NULL,"
            " serial INTEGER NOT NULL, priority TEXT NOT NULL, text TEXT NOT NULL, in_force_from INTEGER NOT NULL,"
            " until INTEGER, cancelled_at INTEGER, immediate_done INTEGER NOT NULL DEFAULT 0,"
            " broadcasts INTEGER NOT NULL DEFAULT 0, last_broadcast INTEGER);"
            "CREATE TABLE event (id INTEGER PRIMARY KEY, at INTEGER NOT NULL, kind TEXT NOT NULL,"
            " detail TEXT NOT NULL DEFAULT '', message INTEGER REFERENCES message (id));"
            "INSERT INTO setting VALUES ('station', 'B');"
            "INSERT INTO message VALUES (1, 'B', 'A', 0, 'vital', 'MAYDAY RELAY', 1800000000, NULL, NULL, 0, 0, NULL);"
            "INSERT INTO message VALUES (2, 'B', 'A', 3, 'important', 'DRIFTING', 1800000000, NULL, NULL, 1, 2,"
            " 1800000600);"
            "INSERT INTO message VALUES (3, 'B', 'A', 4, 'routine', 'GALE 8', 1800000000, NULL, NULL, 0, 0, NULL);"
            "PRAGMA user_version = 3;";
        ASSERT_EQ(sqlite3_exec(db, v3, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    for (JournalAccess access : {JournalAccess::ReadOnly, JournalAccess::ReadWrite}) {
        Journal journal(path, [] { return std::int64_t{1800001000}; }, access);
        const MessageStore store(journal);
        const auto vital = store.Find(1);
        const auto important = store.Find(2);
        const auto routine = store.Find(3);
        ASSERT_TRUE(vital && important && routine);
        EXPECT_EQ(vital->atOnceDue, 1800000000.0);
        EXPECT_FALSE(important->atOnceDue);
        EXPECT_EQ(important->broadcasts, 2);
        EXPECT_EQ(important->lastBroadcast, 1800000600);
        EXPECT_FALSE(routine->atOnceDue);
        EXPECT_FALSE(vital->lastAttempt);
    }
}

TEST_F(JournalTest, KeepsTheStationsSettings)
{
    EXPECT_FALSE(journal->Setting("station"));
    journal->SetSetting("station", "E");
    journal->SetSetting("station", "F");
    journal = Open();
    EXPECT_EQ(journal->Setting("station"), "F");
}

// What the operator reads: French, the file, and why.
TEST(JournalErrors, NameTheFileAndTheReason)
{
    TempFolder folder;
    {
        // A folder that cannot be made, whoever runs the test: its parent is a file.
        std::ofstream(folder / "plain-file") << "x";
        const std::string path = folder / "plain-file/navtex-station/journal.sqlite";
        try {
            Journal journal(path);
            FAIL() << "opened under a file";
        } catch (const JournalError& e) {
            EXPECT_NE(std::string(e.what()).find("« " + path + " »"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("n'est pas un dossier"), std::string::npos) << e.what();
        }
    }
}

// A file that is not a journal holds a station's history: it is set aside
// under a dated name and said, and a new journal begins, rather than the
// send going unrecorded or the file overwritten.
TEST(JournalErrors, AFileThatIsNotAJournalIsSetAsideAndSaid)
{
    const std::string content = std::string(4096, 'N') + "not a journal";
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    std::ofstream(path) << content;
    Journal journal(path);
    const std::string note = journal.OpeningNote();
    EXPECT_NE(note.find("« " + path + " » était inutilisable"), std::string::npos) << note;
    EXPECT_NE(note.find("ce n'était pas un journal lisible"), std::string::npos) << note;
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
        if (e.path().filename().string().starts_with("journal.sqlite.mis-de-cote-"))
            aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(note.find(aside[0].string()), std::string::npos) << note;
    std::ifstream kept(aside[0]);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), content);
    // The new journal takes sends.
    journal.Begin({Identity{}, "GALE 8", {}, "port", "test", 109, true, {}});
    EXPECT_EQ(journal.Entries().size(), 1u);
}

// An empty file is the station's file as the package makes it (its group,
// its rights): it becomes the journal where it stands, said once; read
// before that, it holds nothing, without an error.
TEST(JournalErrors, AnEmptyFileBecomesTheJournalWhereItStands)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    std::ofstream(path).flush();
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    {
        Journal reader(path, {}, JournalAccess::ReadOnly);
        EXPECT_TRUE(reader.Entries().empty());
        EXPECT_FALSE(reader.Setting("station"));
    }
    Journal journal(path);
    EXPECT_NE(journal.OpeningNote().find("était vide (0 octet) : il devient le fichier de la station"),
              std::string::npos)
        << journal.OpeningNote();
    journal.Begin({Identity{}, "GALE 8", {}, "port", "test", 109, true, {}});
    EXPECT_EQ(journal.Entries().size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "its rights kept";
    for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("journal.sqlite.mis-de-cote-")) << e.path();
    EXPECT_TRUE(Journal(path).OpeningNote().empty()) << "said once";
}

// A damaged page loses the entries it held, not the others: every entry
// that can still be read is shown, with a note of how many could not, and
// the journal still takes sends, with a warning at its opening.
TEST(JournalErrors, ADamagedPageLosesOnlyWhatItHeld)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        Journal journal(path);
        // Long texts: the 41 entries fill several pages.
        for (int i = 0; i < 41; ++i)
            journal.Begin({Identity{'E', 'A', i % 99 + 1}, std::string(400, static_cast<char>('A' + i % 26)), {},
                           "port", "test", 109, true, {}});
    }
    // The page that holds the eleventh entry's text, written over.
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = bytes.find(std::string(400, 'K'));
        ASSERT_NE(at, std::string::npos);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at / 4096 * 4096));
        const std::string garbage(4096, '\xA5');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    Journal journal(path);
    EXPECT_TRUE(journal.Damaged());
    EXPECT_NE(journal.OpeningNote().find("est endommagé"), std::string::npos) << journal.OpeningNote();
    std::string note;
    const auto entries = journal.Entries(&note);
    EXPECT_GT(entries.size(), 20u) << note;
    EXPECT_LT(entries.size(), 41u);
    EXPECT_NE(note.find(std::to_string(entries.size()) + " entrées ont pu être lues"), std::string::npos) << note;
    // Still written to.
    const auto entry = journal.Begin({Identity{'E', 'B', 1}, "AFTER", {}, "port", "test", 109, true, {}});
    EXPECT_GT(entry, 41);
}

// A table's root page damaged hides every row from a search, though each
// is whole on its own page: they are read off their pages, and only what
// stood on the damaged page is lost.
TEST(JournalErrors, ADamagedRootPageLosesNoRowBelowIt)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    {
        std::int64_t now = T0;
        Journal journal(path, [&] { return now; });
        for (int i = 0; i < 41; ++i)
            journal.Begin({Identity{'E', 'A', i % 99 + 1}, std::string(400, static_cast<char>('A' + i % 26)), {},
                           "port", "test", 109, true, {}});
        for (int i = 0; i < 200; ++i, ++now)
            journal.Note("reporté", "EA" + std::to_string(i) + " attend le prochain créneau, faute de place dans le "
                                                              "créneau de 00:10-00:20 UTC");
    }
    std::vector<int> roots;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name IN ('emission', 'event')", -1, &select,
                           nullptr);
        while (sqlite3_step(select) == SQLITE_ROW)
            roots.push_back(sqlite3_column_int(select, 0));
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    ASSERT_EQ(roots.size(), 2u);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(4096, '\xA5');
        for (int root : roots) {
            file.seekp(static_cast<std::streamoff>(root - 1) * 4096);
            file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        }
    }
    const Journal journal(path, {}, JournalAccess::ReadOnly);
    std::string note;
    const auto entries = journal.Entries(&note);
    EXPECT_EQ(entries.size(), 41u) << note;
    EXPECT_NE(note.find("41 entrées ont pu être lues"), std::string::npos) << note;
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().id, 1);
    EXPECT_EQ(entries.back().text, std::string(400, 'A'));
    EXPECT_EQ(entries.back().identity.Text(), "EA01");
    EXPECT_TRUE(entries.back().onAir);
    std::string notesNote;
    const auto events = journal.Events(&notesNote);
    EXPECT_EQ(events.size(), 200u) << notesNote;
    EXPECT_NE(notesNote.find("200 ont pu être lues"), std::string::npos) << notesNote;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().at, T0 + 199) << "newest first";
    EXPECT_EQ(events.back().kind, "reporté");
}

// An output on the air for the station's records, sending nothing.
class ParallelOutputStandIn : public Output {
public:
    std::string Name() const override { return "port parallèle « parport0 »"; }
    bool OnAir() const override { return true; }
    void Prepare() override {}
    TransmissionResult Send(const Emission&, SendControl&) override { return {}; }
};

// Another program holding the journal never holds up a send: BeginAtOnce
// gives up at once, and the station writes the entry with the send's end,
// at the time the send began.
TEST(JournalErrors, AHeldJournalDoesNotHoldUpTheSend)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    { Journal journal(path); }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::int64_t now = T0;
    station::Station station("test", path, [&] { return now; });
    ParallelOutputStandIn port;
    const Emission gale = MakeEmission(Identity{'E', 'A', 3}, "GALE 8");
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t entry = station.Begin(gale, port);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "not the 10 s of a writer";
    EXPECT_LT(entry, 0) << "kept until the journal is free";
    now += 60;
    station.Progress(entry, 50); // nothing to write it to yet: no wait either
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    TransmissionResult whole;
    whole.total = whole.charactersSent = gale.Total();
    station.Complete(entry, whole);
    const auto entries = station.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].startedAt, T0);
    EXPECT_EQ(entries[0].OutcomeText(), "terminée");
}

// Held through the whole send: its start, its end and a note are kept, in
// order, said for what they are, and written once the file is free, with
// the times they tell of.
TEST(JournalErrors, RecordsTheFileCannotTakeAreKeptAndWrittenLater)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    { Journal journal(path); }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::int64_t now = T0;
    station::Station station("test", path, [&] { return now; });
    station.SetPatience(20);
    ParallelOutputStandIn port;
    const Emission gale = MakeEmission(Identity{'E', 'A', 3}, "GALE 8");
    const std::int64_t entry = station.Begin(gale, port);
    EXPECT_FALSE(station::Station::Written(entry));
    now += 60;
    TransmissionResult whole;
    whole.total = whole.charactersSent = gale.Total();
    EXPECT_THROW(station.Complete(entry, whole), JournalError);
    station.Note("reporté", "EA04 attend le prochain créneau");
    EXPECT_EQ(station.Unwritten(), 3u);
    const auto kept = station.UnwrittenLines();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_NE(kept[0].find("EA03 commencée le " + station::FormatTime(T0)), std::string::npos) << kept[0];
    EXPECT_NE(kept[2].find("EA04 attend"), std::string::npos) << kept[2];
    EXPECT_FALSE(station.Flush()) << "still held";
    EXPECT_FALSE(station.WriteProblem().empty());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    now += 600;
    EXPECT_TRUE(station.Flush());
    EXPECT_EQ(station.Unwritten(), 0u);
    Journal journal(path);
    const auto entries = journal.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].startedAt, T0);
    EXPECT_EQ(entries[0].endedAt, T0 + 60);
    EXPECT_EQ(entries[0].OutcomeText(), "terminée");
    ASSERT_EQ(journal.Events().size(), 1u);
    EXPECT_EQ(journal.Events()[0].at, T0 + 60);
}

// The count of a send under way is written as it goes: a program killed in
// the middle leaves a true count.
TEST(JournalErrors, TheCountOfASendUnderWayIsKeptCurrent)
{
    TempFolder folder;
    Journal journal(folder / "journal.sqlite");
    const auto entry = journal.Begin({Identity{}, "GALE 8", {}, "port", "test", 109, true, {}});
    journal.Progress(entry, 42);
    EXPECT_EQ(journal.Entries()[0].charactersSent, 42);
    TransmissionResult whole;
    whole.total = whole.charactersSent = 109;
    journal.Complete(entry, whole);
    journal.Progress(entry, 7); // late: the ending stands
    EXPECT_EQ(journal.Entries()[0].charactersSent, 109);
}

// Read only: nothing is created, converted or written, and the file of an
// older layout is read as it stands.
TEST(JournalErrors, ReadingNeedsNoRightToWrite)
{
    TempFolder folder;
    const std::string missing = folder / "absent.sqlite";
    EXPECT_THROW(Journal(missing, {}, JournalAccess::ReadOnly), JournalError);
    EXPECT_FALSE(std::filesystem::exists(missing));
    const std::string path = folder / "journal.sqlite";
    {
        Journal journal(path);
        journal.Begin({Identity{'E', 'A', 1}, "GALE 8", {}, "port", "test", 109, true, {}});
    }
    Journal reader(path, {}, JournalAccess::ReadOnly);
    EXPECT_EQ(reader.Entries().size(), 1u);
    try {
        reader.Begin({Identity{}, "X", {}, "port", "test", 1, true, {}});
        FAIL() << "wrote through a reader";
    } catch (const JournalError& e) {
        EXPECT_NE(std::string(e.what()).find("lecture seule"), std::string::npos) << e.what();
    }
}

TEST(JournalErrors, AFullDiskIsSaidSo)
{
    EXPECT_EQ(station::SqliteReason(SQLITE_IOERR_WRITE, ENOSPC), "le disque est plein");
    EXPECT_EQ(station::SqliteReason(SQLITE_CANTOPEN, EACCES), "accès refusé");
    EXPECT_EQ(station::SqliteReason(SQLITE_CORRUPT, 0), "le fichier est endommagé");
}

TEST(JournalErrors, ReadOnlyFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder; the folder under a file covers the refusal";
    TempFolder folder;
    std::filesystem::create_directory(folder / "locked");
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string path = folder / "locked/journal.sqlite";
    try {
        Journal journal(path);
        FAIL() << "opened in a read-only folder";
    } catch (const JournalError& e) {
        EXPECT_NE(std::string(e.what()).find("« " + path + " »"), std::string::npos) << e.what();
    }
}

TEST(JournalSchema, IsVersionedAndANewerOneIsRefused)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    { Journal journal(path); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int version = sqlite3_column_int(stmt, 0);
    EXPECT_GE(version, 3) << "the layout with the messages in force";
    sqlite3_finalize(stmt);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    const std::string later = "PRAGMA user_version = " + std::to_string(version + 1);
    ASSERT_EQ(sqlite3_exec(db, later.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    try {
        Journal journal(path);
        FAIL() << "opened a journal of a later version";
    } catch (const JournalError& e) {
        EXPECT_NE(std::string(e.what()).find("version plus récente"), std::string::npos) << e.what();
    }
}

TEST(JournalDefaultPath, FollowsXdgDataHome)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/srv/station-data", 1);
    EXPECT_EQ(Journal::DefaultPath(), "/srv/station-data/navtex-station/journal.sqlite");
    setenv("XDG_DATA_HOME", "relative", 1); // ignored, as the XDG rule says
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (!home.empty()) {
        EXPECT_EQ(Journal::DefaultPath(), home + "/.local/share/navtex-station/journal.sqlite");
    }
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// The station's file named relatively is that file, from the folder the
// program runs in: never the default one instead.
TEST(JournalDefaultPath, ARelativeStationFileIsTakenFromTheCurrentFolder)
{
    const char* saved = std::getenv("NAVTEX_STATION_FILE");
    const std::string keep = saved ? saved : "";
    setenv("NAVTEX_STATION_FILE", "day/./journal.sqlite", 1);
    EXPECT_EQ(Journal::DefaultPath(), (std::filesystem::current_path() / "day/journal.sqlite").string());
    setenv("NAVTEX_STATION_FILE", "/var/lib/navtex-station/journal.sqlite", 1);
    EXPECT_EQ(Journal::DefaultPath(), "/var/lib/navtex-station/journal.sqlite");
    if (saved)
        setenv("NAVTEX_STATION_FILE", keep.c_str(), 1);
    else
        unsetenv("NAVTEX_STATION_FILE");
}

// Two writers started together, each told to go only once both have the
// journal open: nothing either wrote is lost.
TEST(JournalConcurrency, TwoProgramsWritingAtOnceLoseNothing)
{
    TempFolder folder;
    const std::string path = folder / "journal.sqlite";
    constexpr int EACH = 150;
    struct Writer {
        pid_t pid = -1;
        int go = -1;    // its standard input
        int ready = -1; // its standard output
    };
    Writer writers[2];
    for (int w = 0; w < 2; ++w) {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        const std::string tag = w == 0 ? "A" : "B";
        const std::string count = std::to_string(EACH);
        char* argv[] = {const_cast<char*>(JOURNAL_WRITER), const_cast<char*>(path.c_str()),
                        const_cast<char*>(count.c_str()), const_cast<char*>(tag.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&writers[w].pid, JOURNAL_WRITER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        writers[w].go = in[1];
        writers[w].ready = out[0];
    }
    for (Writer& w : writers) {
        char c = 0;
        EXPECT_EQ(read(w.ready, &c, 1), 1) << "a writer could not open the journal";
    }
    for (Writer& w : writers) {
        EXPECT_EQ(write(w.go, "g", 1), 1);
        close(w.go);
    }
    for (Writer& w : writers) {
        int status = 0;
        waitpid(w.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
        close(w.ready);
    }

    const auto entries = Journal(path).Entries();
    EXPECT_EQ(entries.size(), std::size_t{2 * EACH});
    std::set<std::string> texts;
    for (const JournalEntry& e : entries) {
        texts.insert(e.text);
        EXPECT_EQ(e.OutcomeText(), "terminée") << e.text;
    }
    EXPECT_EQ(texts.size(), std::size_t{2 * EACH});
}

} // namespace
