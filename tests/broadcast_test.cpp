// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduled broadcasting: the slot table against the published one, the
// order and fit of a slot's messages, the numbers of messages in force,
// and the broadcaster on a simulated clock (a slot already under way, a
// transmitter another sender holds).
#include "SimulatedDay.h"
#include "Broadcaster.h"
#include "Bulletin.h"
#include "Journal.h"
#include "MessageStore.h"
#include "OutputLock.h"
#include "Plan.h"
#include "Schedule.h"
#include "Station.h"
#include "StationSettings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace navtex;
using namespace navtex::station;

namespace {

// ---- the slot table ------------------------------------------------------

// As published: each transmitter's first slot of the day, A at 00:00 to X
// at 03:50, ten minutes apart; each again 4, 8, 12, 16 and 20 hours later.
TEST(SlotTable, FollowsThePublishedStartTimesForAll24Letters)
{
    const struct {
        char b1;
        const char* first;
    } published[] = {
        {'A', "00:00"}, {'B', "00:10"}, {'C', "00:20"}, {'D', "00:30"}, {'E', "00:40"}, {'F', "00:50"},
        {'G', "01:00"}, {'H', "01:10"}, {'I', "01:20"}, {'J', "01:30"}, {'K', "01:40"}, {'L', "01:50"},
        {'M', "02:00"}, {'N', "02:10"}, {'O', "02:20"}, {'P', "02:30"}, {'Q', "02:40"}, {'R', "02:50"},
        {'S', "03:00"}, {'T', "03:10"}, {'U', "03:20"}, {'V', "03:30"}, {'W', "03:40"}, {'X', "03:50"},
    };
    for (const auto& p : published) {
        const auto table = SlotTable::ForStation(p.b1);
        ASSERT_TRUE(table) << p.b1;
        const int hour = (p.first[0] - '0') * 10 + (p.first[1] - '0');
        const int minute = (p.first[3] - '0') * 10 + (p.first[4] - '0');
        std::string lines;
        for (int k = 0; k < 6; ++k) {
            char line[32];
            const int start = (hour + 4 * k) * 60 + minute;
            const int end = (start + 10) % (24 * 60);
            std::snprintf(line, sizeof line, "%02d:%02d-%02d:%02d\n", start / 60, start % 60, end / 60, end % 60);
            lines += line;
        }
        EXPECT_EQ(table->Lines(), lines) << p.b1;
        EXPECT_EQ(PublishedLetterAt(static_cast<double>(DAY0 + (hour * 60 + minute) * MINUTE + 12 * HOUR + 30)), p.b1)
            << "the letter whose slot holds a moment of it";
    }
    EXPECT_EQ(SlotTable::ForStation('X')->Lines().substr(60), "23:50-00:00\n") << "the last slot ends at midnight";
    EXPECT_FALSE(SlotTable::ForStation('Y')) << "Y and Z have no published slot";
    EXPECT_FALSE(SlotTable::ForStation('Z'));
}

TEST(SlotTable, FindsTheSlotAndTheNextOneAcrossMidnight)
{
    const SlotTable x = *SlotTable::ForStation('X');
    // 23:55 is inside X's last slot of the day, which ends at midnight.
    EXPECT_EQ(x.Containing(DAY0 + 23 * HOUR + 55 * MINUTE), (Slot{DAY0 + 23 * HOUR + 50 * MINUTE, DAY0 + DAY}));
    EXPECT_FALSE(x.Containing(DAY0 + DAY));
    EXPECT_EQ(x.NextFrom(DAY0 + DAY).start, DAY0 + DAY + 3 * HOUR + 50 * MINUTE);
    EXPECT_EQ(x.NextFrom(DAY0 + 3 * HOUR + 50 * MINUTE).start, DAY0 + 3 * HOUR + 50 * MINUTE) << "at its start";

    std::string refusal;
    const auto national = SlotTable::Parse("04:00,16:00", &refusal);
    ASSERT_TRUE(national) << refusal;
    EXPECT_EQ(national->Lines(), "04:00-04:10\n16:00-16:10\n");
    for (const char* bad : {"", "4:00", "25:00", "04:00,04:05", "04:00;16:00", "23:55,00:02"}) {
        EXPECT_FALSE(SlotTable::Parse(bad, &refusal)) << bad;
        EXPECT_FALSE(refusal.empty()) << bad;
    }
}

TEST(ParseUtc, ReadsTheFormsGivenAndRefusesTheRest)
{
    EXPECT_EQ(ParseUtc("2026-12-16T00:00Z"), DAY0);
    EXPECT_EQ(ParseUtc("2026-12-16T10:17Z"), DAY0 + 10 * HOUR + 17 * MINUTE);
    EXPECT_EQ(ParseUtc("2026-12-16 10:17:30"), DAY0 + 10 * HOUR + 17 * MINUTE + 30);
    for (const char* bad : {"", "2026-12-16", "2026-02-30T00:00Z", "2026-12-16T24:00Z", "16/12/2026 10:17",
                            "2026-12-16T10:17Zed"})
        EXPECT_FALSE(ParseUtc(bad)) << bad;
}

// ---- the store's numbers -------------------------------------------------

class StoreTest : public testing::Test {
protected:
    TempFolder folder{"navtex-store"};
    std::int64_t now = DAY0;
    Journal journal{folder / "station.sqlite", [this] { return now; }};
    MessageStore store{journal};

