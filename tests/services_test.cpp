// SPDX-License-Identifier: GPL-3.0-or-later
// A station of two services, 518 kHz in English and 490 kHz in French: each
// numbers its own messages, a warning and its other language's version are
// valid and cancelled together, a warning's first broadcast cancels those
// it names, the bulletin lists the warnings in force, and one simulated
// clock keeps several broadcasters in the order of their moments.
#include "Bulletin.h"
#include "Emission.h"
#include "Journal.h"
#include "MessageStore.h"
#include "SharedClock.h"
#include "StationSettings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace navtex;
using namespace navtex::station;

namespace {

constexpr std::int64_t MONDAY = 1797811200; // 2026-12-21T00:00Z, a Monday

class TwoServices : public testing::Test {
protected:
    TempFolder folder{"navtex-services"};
    std::int64_t now = MONDAY;
    Journal journal{folder / "station.sqlite", [this] { return now; }};
    MessageStore store{journal};

    void SetUp() override
    {
        SetStationLetter(journal, 'A', Frequency::F518);
        SetStationLetter(journal, 'E', Frequency::F490);
    }

    MessageRequest Request(Frequency f, const std::string& text)
    {
        MessageRequest r;
        r.station = *StationLetter(journal, f);
        r.text = text;
        r.from = now;
        r.frequency = f;
        return r;
    }
    PutInForce Put(Frequency f, const std::string& text, std::optional<std::int64_t> versionOf = {})
    {
        MessageRequest r = Request(f, text);
        r.versionOf = versionOf;
        return PutMessageInForce(journal, store, r);
    }
    // A send of the message that went out whole on the air, `seconds` long.
    void OnAir(std::int64_t id, double seconds = 30)
    {
        const Message m = *store.Find(id);
        const Emission e = MakeEmission(m.identity, m.text);
        NewEntry entry{m.identity, e.onAir, "", "émetteur", "test", e.Total(), true, id, now};
        TransmissionResult whole;
        whole.total = whole.charactersSent = e.Total();
        journal.Complete(journal.Begin(entry), whole, now + static_cast<std::int64_t>(seconds));
        store.SendEnded(id, {static_cast<double>(now), static_cast<double>(now) + seconds, SendResult::Whole, false});
    }
};

TEST_F(TwoServices, EachServiceNumbersItsOwn)
{
    // The same letter on both frequencies: a number used on one is free on
    // the other, since receivers keep one memory a frequency.
    SetStationLetter(journal, 'A', Frequency::F490);
    const PutInForce english = Put(Frequency::F518, "GALE WARNING");
    const PutInForce french = Put(Frequency::F490, "AVIS DE GRAND FRAIS");
    EXPECT_EQ(english.identity.Text(), "AA01");
    EXPECT_EQ(french.identity.Text(), "AA01");
    OnAir(english.id);
    ASSERT_TRUE(store.Cancel(english.id, now + 60));
    now += HOUR;
    // On the air within 72 hours on 518: 01 is not proposed there again,
    // but stays free on 490 once its own message is cancelled.
    EXPECT_EQ(store.Propose('A', 'A', now, true, Frequency::F518)->serial, 2);
    ASSERT_TRUE(store.Cancel(french.id, now));
    EXPECT_EQ(store.Propose('A', 'A', now, true, Frequency::F490)->serial, 1);
    // Another text under 518's 01 would be discarded by receivers; on 490
    // nothing went out under it.
    MessageRequest again = Request(Frequency::F518, "FOG");
    again.number = 1;
    EXPECT_THROW(PutMessageInForce(journal, store, again), MessageRefused);
    again.frequency = Frequency::F490;
    EXPECT_EQ(PutMessageInForce(journal, store, again).identity.Text(), "AA01");
    // The journal says which frequency each send went out on.
    OnAir(french.id);
    const std::vector<JournalEntry> sends = journal.Entries();
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].frequency, 490);
    EXPECT_EQ(sends[1].frequency, 518);
}

