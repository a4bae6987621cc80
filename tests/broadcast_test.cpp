// Scheduled broadcasting: the slot table against the published one, the
// order and fit of a slot's messages, the numbers of messages in force,
// and the broadcaster on a simulated clock (a slot already under way, a
// transmitter another sender holds).
#include "Broadcaster.h"
#include "FileOutput.h"
#include "Journal.h"
#include "MessageStore.h"
#include "OutputLock.h"
#include "Schedule.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace navtex;
using namespace navtex::station;

namespace {

// 2026-12-16 00:00 UTC.
constexpr std::int64_t DAY0 = 1797379200;

// ---- the slot table ------------------------------------------------------

// As published: A at 00:00, B at 00:10 … X at 03:50, each again 4, 8, 12,
// 16 and 20 hours later, 10 minutes each.
TEST(SlotTable, FollowsThePublishedStartTimes)
{
    const struct {
        char b1;
        const char* lines;
    } cases[] = {
        {'A', "00:00-00:10\n04:00-04:10\n08:00-08:10\n12:00-12:10\n16:00-16:10\n20:00-20:10\n"},
        {'B', "00:10-00:20\n04:10-04:20\n08:10-08:20\n12:10-12:20\n16:10-16:20\n20:10-20:20\n"},
        {'F', "00:50-01:00\n04:50-05:00\n08:50-09:00\n12:50-13:00\n16:50-17:00\n20:50-21:00\n"},
        {'M', "02:00-02:10\n06:00-06:10\n10:00-10:10\n14:00-14:10\n18:00-18:10\n22:00-22:10\n"},
        {'X', "03:50-04:00\n07:50-08:00\n11:50-12:00\n15:50-16:00\n19:50-20:00\n23:50-00:00\n"},
    };
    for (const auto& c : cases) {
        const auto table = SlotTable::ForStation(c.b1);
        ASSERT_TRUE(table) << c.b1;
        EXPECT_EQ(table->Lines(), c.lines) << c.b1;
    }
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

// ---- a slot's plan -------------------------------------------------------

Message Made(std::int64_t id, Priority priority, const char* identity, double seconds)
{
    Message m;
    m.id = id;
    m.priority = priority;
    m.identity = *ParseIdentity(identity);
    m.seconds = seconds;
    m.inForceFrom = DAY0;
    return m;
}

// VITAL, IMPORTANT, ROUTINE, then by number; what would end past the slot,
// less the margin, waits; what still fits after it goes.
TEST(PlanSlot, OrdersByPriorityThenNumberAndDefersWhatDoesNotFit)
{
    const Slot slot{DAY0 + 10 * MINUTE, DAY0 + 20 * MINUTE};
    std::vector<Message> messages{
        Made(1, Priority::Routine, "BA07", 100), Made(2, Priority::Routine, "BA03", 200),
        Made(3, Priority::Important, "BA09", 150), Made(4, Priority::Vital, "BA00", 50),
        Made(5, Priority::Routine, "BA11", 120), Made(6, Priority::Routine, "BA12", 40)};
    messages[4].cancelledAt = DAY0; // not in force
    const SlotPlan plan = PlanSlot(slot, static_cast<double>(slot.start), messages);
    std::vector<std::int64_t> order;
    for (const auto& p : plan.send)
        order.push_back(p.id);
    // 50 + 150 + 200 = 400 s; BA07 (100 s) ends at 500, BA12 at 540.
    EXPECT_EQ(order, (std::vector<std::int64_t>{4, 3, 2, 1, 6}));
    EXPECT_TRUE(plan.deferred.empty());
    for (const auto& p : plan.send)
        EXPECT_LE(p.end + SLOT_MARGIN_SECONDS, static_cast<double>(slot.end));

    // A ROUTINE message that had no room at the slot before goes first
    // among the ROUTINE ones this time, so that none waits for ever.
    messages[5].waited = true;
    const SlotPlan fair = PlanSlot(slot, static_cast<double>(slot.start), messages);
    ASSERT_EQ(fair.send.size(), 5u);
    EXPECT_EQ(fair.send[2].id, 6);
    messages[5].waited = false;

    // Started 100 s late: BA07 would end at 600, past the margin; BA12 still fits.
    const SlotPlan late = PlanSlot(slot, static_cast<double>(slot.start) + 100, messages);
    EXPECT_EQ(late.deferred, (std::vector<std::int64_t>{1}));
    ASSERT_EQ(late.send.size(), 4u);
    EXPECT_EQ(late.send.back().id, 6);
}

TEST(NextBroadcast, AtOnceForVitalThenAtEachSlotWhileInForce)
{
    const SlotTable b = *SlotTable::ForStation('B');
    Message vital = Made(1, Priority::Vital, "BA00", 10);
    vital.inForceFrom = DAY0 + 10 * HOUR + 17 * MINUTE;
    EXPECT_EQ(NextBroadcast(vital, b, DAY0), vital.inForceFrom) << "at once when it comes into force";
    vital.immediateDone = true;
    EXPECT_EQ(NextBroadcast(vital, b, vital.inForceFrom + 60), DAY0 + 12 * HOUR + 10 * MINUTE);
    Message routine = Made(2, Priority::Routine, "BA01", 10);
    EXPECT_EQ(NextBroadcast(routine, b, DAY0 + 5 * HOUR), DAY0 + 8 * HOUR + 10 * MINUTE);
    routine.cancelledAt = DAY0 + 8 * HOUR;
    EXPECT_FALSE(NextBroadcast(routine, b, DAY0 + 5 * HOUR)) << "cancelled before its next slot";
    routine.cancelledAt.reset();
    routine.until = DAY0 + 9 * HOUR;
    EXPECT_EQ(NextBroadcast(routine, b, DAY0 + 5 * HOUR), DAY0 + 8 * HOUR + 10 * MINUTE);
    EXPECT_FALSE(NextBroadcast(routine, b, DAY0 + 8 * HOUR + 30 * MINUTE)) << "expired before the next";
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
    ASSERT_TRUE(one);
    ASSERT_TRUE(store.Cancel(one->id, now));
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
    std::vector<std::pair<double, std::string>> sent; // start, identity
    std::unique_ptr<Output> file;
    std::string lockKey;

    // One output that writes nothing and takes the time the emission lasts.
    class Quiet : public Output {
    public:
        explicit Quiet(std::string key)
            : m_key(std::move(key))
        {
        }
        std::string Name() const override { return "émetteur d'essai"; }
        bool OnAir() const override { return true; }
        std::string LockKey() const override { return m_key; }
        void Prepare() override {}
        TransmissionResult Send(const Emission& emission, SendControl& control) override
        {
            TransmissionResult r;
            r.total = r.charactersSent = emission.Total();
            control.SetSent(r.total);
            return r;
        }

    private:
        std::string m_key;
    };
    Quiet quiet{"essai-" + std::to_string(::getpid())};

    Broadcaster Make()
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
        BroadcasterSetup setup;
        setup.slots = *SlotTable::ForStation('B');
        setup.outputFor = [this](const Emission& e, double start) -> Output& {
            sent.emplace_back(start, e.identity.Text());
            return quiet;
        };
        setup.say = [this](const std::string& line) { said.push_back(line); };
        return Broadcaster(journal, store, setup, clock);
    }
};

// Started in the middle of a slot: the slot is recorded as missed and
// nothing of it is caught up; the next slot is served.
TEST_F(SimulatedBroadcast, ASlotUnderWayAtTheStartIsMissedNotCaughtUp)
{
    Add("BA01");
    clockNow = static_cast<double>(DAY0 + 10 * MINUTE + 30); // B's 00:10 slot, 30 s in
    Broadcaster broadcaster = Make();
    broadcaster.Run(static_cast<double>(DAY0 + 4 * HOUR + 20 * MINUTE));
    const auto events = journal.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "créneau manqué");
    EXPECT_NE(events.back().detail.find("créneau 00:10-00:20 UTC"), std::string::npos) << events.back().detail;
    // The only sends: at 04:10, none in the slot missed.
    std::vector<double> starts;
    for (const auto& [start, id] : sent)
        if (id == "BA01")
            starts.push_back(start);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], static_cast<double>(DAY0 + 4 * HOUR + 10 * MINUTE));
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
    const auto events = journal.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, "reporté");
    EXPECT_NE(events.front().detail.find("est occupée par navtex-send"), std::string::npos) << events.front().detail;
    held.reset();
    broadcaster.Run(static_cast<double>(DAY0 + 4 * HOUR + 20 * MINUTE));
    ASSERT_EQ(journal.Entries().size(), 1u);
    EXPECT_EQ(journal.Entries()[0].startedAt, DAY0 + 4 * HOUR + 10 * MINUTE);
    EXPECT_EQ(journal.Entries()[0].message, store.InForceAs(*ParseIdentity("BA01"), DAY0)->id);
}

} // namespace