    std::int64_t Add(const char* identity, Priority priority = Priority::Routine, const char* text = "GALE 8")
    {
        return store.Add({*ParseIdentity(identity), priority, text, now, {}});
    }
    void SentOnAir(const char* identity)
    {
        const auto entry = journal.Begin({*ParseIdentity(identity), "OLD", {}, "port", "test", 99, true, {}});
        TransmissionResult whole;
        whole.total = whole.charactersSent = 99;
        journal.Complete(entry, whole);
    }
};

TEST_F(StoreTest, ProposesANumberNeitherInForceNorOnTheAirFor72Hours)
{
    EXPECT_EQ(store.Propose('B', 'A', now), (Identity{'B', 'A', 1}));
    Add("BA01");
    SentOnAir("BA02");
    Add("BA03");
    EXPECT_EQ(store.Propose('B', 'A', now), (Identity{'B', 'A', 4})) << "after the latest";
    EXPECT_EQ(store.Propose('B', 'B', now), (Identity{'B', 'B', 1})) << "each subject its own numbers";
    Add("BA99");
    EXPECT_EQ(store.Propose('B', 'A', now), (Identity{'B', 'A', 4})) << "after 99, the first free: 01 03 in force";
    const auto one = store.InForceAs(*ParseIdentity("BA01"), now);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_TRUE(store.Cancel(one[0].id, now));
    now += 72 * HOUR;
    // 02 is forgotten by receivers, 01 cancelled: free again after 99.
    EXPECT_EQ(store.Propose('B', 'A', now), (Identity{'B', 'A', 1}));
}

// When all 99 numbers of A are taken, navigational warnings go under L.
TEST_F(StoreTest, SubjectAOverflowsIntoL)
{
    for (int n = 1; n <= 99; ++n)
        store.Add({Identity{'B', 'A', n}, Priority::Routine, "WARNING", now, {}});
    EXPECT_EQ(store.Propose('B', 'A', now), (Identity{'B', 'L', 1}));
    for (int n = 1; n <= 99; ++n)
        store.Add({Identity{'B', 'L', n}, Priority::Routine, "WARNING", now, {}});
    EXPECT_FALSE(store.Propose('B', 'A', now));
    EXPECT_EQ(store.Propose('B', 'E', now), (Identity{'B', 'E', 1})) << "another subject is not concerned";
}

// A message may change until a send of it began: ships may then have
// printed it, and it stays as it went.
TEST_F(StoreTest, AMessageChangesOnlyUntilItIsSent)
{
    const std::int64_t id = Add("BA05");
    EXPECT_TRUE(store.Edit(id, {*ParseIdentity("BA05"), Priority::Important, "GALE 9", now, {}}));
    EXPECT_EQ(store.Find(id)->text, "GALE 9");
    EXPECT_EQ(store.Find(id)->priority, Priority::Important);
    journal.Begin({*ParseIdentity("BA05"), "GALE 9", {}, "port", "test", 99, true, id});
    EXPECT_FALSE(store.Edit(id, {*ParseIdentity("BA05"), Priority::Routine, "GALE 10", now, {}}));
    EXPECT_EQ(store.Find(id)->text, "GALE 9");
    EXPECT_TRUE(journal.LatestSendOf(id).has_value());
}

// ---- the broadcaster on a simulated clock ---------------------------------

class SimulatedBroadcast : public StoreTest {
protected:
    double clockNow = static_cast<double>(DAY0);
    std::vector<std::string> said;
    std::vector<std::pair<double, std::string>> sent; // start, identity: what went on the air
    std::vector<std::string> sentTexts;               // and its text