TEST_F(TwoServices, AVersionIsValidAndCancelledWithItsWarning)
{
    MessageRequest first = Request(Frequency::F518, "NAVAREA II 120/26\nWRECK");
    first.until = MONDAY + 2 * DAY;
    const PutInForce english = PutMessageInForce(journal, store, first);
    const PutInForce french = Put(Frequency::F490, "NAVAREA II 120/26\nEPAVE", english.id);
    const Message version = *store.Find(french.id);
    EXPECT_EQ(version.frequency, Frequency::F490);
    EXPECT_EQ(version.identity.station, 'E');
    EXPECT_EQ(version.until, first.until) << "it takes its warning's validity";

    // Changing one's validity changes both.
    store.SetPriorityAndValidity(french.id, Priority::Routine, MONDAY + 3 * DAY, now);
    EXPECT_EQ(store.Find(english.id)->until, MONDAY + 3 * DAY);

    // What a version cannot be.
    struct Refused {
        const char* why;
        MessageRequest request;
    };
    MessageRequest sameService = Request(Frequency::F518, "WRECK AGAIN");
    sameService.versionOf = english.id;
    MessageRequest second = Request(Frequency::F490, "EPAVE ENCORE");
    second.versionOf = english.id;
    SetStationLetter(journal, 'E', Frequency::F4209);
    MessageRequest otherEnd = Request(Frequency::F4209, "EPAVE");
    otherEnd.versionOf = english.id;
    otherEnd.until = MONDAY + DAY;
    MessageRequest nothing = Request(Frequency::F490, "EPAVE");
    nothing.versionOf = 999;
    MessageRequest otherSubject = Request(Frequency::F4209, "EPAVE");
    otherSubject.versionOf = english.id;
    otherSubject.subject = 'D';
    MessageRequest otherPriority = Request(Frequency::F4209, "EPAVE");
    otherPriority.versionOf = english.id;
    otherPriority.priority = Priority::Important;
    MessageRequest otherNumber = Request(Frequency::F4209, "NAVAREA II 121/26\nEPAVE");
    otherNumber.versionOf = english.id;
    for (const Refused& r : {Refused{"on its warning's own service", sameService},
                             Refused{"a second version on one service", second},
                             Refused{"another end of validity", otherEnd}, Refused{"of no message", nothing},
                             Refused{"another subject", otherSubject}, Refused{"another priority", otherPriority},
                             Refused{"another series number", otherNumber}})
        EXPECT_THROW(PutMessageInForce(journal, store, r.request), MessageRefused) << r.why;

    // Cancelling either cancels both, from the same moment.
    now += HOUR;
    ASSERT_TRUE(store.Cancel(french.id, now));
    EXPECT_EQ(store.Find(english.id)->cancelledAt, now);
    EXPECT_EQ(store.Find(french.id)->cancelledAt, now);
}

