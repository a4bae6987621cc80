// SPDX-License-Identifier: GPL-3.0-or-later
// The station's floor: every output honours a cancel asked before it is
// ready, the send worker passes a cancel to a send still waiting its turn,
// and the rules around numbers know which outputs reach ships.
#include "DeviceOutput.h"
#include "Emission.h"
#include "FileOutput.h"
#include "Journal.h"
#include "OutputLock.h"
#include "ParallelOutput.h"
#include "SendWorker.h"
#include "SimulatedModulator.h"
#include "SoundLine.h"
#include "MessageStore.h"
#include "Station.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace navtex;
using namespace std::chrono_literals;

namespace {

const Emission GALE = MakeEmission(Identity{'E', 'A', 5}, "GALE 8");

// A cancel asked before the output is even open (Ctrl-C while a sound card
// opens, Annuler before the port is ready): nothing goes out on any output,
// not even the closing character.
TEST(EveryOutput, ACancelBeforeItIsReadySendsNothing)
{
    TempFolder folder("navtex-outputs");
    port::SimulatedModulator* modulator = nullptr;
    audio::SoundLine line;
    const std::string file = folder / "never.wav";
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Output>()> make;
        std::function<bool()> nothingOut;
    };
    const Case cases[] = {
        {"port",
         [&] {
             auto port = std::make_unique<port::SimulatedModulator>();
             port->UseSteppedClock(true);
             modulator = port.get();
             return std::make_unique<ParallelOutput>(std::move(port));
         },
         [&] { return modulator->WrittenBits().empty(); }},
        {"file", [&] { return std::make_unique<audio::FileOutput>(file, FskSettings{}); },
         [&] { return !std::filesystem::exists(file); }},
        {"line", [&] { return std::make_unique<audio::LineOutput>(line); }, [&] { return line.Written() == 0; }},
        // A device that does not exist: opening it would fail loudly.
        {"sound card",
         [&] {
             return std::make_unique<audio::DeviceOutput>("navtex no such card", FskSettings{},
                                                          audio::ParsePttConfig("dummy"));
         },
         [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Output> output = c.make();
        SendControl control;
        control.RequestCancel();
        const TransmissionResult result = output->Send(GALE, control);
        EXPECT_EQ(int(result.outcome), int(Outcome::Cancelled));
        EXPECT_EQ(result.charactersSent, 0);
        EXPECT_EQ(control.Sent(), 0);
        EXPECT_NE(result.reason.find("Rien n'a été émis"), std::string::npos) << result.reason;
        EXPECT_TRUE(c.nothingOut());
    }
}

// The worker's job may still be waiting for the one before it (the port
// being opened): a cancel asked then is that send's, and nothing goes out.
TEST(SendWorker, ACancelReachesASendStillWaitingItsTurn)
{
    auto port = std::make_unique<port::SimulatedModulator>();
    port::SimulatedModulator& modulator = *port;
    modulator.UseSteppedClock(true);
    // The port opens slowly: the send waits behind its preparation.
    modulator.onOpen = [] { std::this_thread::sleep_for(300ms); };
    ParallelOutput output(std::move(port));
    station::SendWorker worker(output);
    worker.StartPrepare();
    worker.StartSend(GALE);
    worker.RequestCancel();
    std::optional<station::JobEnding> sent;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!sent && std::chrono::steady_clock::now() < deadline) {
        if (auto ending = worker.TakeEnding(); ending && ending->kind == station::JobEnding::Kind::Sent)
            sent = ending;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(int(sent->result.outcome), int(Outcome::Cancelled)) << sent->result.reason;
    EXPECT_TRUE(modulator.WrittenBits().empty());
}

// Two senders on one transmitter: while one holds the output, the other
// sends nothing and says who holds it and until when; once it is free, it
// sends.
TEST(OutputLock, TwoSendersNeverKeyOneTransmitterAtOnce)
{
    auto port = std::make_unique<port::SimulatedModulator>();
    port->UseSteppedClock(true);
    port->DriverPath = "parport7";
    port::SimulatedModulator& modulator = *port;
    ParallelOutput output(std::move(port));
    const std::int64_t until = 1'800'000'000;
    std::string holder;
    {
        auto broadcaster = station::OutputLock::TryTake(output.LockKey(), "navtex-broadcast", until, &holder);
        ASSERT_TRUE(broadcaster);
        SendControl control;
        const TransmissionResult refused = station::SendHoldingTheOutput(output, GALE, control, "navtex-send", 0);
        EXPECT_EQ(int(refused.outcome), int(Outcome::Busy));
        EXPECT_EQ(refused.charactersSent, 0);
        EXPECT_TRUE(modulator.WrittenBits().empty());
        for (const std::string piece : {"Rien n'a été émis", "est occupée par navtex-broadcast (processus ",
                                        "jusqu'à 2027-01-15 08:00:00 UTC environ", "Réessayez après."})
            EXPECT_NE(refused.reason.find(piece), std::string::npos) << refused.reason;
        // Journaled as what it was: refused, the output busy, who held it said.
        {
            TempFolder folder("navtex-busy");
            station::Journal journal(folder / "journal.sqlite");
            journal.Complete(journal.Begin({GALE.identity, "GALE 8", {}, output.Name(), "navtex-send", GALE.Total(),
                                            true, {}}),
                             refused);
            const auto entry = journal.Entries().at(0);
            EXPECT_EQ(entry.OutcomeText(), "refusée, sortie occupée");
            EXPECT_NE(entry.reason.find("est occupée par navtex-broadcast"), std::string::npos) << entry.reason;
        }
        EXPECT_FALSE(station::OutputLock::TryTake(output.LockKey(), "navtex-station", until, &holder));
        EXPECT_NE(holder.find("navtex-broadcast"), std::string::npos) << holder;
    }
    SendControl control;
    const TransmissionResult sent = station::SendHoldingTheOutput(output, GALE, control, "navtex-send", 0);
    EXPECT_EQ(int(sent.outcome), int(Outcome::Completed)) << sent.reason;
    EXPECT_EQ(modulator.WrittenBits().size(), static_cast<std::size_t>(GALE.Total() * 7));
}

// A number ships would discard is said only for an output that reaches
// them: a file or the simulated line reaches no ship.
TEST(Station, ARepeatedNumberIsSaidOnlyForTheAir)
{
    TempFolder folder("navtex-station");
    std::int64_t now = 1'800'000'000;
    station::Station station("test", folder / "journal.sqlite", [&] { return now; });
    audio::SoundLine line;
    audio::LineOutput simulated(line);
    ParallelOutput port(std::make_unique<port::SimulatedModulator>());
    TransmissionResult whole;
    whole.total = whole.charactersSent = GALE.Total();
    station.Complete(station.Begin(GALE, port), whole);
    now += 3600;

    const Emission other = MakeEmission(GALE.identity, "FOG");
    const auto onAir = station.CheckRepeat(other, port);
    ASSERT_TRUE(onAir);
    EXPECT_EQ(onAir->earlier.text, "GALE 8");
    EXPECT_EQ(onAir->nextFree, 6);
    EXPECT_FALSE(station.CheckRepeat(other, simulated)) << "the simulated line reaches no ship";
    EXPECT_FALSE(station.CheckRepeat(GALE, port)) << "the same text again is a repeat";

    // A message in force in the broadcasts holds its number: proposed no
    // more, and sending another text under it is said.
    station::Journal journal(folder / "journal.sqlite", [&] { return now; });
    station::MessageStore store(journal);
    store.Add({Identity{'E', 'A', 6}, station::Priority::Routine, "BUOY ADRIFT", now, std::nullopt});
    EXPECT_EQ(station.ProposedSerial('E', 'A'), 7);
    const auto scheduled = station.CheckRepeat(MakeEmission(Identity{'E', 'A', 6}, "FOG"), port);
    ASSERT_TRUE(scheduled);
    EXPECT_EQ(scheduled->inForce, std::optional<std::string>("BUOY ADRIFT"));
    EXPECT_EQ(scheduled->nextFree, 7);
    EXPECT_FALSE(station.CheckRepeat(MakeEmission(Identity{'E', 'A', 6}, "Buoy adrift"), port))
        << "the message in force itself, as ships print it";
    ASSERT_TRUE(store.Cancel(store.InForce(now).front().id, now));
    EXPECT_EQ(station.ProposedSerial('E', 'A'), 6);

    // Sent on the line, the number stays free for the air.
    station.Complete(station.Begin(MakeEmission(Identity{'E', 'A', 6}, "TEST"), simulated), whole);
    EXPECT_EQ(station.ProposedSerial('E', 'A'), 6);
    const auto entries = station.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].onAir);
    EXPECT_TRUE(entries[1].onAir);
}

} // namespace