    // One output that writes nothing and takes the time the emission
    // lasts; the first `heardWrong` sends come back from the off-air check
    // as not heard as sent.
    class Quiet : public Output {
    public:
        Quiet(std::string key, SimulatedBroadcast& test)
            : m_key(std::move(key))
            , m_test(test)
        {
        }
        std::string Name() const override { return "émetteur d'essai"; }
        bool OnAir() const override { return true; }
        std::string LockKey() const override { return m_key; }
        void Prepare() override {}
        TransmissionResult Send(const Emission& emission, SendControl& control) override
        {
            m_test.sent.emplace_back(m_test.clockNow, emission.identity.Text());
            m_test.sentTexts.push_back(emission.typed);
            TransmissionResult r;
            r.total = r.charactersSent = emission.Total();
            control.SetSent(r.total);
            if (heardWrong > 0) {
                --heardWrong;
                OffAirCheck check;
                check.outcome = OffAirCheck::Outcome::Different;
                check.lost = 63;
                r.offAir = check;
            }
            return r;
        }
        int heardWrong = 0;

    private:
        std::string m_key;
        SimulatedBroadcast& m_test;
    };
    Quiet quiet{"essai-" + std::to_string(::getpid()), *this};
    // The broadcaster's way to the station's file, on the test's clock.
    Station station{"navtex-broadcast", folder / "station.sqlite", [this] { return now; }};
    // Another station on the frequency, as the monitor would hear it.
    std::optional<std::pair<double, double>> otherStation;
    std::optional<double> listeningSince;

    BroadcasterSetup MakeSetup()
    {
        BroadcasterSetup setup;
        setup.slots = *SlotTable::ForStation('B');
        setup.outputFor = [this](const Emission&, double) -> Output& { return quiet; };
        setup.say = [this](const std::string& line) { said.push_back(line); };
        return setup;
    }

    void Listening(BroadcasterSetup& setup)
    {
        setup.listen = [this](bool on) {
            if (on)
                listeningSince = clockNow;
            else
                listeningSince.reset();
        };
        setup.heard = [this] {
            Air air;
            air.monitored = true;
            air.listeningSince = listeningSince;
            if (otherStation && clockNow >= otherStation->first) {
                air.lastHeard = std::min(clockNow, otherStation->second);
                air.messageOpen = clockNow < otherStation->second;
            }
            return air;
        };
    }

    Broadcaster Make(BroadcasterSetup setup)
    {
        // The journal's clock follows the broadcaster's.
        const auto set = [this](double t) {
            clockNow = t;
            now = static_cast<std::int64_t>(std::floor(t));
        };
        set(clockNow);
        BroadcastClock clock;
        clock.now = [this] { return clockNow; };
        clock.waitUntil = [this, set](double t) { set(std::max(clockNow, t)); };
        clock.sent = [this, set](double seconds) { set(clockNow + seconds); };
        clock.pollSeconds = 1e12;
        return Broadcaster(station, std::move(setup), clock);
    }
    Broadcaster Make() { return Make(MakeSetup()); }

    std::int64_t IdOf(const char* identity) { return store.InForceAs(*ParseIdentity(identity), now).at(0).id; }