TEST_F(TwoServices, CancelThisMessageSetsTheValidity)
{
    // 221200 UTC DEC 26 is 2026-12-22T12:00Z.
    const std::string text = "NAVAREA II 121/26\nBUOY ADRIFT\nCANCEL THIS MSG\n221200 UTC DEC 26";
    MessageRequest r = Request(Frequency::F518, text);
    EXPECT_EQ(store.Find(PutMessageInForce(journal, store, r).id)->until, 1797940800) << "2026-12-22T12:00Z";
    r.text = "NAVAREA II 122/26\nBUOY ADRIFT\nCANCEL THIS MSG\n221200 UTC DEC 26";
    r.until = MONDAY + DAY;
    try {
        PutMessageInForce(journal, store, r);
        FAIL() << "an end of validity that disagrees with the text";
    } catch (const MessageRefused& e) {
        EXPECT_NE(std::string(e.what()).find("2026-12-22 12:00"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("2026-12-22 00:00"), std::string::npos) << e.what();
    }
}

TEST_F(TwoServices, AWarningCancelsThoseItNamesWhenItFirstGoesOut)
{
    const PutInForce old = Put(Frequency::F518, "NAVAREA II 120/26\nWRECK");
    const PutInForce oldFrench = Put(Frequency::F490, "NAVAREA II 120/26\nEPAVE", old.id);
    const PutInForce other = Put(Frequency::F518, "NAVAREA II 119/26\nBUOY");
    const PutInForce fresh = Put(Frequency::F518, "NAVAREA II 123/26\nWRECK REMOVED\nCANCEL NAVAREA II 120/26");
    EXPECT_EQ(store.Find(fresh.id)->cancels, "NAVAREA II 120/26");

    // A send that did not go out whole cancels nothing.
    now += HOUR;
    store.SendEnded(fresh.id, {static_cast<double>(now), static_cast<double>(now) + 20, SendResult::Failed, false});
    EXPECT_TRUE(store.Find(old.id)->InForce(now + 60));

    now += HOUR;
    OnAir(fresh.id, 20);
    for (const std::int64_t id : {old.id, oldFrench.id}) {
        const Message m = *store.Find(id);
        EXPECT_EQ(m.cancelledAt, now + 20) << m.identity.Text() << " ends as the cancelling warning ends";
        EXPECT_EQ(m.cancelledBy, fresh.id);
    }
    EXPECT_TRUE(store.Find(other.id)->InForce(now + 60)) << "a warning it does not name stays";
    EXPECT_TRUE(store.Find(fresh.id)->InForce(now + 60));
    const std::vector<JournalEvent> events = journal.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, "annulé par un avis");
    for (const char* said : {"NAVAREA II 120/26 annulé par AA03 (NAVAREA II 123/26)", "AA01 (518 kHz)", "EA01 (490 kHz)"})
        EXPECT_NE(events.front().detail.find(said), std::string::npos) << events.front().detail;
}

TEST_F(TwoServices, TheBulletinListsTheWarningsInForce)
{
    const PutInForce a = Put(Frequency::F518, "NAVAREA II 120/26\nWRECK");
    Put(Frequency::F490, "NAVAREA II 120/26\nEPAVE", a.id);
    Put(Frequency::F518, "NAVAREA II 7/26\nBUOY");
    const PutInForce gone = Put(Frequency::F518, "NAVAREA II 121/26\nFOG");
    Put(Frequency::F518, "WEATHER WITHOUT A SERIES");
    SetStationSeries(journal, "cross  etel");
    for (int n = 1; n <= 6; ++n)
        Put(Frequency::F518, "CROSS ETEL " + std::to_string(n) + "/26\nNOTICE");
    ASSERT_TRUE(store.Cancel(gone.id, now));
    now += 10 * MINUTE;

    const PutInForce english = PutBulletinInForce(journal, store, Frequency::F518, now, now + HOUR);
    EXPECT_EQ(store.Find(english.id)->text, "NAVTEX WARNINGS IN FORCE\n"
                                            "AT 210010 UTC DEC 26:\n"
                                            "CROSS ETEL 001/26 002/26 003/26\n"
                                            "004/26 005/26 006/26\n"
                                            "NAVAREA II 007/26 120/26");
    const PutInForce french = PutBulletinInForce(journal, store, Frequency::F490, now, now + HOUR);
    EXPECT_EQ(store.Find(french.id)->text, "AVIS NAVTEX EN VIGUEUR\nLE 210010 UTC DEC 26:\nNAVAREA II 120/26")
        << "listeners on 490 kHz can print only the warnings in force there";
    // The next replaces it; it does not list itself.
    now += MINUTE;
    const PutInForce next = PutBulletinInForce(journal, store, Frequency::F518, now, now + HOUR);
    EXPECT_EQ(store.Find(english.id)->cancelledAt, now);
    std::string same = store.Find(english.id)->text;
    same.replace(same.find("210010"), 6, "210011");
    EXPECT_EQ(store.Find(next.id)->text, same) << "the same warnings, at its own time";
    EXPECT_FALSE(store.Find(french.id)->cancelledAt) << "each service's bulletin replaces its own";

    EXPECT_EQ(NextSeriesNumber(journal, store, now)->Text(), "CROSS ETEL 007/26");
    EXPECT_EQ(NextSeriesNumber(journal, store, 1798761600)->Text(), "CROSS ETEL 001/27") << "a new year starts at 1";
    EXPECT_EQ(BulletinText({}, now, Frequency::F490), "AVIS NAVTEX EN VIGUEUR\nLE 210011 UTC DEC 26:\nAUCUN");
}