    // Another program holding the station's file (BEGIN EXCLUSIVE) until Free.
    class HeldFile {
    public:
        explicit HeldFile(const std::filesystem::path& file)
        {
            EXPECT_EQ(sqlite3_open(file.c_str(), &m_db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        HeldFile(const HeldFile&) = delete;
        HeldFile& operator=(const HeldFile&) = delete;
        ~HeldFile() { Free(); }
        void Free()
        {
            if (!m_db)
                return;
            EXPECT_EQ(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(m_db);
            m_db = nullptr;
        }

    private:
        sqlite3* m_db = nullptr;
    };
};

// Back inside its slot after a stop: what went already is not sent again,
// the message the stop cut goes first, then the rest.
TEST_F(SimulatedBroadcast, AStartInsideItsSlotServesWhatStillFitsTheCutMessageFirst)
{
    Add("BA01");
    Add("BA02");
    Add("BA03");
    const double slot = static_cast<double>(DAY0 + 10 * MINUTE);
    // The run before sent BA01, then was stopped in the middle of BA02.
    store.SendStarts(IdOf("BA01"), slot, false);
    store.SendEnded(IdOf("BA01"), {slot, slot + 16, SendResult::Whole, false});
    store.SendStarts(IdOf("BA02"), slot + 16, false);
    clockNow = slot + 36;
    Broadcaster broadcaster = Make();
    broadcaster.Run(slot + 600);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::pair<double, std::string>{slot + 36, "BA02"}));
    EXPECT_EQ(sent[1].second, "BA03");
    for (const JournalEvent& e : journal.Events())
        EXPECT_NE(e.kind, "créneau manqué") << e.detail;
}

// What the broadcaster does over a day is what its forecast said, to the
// second: list and the window read that forecast.
TEST_F(SimulatedBroadcast, DoesWhatItsForecastSaid)
{
    for (int i = 1; i <= 30; ++i)
        Add(("BA" + std::string(i < 10 ? "0" : "") + std::to_string(i)).c_str(), Priority::Routine,
            "NAVIGATIONAL WARNING, WRECK IN POSITION 47-30N 003-10W, LIGHT BUOYS OFF STATION");
    store.Add({*ParseIdentity("BA00"), Priority::Vital, "MAYDAY RELAY", DAY0 + 6 * HOUR + 13 * MINUTE, {}});
    store.Add({*ParseIdentity("BA31"), Priority::Important, "DRIFTING CONTAINER", DAY0 + 4 * HOUR + 9 * MINUTE + 50,
               DAY0 + 13 * HOUR});
    PlanInput in;
    in.now = static_cast<double>(DAY0);
    in.table = *SlotTable::ForStation('B');
    in.messages = store.All();
    std::vector<std::pair<double, std::string>> forecast;
    for (const Planned& p : Forecast(in, static_cast<double>(DAY0 + DAY)))
        for (const Message& m : in.messages)
            if (m.id == p.message)
                forecast.emplace_back(p.start, m.identity.Text());
    ASSERT_GT(forecast.size(), 100u);
    Broadcaster broadcaster = Make();
    broadcaster.Run(static_cast<double>(DAY0 + DAY));
    ASSERT_EQ(sent.size(), forecast.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].second, forecast[i].second) << i;
        EXPECT_NEAR(sent[i].first, forecast[i].first, 1e-6) << i;
    }
}

// A VITAL put in force while another station is on the frequency waits
// for its end and a clear frequency, says so once, and never keys over it.
TEST_F(SimulatedBroadcast, AVitalWaitsForAnotherStationToFinish)
{
    otherStation = {static_cast<double>(DAY0 + 23 * MINUTE), static_cast<double>(DAY0 + 27 * MINUTE)};
    store.Add({*ParseIdentity("BA00"), Priority::Vital, "MAYDAY RELAY", DAY0 + 24 * MINUTE, {}});
    clockNow = static_cast<double>(DAY0 + 20 * MINUTE);
    BroadcasterSetup setup = MakeSetup();
    Listening(setup);
    Broadcaster broadcaster = Make(std::move(setup));
    broadcaster.Run(static_cast<double>(DAY0 + 40 * MINUTE));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GE(sent[0].first, otherStation->second + CLEAR_SECONDS);
    EXPECT_LE(sent[0].first, otherStation->second + CLEAR_SECONDS + 1);
    int heardNotes = 0;
    for (const JournalEvent& e : journal.Events())
        heardNotes += e.detail.find("un autre signal NAVTEX") != std::string::npos ? 1 : 0;
    EXPECT_EQ(heardNotes, 1) << "said once, not at every look";
    EXPECT_FALSE(listeningSince) << "no longer listening once it went";
}

// A VITAL the off-air check did not hear as sent goes again at once; the
// journal says why.
TEST_F(SimulatedBroadcast, AVitalHeardWrongGoesAgainAtOnce)
{
    quiet.heardWrong = 1;
    store.Add({*ParseIdentity("BA00"), Priority::Vital, "MAYDAY RELAY", DAY0 + 23 * MINUTE, {}});
    clockNow = static_cast<double>(DAY0 + 20 * MINUTE);
    Broadcaster broadcaster = Make();
    broadcaster.Run(static_cast<double>(DAY0 + 40 * MINUTE));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, static_cast<double>(DAY0 + 23 * MINUTE));
    EXPECT_LT(sent[1].first - sent[0].first, 20) << "at once after the first";
    const auto events = journal.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "à reprendre");
    EXPECT_NE(events.back().detail.find("repart tout de suite"), std::string::npos) << events.back().detail;
    EXPECT_EQ(store.Find(IdOf("BA00"))->lastBroadcast, static_cast<std::int64_t>(std::floor(sent[1].first)));
}

// Another program holds the station's file (BEGIN EXCLUSIVE): the VITAL
// goes all the same, its records kept; once the file is free they are
// written, with the times of the send.
TEST_F(SimulatedBroadcast, AHeldFileNeverHoldsUpAVitalAndItsRecordsFollow)
{
    const std::int64_t vital =
        store.Add({*ParseIdentity("BA00"), Priority::Vital, "MAYDAY RELAY", DAY0 + 23 * MINUTE, {}});
    HeldFile other(folder / "station.sqlite");
    station.SetPatience(20);
    clockNow = static_cast<double>(DAY0 + 20 * MINUTE);
    Broadcaster broadcaster = Make();
    broadcaster.Run(static_cast<double>(DAY0 + 30 * MINUTE));
    ASSERT_EQ(sent.size(), 1u) << "it went, the file held";
    EXPECT_EQ(sent[0].first, static_cast<double>(DAY0 + 23 * MINUTE));
    EXPECT_GT(broadcaster.Unwritten(), 0u);
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& line) {
        return line.find("ne prend plus les inscriptions") != std::string::npos;
    }));
    other.Free();
    broadcaster.Run(static_cast<double>(DAY0 + 31 * MINUTE));
    EXPECT_EQ(broadcaster.Unwritten(), 0u);
    const auto entries = journal.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].startedAt, DAY0 + 23 * MINUTE) << "written with the time of the send";
    EXPECT_EQ(entries[0].OutcomeText(), "terminée");
    EXPECT_EQ(store.Find(vital)->lastBroadcast, DAY0 + 23 * MINUTE);
    EXPECT_FALSE(store.Find(vital)->atOnceDue) << "the broadcast at once is known as done";
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& line) {
        return line.find("tout ce qui était en attente y est inscrit") != std::string::npos;
    }));
}

// The bulletin's list is made again as it goes on the air. The station's
// file held by another program, it cannot be: the bulletin goes all the
// same with the list it has, and the broadcaster says so.
TEST_F(SimulatedBroadcast, ABulletinWhoseListCannotBeMadeAgainGoesWithTheOneItHasAndSaysSo)
{
    const std::int64_t slot = DAY0 + 4 * HOUR + 10 * MINUTE;
    SetStationLetter(journal, 'B');
    const PutInForce bulletin = PutBulletinInForce(journal, store, Frequency::F518, slot - HOUR, slot + HOUR);
    const std::string composed = store.Find(bulletin.id)->text;
    NewMessage warning{*ParseIdentity("BA07"), Priority::Routine, "NAVAREA II 123/26\nWRECK", slot - HOUR, {}};
    warning.series = "NAVAREA II 123/26";
    store.Add(warning);
    ASSERT_NE(BulletinText(store.All(), slot, Frequency::F518), composed) << "the list has changed since";

    HeldFile other(folder / "station.sqlite");
    station.SetPatience(20);
    clockNow = static_cast<double>(slot - MINUTE);
    Broadcaster broadcaster = Make();
    broadcaster.Run(static_cast<double>(slot + 5 * MINUTE));
    other.Free();

    const auto went = std::find_if(sent.begin(), sent.end(),
                                   [&](const auto& s) { return s.second == bulletin.identity.Text(); });
    ASSERT_NE(went, sent.end());
    EXPECT_EQ(sentTexts[static_cast<std::size_t>(went - sent.begin())], composed);
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& line) {
        return line.find("la liste du bulletin " + bulletin.identity.Text() + " n'a pu être refaite (") !=
                   std::string::npos &&
               line.find(") : il part avec la liste qu'il avait.") != std::string::npos;
    })) << testing::PrintToString(said);
}