TEST(Bulletin, TheWeeklyOneGoesOnTheChosenDayAndSlot)
{
    const SlotTable a = *SlotTable::ForStation('A'); // 00:00, 04:00 … 20:00
    const SlotTable e = *SlotTable::ForStation('E'); // 00:40, 04:40 …
    struct Case {
        const char* what;
        const SlotTable& table;
        BulletinSchedule schedule;
        std::int64_t after;
        std::int64_t start;
    };
    const Case cases[] = {
        {"Monday's third slot of A, from Monday's start", a, {0, 3}, MONDAY, MONDAY + 8 * HOUR},
        {"of E", e, {0, 3}, MONDAY, MONDAY + 8 * HOUR + 40 * MINUTE},
        {"once begun, a week later", a, {0, 3}, MONDAY + 8 * HOUR, MONDAY + 7 * DAY + 8 * HOUR},
        {"Sunday's first", a, {6, 1}, MONDAY, MONDAY + 6 * DAY},
    };
    for (const Case& c : cases) {
        const auto slot = NextBulletinSlot(c.table, c.schedule, c.after);
        ASSERT_TRUE(slot) << c.what;
        EXPECT_EQ(slot->start, c.start) << c.what;
    }
    EXPECT_FALSE(NextBulletinSlot(a, {0, 7}, MONDAY)) << "A has six slots a day";
    EXPECT_EQ(ParseWeekday("Lundi"), 0);
    EXPECT_EQ(ParseWeekday("dimanche"), 6);
    EXPECT_FALSE(ParseWeekday("lun"));
}

TEST(SharedTransmitter, TwoServicesMeetWhenTheirSlotsDo)
{
    struct Case {
        const char* a;
        const char* b;
        bool meet;
    };
    const Case cases[] = {
        {"00:00,04:00", "00:40,04:40", false}, // A and E
        {"00:00", "00:00", true},
        {"00:00", "00:05", true},
        {"00:00", "00:10", false}, // one ends as the other starts
        {"23:55", "00:00", true},  // across midnight
        {"23:50", "00:00", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(SlotsMeet(*SlotTable::Parse(c.a, &why), *SlotTable::Parse(c.b, &why)), c.meet) << c.a << " " << c.b;
    }
    const SlotTable a = *SlotTable::ForStation('A');
    const SlotTable e = *SlotTable::ForStation('E');
    EXPECT_TRUE(SharedTransmitterRefusal({{Frequency::F518, "port parport0"}, {Frequency::F490, "port parport0"}},
                                         {{Frequency::F518, a}, {Frequency::F490, e}})
                    .empty());
    EXPECT_NE(SharedTransmitterRefusal({{Frequency::F518, "port parport0"}, {Frequency::F490, "port parport0"}},
                                       {{Frequency::F518, a}, {Frequency::F490, a}}),
              "");
    // One device however it is written.
    EXPECT_EQ(TransmitterOf({"--port", "/dev/parport0"}), TransmitterOf({"--port", "parport0"}));
    EXPECT_EQ(TransmitterOf({"--audio"}), TransmitterOf({"--audio", "default", "--monitor"}));
    EXPECT_NE(TransmitterOf({"--audio"}), TransmitterOf({"--audio", "hw:1"}));
    EXPECT_EQ(TransmitterOf({}), "");
    for (const char* port : {"/dev/./parport0", "//dev/parport0", "/dev/parport0/", " parport0"})
        EXPECT_EQ(TransmitterOf({"--port", port}), TransmitterOf({"--port", "parport0"})) << port;
    EXPECT_EQ(TransmitterOf({"--audio", "Default"}), TransmitterOf({"--audio"}));
    EXPECT_TRUE(SharedTransmitterRefusal({{Frequency::F518, "port parport0"}, {Frequency::F490, "carte son hw:1"}},
                                         {{Frequency::F518, a}, {Frequency::F490, a}})
                    .empty());
}

TEST(SharedClock, ParticipantsRunInTheOrderOfTheirMoments)
{
    // Two participants wait for interleaved moments; each notes the time
    // it woke at. Whatever the threads' speed, the notes come in time order.
    SharedClock clock(2, 0);
    std::mutex mutex;
    std::vector<std::pair<double, int>> woke;
    const auto participant = [&](int i, std::vector<double> moments) {
        clock.Start(i);
        for (double t : moments) {
            clock.WaitUntil(i, t);
            std::lock_guard lock(mutex);
            woke.emplace_back(clock.Now(), i);
        }
        clock.Finish(i);
    };
    std::thread other(participant, 1, std::vector<double>{5, 10, 10, 40});
    participant(0, {10, 20, 30});
    other.join();
    const std::vector<std::pair<double, int>> expected{{5, 1}, {10, 0}, {10, 1}, {10, 1}, {20, 0}, {30, 0}, {40, 1}};
    EXPECT_EQ(woke, expected);
}

} // namespace

namespace {

// 00 is printed at every reception: a message in force under it must be
// VITAL, and one that stops being VITAL takes a new number.
TEST_F(TwoServices, ZeroIsForVitalOnly)
{
    MessageRequest routine = Request(Frequency::F518, "GALE WARNING");
    routine.number = 0;
    EXPECT_THROW(PutMessageInForce(journal, store, routine), MessageRefused);
    MessageRequest vital = Request(Frequency::F518, "MAYDAY RELAY");
    vital.priority = Priority::Vital;
    const PutInForce put = PutMessageInForce(journal, store, vital);
    EXPECT_EQ(put.identity.serial, 0);
    OnAir(put.id);
    MessageRequest lowered = vital;
    lowered.priority = Priority::Important;
    EXPECT_THROW(ChangeMessageInForce(journal, store, put.id, lowered, false), NeedsANewNumber);
    const Changed changed = ChangeMessageInForce(journal, store, put.id, lowered, true);
    EXPECT_EQ(changed.replaced->Text(), "AA00");
    EXPECT_EQ(changed.put.identity.Text(), "AA01");
}

} // namespace

namespace {

// What a warning's text cannot say: an end that cannot be read, a series
// number already in force for another warning, a version of a bulletin.
TEST_F(TwoServices, RefusesWhatTheTextCannotMean)
{
    for (const char* text : {"NAVAREA II 124/26\nCANCEL THIS MSG 321200 UTC DEC 26",
                             "NAVAREA II 124/26\nCANCEL  THIS  MSG 991230 UTC DEC 26",
                             "NAVAREA II 124/26\nCANCEL THIS MSG 201200 UTC FOO 26", "NAVAREA II 124/26\nCANCEL THIS MSG"})
        EXPECT_THROW(Put(Frequency::F518, text), MessageRefused) << text << " would run with no end";
    const PutInForce first = Put(Frequency::F518, "NAVAREA II 125/26\nWRECK");
    EXPECT_THROW(Put(Frequency::F518, "NAVAREA II 125/26\nANOTHER WRECK"), MessageRefused);
    EXPECT_THROW(Put(Frequency::F490, "NAVAREA II 125/26\nEPAVE"), MessageRefused) << "a version says so";
    EXPECT_THROW(Put(Frequency::F490, "EPAVE", first.id), MessageRefused) << "a version carries its number";
    EXPECT_NO_THROW(Put(Frequency::F490, "NAVAREA II 125/26\nEPAVE", first.id));
    // Replaced by a corrected text, it keeps its number.
    OnAir(first.id);
    MessageRequest corrected = Request(Frequency::F518, "NAVAREA II 125/26\nWRECK CORRECTED");
    const Changed changed = ChangeMessageInForce(journal, store, first.id, corrected, true);
    EXPECT_EQ(store.Find(changed.put.id)->series, "NAVAREA II 125/26");
    EXPECT_TRUE(store.Find(store.Versions(changed.put.id).back().id)->InForce(now)) << "its version stays, now its";

    // A series number serves one warning, even once the first is over.
    const PutInForce over = Put(Frequency::F518, "NAVAREA II 126/26\nFOG");
    ASSERT_TRUE(store.Cancel(over.id, now));
    now += MINUTE;
    EXPECT_THROW(Put(Frequency::F518, "NAVAREA II 126/26\nMIST"), MessageRefused);

    const PutInForce bulletin = PutBulletinInForce(journal, store, Frequency::F518, now, now + HOUR);
    EXPECT_THROW(Put(Frequency::F490, "BULLETIN", bulletin.id), MessageRefused);
    EXPECT_THROW(SetStationSeries(journal, "NNNN"), std::invalid_argument) << "it would end the warning on board";
    EXPECT_THROW(SetStationSeries(journal, "cross zczc"), std::invalid_argument);
}

} // namespace