// A warning that cancels another goes out while another program holds the
// station's file: the cancellation waits with the send's records, and is
// made, at the time of the send, once the file is free.
TEST_F(SimulatedBroadcast, ACancellationByAWarningWaitsForAHeldFileAndKeepsItsTime)
{
    const std::int64_t slot = DAY0 + 4 * HOUR + 10 * MINUTE;
    NewMessage named{*ParseIdentity("BA01"), Priority::Routine, "NAVAREA II 120/26\nWRECK", slot - HOUR, {}};
    named.series = "NAVAREA II 120/26";
    const std::int64_t old = store.Add(named);
    NewMessage cancelling{*ParseIdentity("BA02"), Priority::Routine,
                          "NAVAREA II 121/26\nWRECK REMOVED\nCANCEL NAVAREA II 120/26", slot - HOUR, {}};
    cancelling.series = "NAVAREA II 121/26";
    cancelling.cancels = "NAVAREA II 120/26";
    store.Add(cancelling);

    HeldFile other(folder / "station.sqlite");
    station.SetPatience(20);
    clockNow = static_cast<double>(slot - MINUTE);
    Broadcaster broadcaster = Make();
    broadcaster.Run(static_cast<double>(slot + 5 * MINUTE));
    const auto went = std::find_if(sent.begin(), sent.end(), [](const auto& s) { return s.second == "BA02"; });
    ASSERT_NE(went, sent.end());
    EXPECT_GT(broadcaster.Unwritten(), 0u);
    other.Free();
    broadcaster.Run(static_cast<double>(slot + 6 * MINUTE));
    EXPECT_EQ(broadcaster.Unwritten(), 0u);

    const auto cancelled = store.Find(old);
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(cancelled->cancelledAt) << "cancelled once the file was free";
    EXPECT_LT(*cancelled->cancelledAt, static_cast<std::int64_t>(slot + 5 * MINUTE)) << "at the time of the send";
    EXPECT_GE(*cancelled->cancelledAt, static_cast<std::int64_t>(std::floor(went->first)));
    const auto events = journal.Events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const JournalEvent& e) {
        return e.kind == "annulé par un avis" && e.detail.find("NAVAREA II 120/26 annulé par BA02") != std::string::npos;
    }));
}

// Runs `body` in a child with the station's folder on a file system of its
// own, small enough to fill; its exit status, or nothing when this machine
// lets no process make one (said by the skip).
std::optional<int> OnASmallDisk(const std::string& folder, const std::function<int(const std::string&)>& body,
                                std::string* why)
{
    const pid_t child = fork();
    if (child == 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(77);
        const auto write = [](const char* path, const std::string& text) {
            std::ofstream(path) << text;
        };
        write("/proc/self/setgroups", "deny");
        write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") != 0)
            _exit(78);
        _exit(body(folder));
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)) {
        *why = WEXITSTATUS(status) == 77 ? "no user namespace here" : "tmpfs cannot be mounted here";
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Started with the station's disk full, a VITAL in force: it goes, the
// broadcaster says it cannot record, keeps its records, and writes them
// once there is room again.
TEST(FullDisk, TheBroadcasterKeepsTheAirAndRecordsOnceThereIsRoom)
{
    TempFolder folder("navtex-full");
    std::string why;
    const auto status = OnASmallDisk(folder.Path().string(), [](const std::string& dir) {
        const std::string path = dir + "/station.sqlite";
        double clock = static_cast<double>(DAY0 + 20 * MINUTE);
        const auto now = [&clock] { return static_cast<std::int64_t>(std::floor(clock)); };
        {
            Journal journal(path, now);
            MessageStore(journal).Add({*ParseIdentity("BA00"), Priority::Vital, "MAYDAY RELAY", DAY0 + 23 * MINUTE, {}});
        }
        // The disk filled to its last byte.
        {
            std::ofstream filler(dir + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                ;
        }
        Station station("navtex-broadcast", path, now);
        station.SetPatience(20);
        struct Quiet : Output {
            std::vector<std::string> sent;
            std::string Name() const override { return "émetteur d'essai"; }
            bool OnAir() const override { return true; }
            void Prepare() override {}
            TransmissionResult Send(const Emission& e, SendControl& control) override
            {
                sent.push_back(e.identity.Text());
                TransmissionResult r;
                r.total = r.charactersSent = e.Total();
                control.SetSent(r.total);
                return r;
            }
        } quiet;
        BroadcasterSetup setup;
        setup.slots = *SlotTable::ForStation('B');
        setup.outputFor = [&](const Emission&, double) -> Output& { return quiet; };
        bool told = false;
        setup.recording = [&](bool recording, const std::string&) { told = told || !recording; };
        BroadcastClock simulated;
        simulated.now = [&] { return clock; };
        simulated.waitUntil = [&](double t) { clock = std::max(clock, t); };
        simulated.sent = [&](double seconds) { clock += seconds; };
        simulated.pollSeconds = 1e12;
        Broadcaster broadcaster(station, setup, simulated);
        broadcaster.Run(static_cast<double>(DAY0 + 30 * MINUTE));
        if (quiet.sent != std::vector<std::string>{"BA00"})
            return 2; // the VITAL did not go
        if (broadcaster.Unwritten() == 0 || !told)
            return 3; // nothing kept, or not said
        std::filesystem::remove(dir + "/filler");
        broadcaster.Run(static_cast<double>(DAY0 + 31 * MINUTE));
        if (broadcaster.Unwritten() != 0)
            return 4; // not written once there was room
        Journal journal(path, now);
        const auto entries = journal.Entries();
        if (entries.size() != 1 || entries[0].startedAt != DAY0 + 23 * MINUTE || entries[0].OutcomeText() != "terminée")
            return 5;
        const auto m = MessageStore(journal).All();
        return m.size() == 1 && m[0].lastBroadcast == DAY0 + 23 * MINUTE ? 0 : 6;
    }, &why);
    if (!status)
        GTEST_SKIP() << why;
    EXPECT_EQ(*status, 0) << "2: the VITAL did not go; 3: no record kept or not said; 4: not written once there "
                             "was room; 5: the entry; 6: the message";
}

// Another sender holds the transmitter through the whole slot: the
// broadcaster waits, never sends with it, and the message waits for the
// next slot, as the journal says.
TEST_F(SimulatedBroadcast, ATransmitterHeldByAnotherSenderIsWaitedForThenTheMessageWaits)
{
    Add("BA01");
    std::string holder;
    auto held = OutputLock::TryTake(quiet.LockKey(), "navtex-send", DAY0 + DAY, &holder);
    ASSERT_TRUE(held);
    clockNow = static_cast<double>(DAY0 + 10 * MINUTE);
    Broadcaster broadcaster = Make();
    broadcaster.Run(static_cast<double>(DAY0 + 20 * MINUTE));
    EXPECT_TRUE(journal.Entries().empty()) << "nothing went out while another held the transmitter";
    EXPECT_TRUE(sent.empty());
    const auto events = journal.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, "reporté");
    EXPECT_NE(events.front().detail.find("est occupée par navtex-send"), std::string::npos) << events.front().detail;
    held.reset();
    broadcaster.Run(static_cast<double>(DAY0 + 4 * HOUR + 20 * MINUTE));
    ASSERT_EQ(journal.Entries().size(), 1u);
    EXPECT_EQ(journal.Entries()[0].startedAt, DAY0 + 4 * HOUR + 10 * MINUTE);
    EXPECT_EQ(journal.Entries()[0].message, IdOf("BA01"));
}

} // namespace