namespace {

// A number still to go out holds it until 72 hours after its end: receivers
// would discard another message under it before then.
TEST_F(TwoServices, ANumberStillToGoOutIsHeldSeventyTwoHoursPastItsEnd)
{
    MessageRequest first = Request(Frequency::F518, "GALE WARNING");
    first.subject = 'B';
    first.until = now + HOUR;
    EXPECT_EQ(PutMessageInForce(journal, store, first).identity.Text(), "AB01");
    MessageRequest later = Request(Frequency::F518, "STORM WARNING");
    later.subject = 'B';
    later.from = now + 36 * HOUR;
    EXPECT_EQ(PutMessageInForce(journal, store, later).identity.Text(), "AB02") << "AB01 still goes out today";
    MessageRequest chosen = later;
    chosen.text = "GALE WARNING AGAIN";
    chosen.number = 1;
    EXPECT_THROW(PutMessageInForce(journal, store, chosen), MessageRefused);
    chosen.from = now + HOUR + 73 * HOUR;
    EXPECT_EQ(PutMessageInForce(journal, store, chosen).identity.Text(), "AB01") << "72 hours after its end";
}

} // namespace

namespace {

// A list shows a warning's subject, its series being shown beside it.
TEST(ShownLine, SkipsAWarningsSeriesLineAndBlankLines)
{
    struct Case {
        const char* text;
        const char* series;
        const char* shown;
        bool more;
    };
    const Case cases[] = {
        {"GALE WARNING", "", "GALE WARNING", false},
        {"GALE WARNING\nSEA AREA ONE", "", "GALE WARNING", true},
        {"NAVAREA II 120/26\nWRECK", "NAVAREA II 120/26", "WRECK", false},
        {"NAVAREA II 120/26\n\nWRECK\n47-55N 005-10W", "NAVAREA II 120/26", "WRECK", true},
        {"NAVAREA II 120/26", "NAVAREA II 120/26", "NAVAREA II 120/26", false}, // nothing else to show
        {"161200 UTC DEC 26\nNAVAREA II 120/26\nWRECK", "NAVAREA II 120/26", "161200 UTC DEC 26", true},
    };
    for (const Case& c : cases) {
        Message m;
        m.text = c.text;
        m.series = c.series;
        bool more = !c.more;
        EXPECT_EQ(ShownLine(m, &more), c.shown) << c.text;
        EXPECT_EQ(more, c.more) << c.text;
    }
}

} // namespace
