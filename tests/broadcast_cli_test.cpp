// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-broadcast as a station runs it: messages put in force, a simulated
// day played at full speed into sound files, and what came of it checked
// from the files written (by their names, their lengths, and what the
// station's receiver prints of them) and from the journal.
#include "SimulatedDay.h"
#include "RunProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

struct Broadcast {
    long long start = 0; // from the file's name
    std::string frequency; // « 518 », « 490 »
    std::string identity;
    double seconds = 0; // from the file's length
    std::string path;
};

class SimulatedDay : public testing::Test {
protected:
    TempFolder folder{"navtex-day"};
    std::string wav = folder / "wav";

    void SetUp() override { std::filesystem::create_directory(wav); }

    ProcessResult Broadcaster(const std::vector<std::string>& args, const std::string& input = {})
    {
        return RunProcessWith(NAVTEX_BROADCAST, args,
                              {{"NAVTEX_STATION_FILE", folder / "station.sqlite"}, {"NAVTEX_LOCK_DIR", folder.Path()}},
                              input);
    }
    void Ok(const std::vector<std::string>& args, const std::string& input = {})
    {
        const ProcessResult r = Broadcaster(args, input);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The journal of a simulated day: its own, beside its sound files.
    ProcessResult Journal()
    {
        return RunProcessWith(NAVTEX_JOURNAL, {}, {{"NAVTEX_STATION_FILE", wav + "/journal.sqlite"}});
    }
    // The station's own journal.
    ProcessResult StationJournal()
    {
        return RunProcessWith(NAVTEX_JOURNAL, {}, {{"NAVTEX_STATION_FILE", folder / "station.sqlite"}});
    }

    // "20261216T101700Z-518-BA00.wav": its start, frequency and identity;
    // its length.
    std::vector<Broadcast> Written()
    {
        std::vector<Broadcast> all;
        for (const auto& entry : std::filesystem::directory_iterator(wav)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".wav")
                continue;
            Broadcast b;
            b.path = entry.path().string();
            std::tm tm{};
            EXPECT_EQ(std::sscanf(name.c_str(), "%4d%2d%2dT%2d%2d%2dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec),
                      6)
                << name;
            tm.tm_year -= 1900;
            tm.tm_mon -= 1;
            b.start = static_cast<long long>(timegm(&tm));
            const std::size_t dash = name.find('-', 17);
            EXPECT_NE(dash, std::string::npos) << name;
            b.frequency = name.substr(17, dash - 17);
            b.identity = name.substr(dash + 1, 4);
            SF_INFO info{};
            SNDFILE* f = sf_open(b.path.c_str(), SFM_READ, &info);
            EXPECT_TRUE(f) << name;
            if (f)
                sf_close(f);
            b.seconds = static_cast<double>(info.frames) / info.samplerate;
            all.push_back(b);
        }
        std::sort(all.begin(), all.end(), [](const Broadcast& a, const Broadcast& b) { return a.start < b.start; });
        return all;
    }

    // B's slots: 00:10, 04:10 … 20:10, 10 minutes each.
    static std::optional<long long> SlotOf(long long t)
    {
        for (int k = 0; k < 6; ++k) {
            const long long start = DAY0 + k * 4 * 3600 + 10 * 60;
            if (t >= start && t < start + 600)
                return start;
        }
        return std::nullopt;
    }
};

std::string Hhmm(long long t)
{
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld", (t - DAY0) / 3600, (t - DAY0) % 3600 / 60);
    return text;
}

// Three ROUTINE messages at each of the six slots; a VITAL one put in
// force at 10:17 goes at once and again at the next slot; a message
// cancelled at 13:00 stops; no broadcast runs past its slot; and every file
// decodes, with the station's receiver, to the message in force.
TEST_F(SimulatedDay, BroadcastsWhatIsInForceAtEverySlot)
{
    Ok({"station", "B"});
    Ok({"add", "--at", "2026-12-16T00:00Z", "GALE WARNING SEA AREA ONE"});
    // Several lines, read from standard input as a script gives them.
    Ok({"add", "--at", "2026-12-16T00:00Z", "-"},
       "NAVIGATIONAL WARNING 12\nWRECK IN POSITION 47-30N 003-10W\nDANGEROUS TO NAVIGATION\n");
    Ok({"add", "--at", "2026-12-16T00:00Z", "--subject", "E", "FORECAST WIND W 5"});
    Ok({"add", "--priority", "vital", "--at", "2026-12-16T10:17Z", "MAYDAY RELAY POSITION 47N 003W"});
    Ok({"cancel", "BA02", "--at", "2026-12-16T13:00Z"});
    const ProcessResult run = Broadcaster({"run", "--wav-dir", wav, "--rate", "8000", "--from",
                                           "2026-12-16T00:00Z", "--until", "2026-12-17T00:00Z"});
    ASSERT_EQ(run.status, 0) << run.err;

    std::map<std::string, std::vector<std::string>> bySlot; // "HH:MM" of the slot, or of an immediate send
    for (const Broadcast& b : Written()) {
        const auto slot = SlotOf(b.start);
        if (slot) {
            EXPECT_LE(static_cast<double>(b.start) + b.seconds, static_cast<double>(*slot + 600))
                << b.identity << " runs past its slot";
        }
        bySlot[Hhmm(slot ? *slot : b.start)].push_back(b.identity);
    }
    const std::vector<std::string> all{"BA01", "BE01", "BA02"};
    const std::vector<std::string> vitalFirst{"BA00", "BA01", "BE01", "BA02"};
    const std::vector<std::string> cancelled{"BA00", "BA01", "BE01"};
    EXPECT_EQ(bySlot, (std::map<std::string, std::vector<std::string>>{
                          {"00:10", all}, {"04:10", all}, {"08:10", all}, {"10:17", {"BA00"}},
                          {"12:10", vitalFirst}, {"16:10", cancelled}, {"20:10", cancelled}}));

    // What ships print of each file is the message in force.
    const std::map<std::string, std::string> texts{
        {"BA00", "MAYDAY RELAY POSITION 47N 003W"},
        {"BA01", "GALE WARNING SEA AREA ONE"},
        {"BA02", "NAVIGATIONAL WARNING 12\nWRECK IN POSITION 47-30N 003-10W\nDANGEROUS TO NAVIGATION"},
        {"BE01", "FORECAST WIND W 5"}};
    for (const Broadcast& b : Written()) {
        const ProcessResult heard = RunProcess(NAVTEX_RECEIVE, {"--wav", b.path});
        EXPECT_EQ(heard.out, "ZCZC " + b.identity + "\n" + texts.at(b.identity) + "\n\nNNNN\n") << b.path;
    }

    // The day's journal carries the simulated times; the station's own
    // journal is untouched.
    EXPECT_EQ(StationJournal().out.find("BA00"), std::string::npos) << StationJournal().out;
    const ProcessResult journal = Journal();
    EXPECT_NE(journal.out.find("2026-12-16 10:17:00 UTC  BA00  terminée"), std::string::npos) << journal.out;
    EXPECT_NE(journal.out.find("2026-12-16 00:10:00 UTC  BA01  terminée"), std::string::npos) << journal.out;
}

// A slot that cannot hold everything: what would run past its end waits
// for the next slot, and the journal says so.
TEST_F(SimulatedDay, WhatDoesNotFitWaitsForTheNextSlot)
{
    Ok({"station", "B"});
    // About 297 s each on the air, 10 s of phasing included: two fill a
    // slot, a VITAL before them leaves no room for the second.
    std::string longText;
    for (int i = 0; i < 43; ++i)
        longText += "WRECK 47-30N 003-10W, BUOYS OFF STATION\n";
    Ok({"add", "--at", "2026-12-16T00:00Z", "--", longText});
    Ok({"add", "--at", "2026-12-16T00:00Z", "--", longText});
    Ok({"add", "--priority", "vital", "--at", "2026-12-16T04:05Z", "MAYDAY RELAY"});
    ASSERT_EQ(Broadcaster({"run", "--wav-dir", wav, "--rate", "8000", "--from", "2026-12-16T00:00Z", "--until",
                           "2026-12-16T08:30Z"})
                  .status,
              0);
    std::map<std::string, std::vector<std::string>> bySlot;
    for (const Broadcast& b : Written()) {
        const auto slot = SlotOf(b.start);
        if (slot) {
            EXPECT_LE(static_cast<double>(b.start) + b.seconds, static_cast<double>(*slot + 600))
                << b.identity << " runs past its slot";
        }
        bySlot[Hhmm(slot ? *slot : b.start)].push_back(b.identity);
    }
    EXPECT_EQ(bySlot, (std::map<std::string, std::vector<std::string>>{{"00:10", {"BA01", "BA02"}},
                                                                       {"04:05", {"BA00"}},
                                                                       {"04:10", {"BA00", "BA01"}},
                                                                       {"08:10", {"BA00", "BA02"}}}))
        << "BA02 waited at 04:10: it goes first among the ROUTINE at 08:10, and BA01 waits in turn";
    const ProcessResult journal = Journal();
    EXPECT_NE(journal.out.find("reporté"), std::string::npos) << journal.out;
    EXPECT_NE(journal.out.find("BA02 ("), std::string::npos) << journal.out;
}

// A run that starts in the middle of its slot (a restart) serves what still
// fits, at once.
TEST_F(SimulatedDay, AStartInsideItsSlotServesWhatStillFits)
{
    Ok({"station", "B"});
    Ok({"add", "--at", "2026-12-16T00:00Z", "GALE 8"});
    ASSERT_EQ(Broadcaster({"run", "--wav-dir", wav, "--rate", "8000", "--from", "2026-12-16T00:15Z", "--until",
                           "2026-12-16T04:30Z"})
                  .status,
              0);
    const auto written = Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].start, DAY0 + 15 * 60);
    EXPECT_EQ(Hhmm(written[1].start), "04:10");
    EXPECT_GE(written[0].seconds, 10) << "10 s of phasing at least";
    EXPECT_EQ(Journal().out.find("créneau manqué"), std::string::npos);
}

// What a station types wrong is refused with the reason, status 2, and
// nothing is put in force.
TEST_F(SimulatedDay, RefusesWhatCannotBeBroadcast)
{
    ASSERT_EQ(Broadcaster({"add", "GALE 8"}).status, 2) << "no station letter yet";
    Ok({"station", "B"});
    std::string tooLong;
    for (int i = 0; i < 130; ++i)
        tooLong += "WRECK 47-30N 003-10W, BUOYS OFF STATION\n";
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"add", "--", tooLong}, "un créneau de 10 minutes en tient"},
        {{"add", "CÔTE"}, "(Ô → O) ; avec --replace-accents, les navires l'imprimeraient ainsi :\nCOTE"},
        {{"add", "FIRST PART\nNNNN\nZCZC BA99\nFAKE"}, "La ligne 2 « NNNN » contient NNNN"},
        {{"add", "GALE ZCZC"}, "contient ZCZC"},
        {{"add", "--subject", "M", "GALE"}, "objet M refusé : le Manuel NAVTEX le marque « non utilisé »"},
        {{"add", "--subject", "I", "GALE"}, "Objets en usage : A B C D E F G H J K L V W X Y Z"},
        {{"add", "   \n  "}, "que des espaces"},
        {{"add", "--", ""}, "aucun texte"},
        {{"phasing", "5"}, "de 10 à 60"},
        {{"cancel", "--id", "x"}, "celui que donne navtex-broadcast list"},
        {{"add", "--priority", "urgent", "GALE"}, "vital, important ou routine"},
        {{"add", "--number", "100", "GALE"}, "de 00 à 99"},
        {{"add", "--until", "2026-02-30T00:00Z", "GALE"}, "illisible"},
        {{"add", "--at", "2026-12-16T10:00Z", "--until", "2026-12-16T09:00Z", "GALE"}, "doit venir après"},
        {{"cancel", "BA55"}, "n'est pas en vigueur"},
        {{"slots", "Z"}, "de A à X"},
        {{"slots", "--set", "04:00,04:05"}, "se chevauchent"},
        {{"run", "--wav-dir", "/nonexistent-navtex", "--from", "2026-12-16T00:00Z", "--until", "2026-12-17T00:00Z"},
         "n'existe pas"},
        {{"run", "--wav-dir", "x"}, "--from et --until"},
        {{"run"}, "aucune sortie"},
        {{"frobnicate"}, "sous-commande inconnue"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Broadcaster(c.args);
        EXPECT_EQ(r.status, 2) << c.reason << "\n" << r.out;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // A subject given to the station for its tests.
    Ok({"subjects", "--allow", "T"});
    Ok({"add", "--subject", "T", "TEST"});
    EXPECT_EQ(Broadcaster({"subjects"}).out, "Objets permis : A B C D E F G H J K L T V W X Y Z.\n");
    Ok({"subjects", "--reset"});
    EXPECT_EQ(Broadcaster({"add", "--subject", "T", "TEST 2"}).status, 2);
    Ok({"add", "--number", "07", "GALE 8"});
    const ProcessResult again = Broadcaster({"add", "--number", "07", "FOG"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("BA07 est déjà en vigueur"), std::string::npos) << again.err;
    const ProcessResult list = Broadcaster({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("BA07  ROUTINE"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("FOG"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("FAKE"), std::string::npos) << list.out;
}

// A relayed message pasted whole goes out under the station's own frame.
TEST_F(SimulatedDay, ARelayedMessageLosesItsFrame)
{
    Ok({"station", "B"});
    Ok({"add", "--relay", "--at", "2026-12-16T00:00Z", "-"}, "ZCZC OA12\nGALE WARNING\nSEA AREA ONE\nNNNN\n");
    ASSERT_EQ(Broadcaster({"run", "--wav-dir", wav, "--rate", "8000", "--from", "2026-12-16T00:00Z", "--until",
                           "2026-12-16T00:30Z"})
                  .status,
              0);
    const auto written = Written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(RunProcess(NAVTEX_RECEIVE, {"--wav", written[0].path}).out,
              "ZCZC BA01\nGALE WARNING\nSEA AREA ONE\n\nNNNN\n");
}

// The letter is not changed under messages in force: they would go out
// under a letter that is no longer the station's, in its new slots.
TEST_F(SimulatedDay, TheLetterChangesOnlyWithItsMessagesRenumbered)
{
    Ok({"station", "B"});
    Ok({"add", "GALE 8"});
    Ok({"add", "--priority", "vital", "MAYDAY RELAY"});
    const ProcessResult refused = Broadcaster({"station", "C"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("BA00, BA01"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--renumber"), std::string::npos) << refused.err;
    EXPECT_EQ(Broadcaster({"station"}).out, "Station B.\n");
    const ProcessResult renumbered = Broadcaster({"station", "C", "--renumber"});
    ASSERT_EQ(renumbered.status, 0) << renumbered.err;
    EXPECT_EQ(renumbered.out, "Station C choisie.\nBA00 devient CA00.\nBA01 devient CA01.\n");
    const ProcessResult list = Broadcaster({"list"});
    EXPECT_NE(list.out.find("CA01  ROUTINE"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("BA01"), std::string::npos) << list.out;
}

// Two VITAL messages share 00: a cancel by identity would not say which.
TEST_F(SimulatedDay, AnAmbiguousCancelIsRefusedWithTheWayToNameEach)
{
    Ok({"station", "B"});
    Ok({"add", "--priority", "vital", "MAYDAY RELAY ONE"});
    Ok({"add", "--priority", "vital", "MAYDAY RELAY TWO"});
    const ProcessResult ambiguous = Broadcaster({"cancel", "BA00"});
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_NE(ambiguous.err.find("BA00 désigne 2 messages en vigueur"), std::string::npos) << ambiguous.err;
    const std::size_t at = ambiguous.err.find("cancel --id ");
    ASSERT_NE(at, std::string::npos) << ambiguous.err;
    const std::string id = ambiguous.err.substr(at + 12, ambiguous.err.find(' ', at + 12) - at - 12);
    EXPECT_NE(ambiguous.err.find("MAYDAY RELAY ONE"), std::string::npos);
    EXPECT_NE(ambiguous.err.find("MAYDAY RELAY TWO"), std::string::npos);
    const ProcessResult cancelled = Broadcaster({"cancel", "--id", id});
    ASSERT_EQ(cancelled.status, 0) << cancelled.err;
    const ProcessResult list = Broadcaster({"list"});
    EXPECT_EQ(list.out.find("MAYDAY RELAY ONE"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("MAYDAY RELAY TWO"), std::string::npos) << list.out;
    Ok({"cancel", "BA00"});
}

// One broadcaster a station: a second refuses and names the first; a
// standby one waits and takes over when the first stops.
TEST_F(SimulatedDay, OneBroadcasterPerStation)
{
    Ok({"station", "B"});
    const auto environment = EnvironmentWith(
        {{"NAVTEX_STATION_FILE", folder / "station.sqlite"}, {"NAVTEX_LOCK_DIR", folder.Path()}});
    // A port that is not there: the broadcaster runs, and tries it at each
    // broadcast.
    const std::vector<std::string> run{NAVTEX_BROADCAST, "run", "--port", "navtex-test-absent"};
    Spawned first(run, environment, folder / "first.out", folder / "first.err");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(folder / "first.out").find("Diffusion sur") != std::string::npos; }))
        << ReadFile(folder / "first.err");
    const ProcessResult second = Broadcaster({"run", "--port", "navtex-test-absent"});
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("un diffuseur tourne déjà sur cette station"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("processus " + std::to_string(first.Pid())), std::string::npos) << second.err;

    std::vector<std::string> standbyRun = run;
    standbyRun.push_back("--standby");
    Spawned standby(standbyRun, environment, folder / "standby.out", folder / "standby.err");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(folder / "standby.out").find("En attente") != std::string::npos; }))
        << ReadFile(folder / "standby.err");
    EXPECT_EQ(ReadFile(folder / "standby.out").find("Diffusion sur"), std::string::npos);
    EXPECT_EQ(first.Stop(SIGTERM), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(folder / "standby.out").find("Diffusion sur") != std::string::npos; }))
        << ReadFile(folder / "standby.err");
    EXPECT_EQ(standby.Stop(SIGHUP), 0) << "SIGHUP stops it cleanly, as SIGTERM does";
}

// The station's folder as the package makes it: set-group-ID, the
// station's group, its file empty and 0664. The service's user and an
// operator in that group both write the file, one after the other, and
// every file either makes there stays writable by the group.
TEST_F(SimulatedDay, TwoUsersOfTheStationsGroupShareItsFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "run as root: the test takes two user ids with setpriv";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is missing (package util-linux)";
    constexpr gid_t GROUP = 64123;
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    const std::string shared = folder / "navtex-station";
    ASSERT_EQ(mkdir(shared.c_str(), 0775), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, GROUP), 0);
    ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
    const std::string file = shared + "/journal.sqlite";
    std::ofstream(file).flush();
    ASSERT_EQ(chown(file.c_str(), 0, GROUP), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    const auto as = [&](uid_t user, std::vector<std::string> args) {
        args.insert(args.begin(), {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(GROUP),
                                   "--clear-groups", "--", NAVTEX_BROADCAST});
        return RunProcessWith("/usr/bin/setpriv", args, {{"NAVTEX_STATION_FILE", file}, {"NAVTEX_LOCK_DIR", shared}});
    };
    constexpr uid_t SERVICE = 64001;
    constexpr uid_t OPERATOR = 64002;
    ProcessResult r = as(OPERATOR, {"station", "B"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("était vide (0 octet) : il devient le fichier de la station"), std::string::npos) << r.err;
    r = as(SERVICE, {"add", "GALE 8"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = as(OPERATOR, {"add", "FOG"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = as(SERVICE, {"list"});
    EXPECT_NE(r.out.find("BA01"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("BA02"), std::string::npos) << r.out << r.err;
    // The service runs, its -wal and -shm open: the operator still writes.
    Spawned service({"/usr/bin/setpriv", "--reuid=" + std::to_string(SERVICE), "--regid=" + std::to_string(GROUP),
                     "--clear-groups", "--", NAVTEX_BROADCAST, "run", "--port", "navtex-test-absent"},
                    EnvironmentWith({{"NAVTEX_STATION_FILE", file}, {"NAVTEX_LOCK_DIR", shared}}), folder / "run.out",
                    folder / "run.err");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(folder / "run.out").find("Diffusion sur") != std::string::npos; }))
        << ReadFile(folder / "run.err");
    EXPECT_TRUE(std::filesystem::exists(file + "-wal"));
    r = as(OPERATOR, {"add", "MORE"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& e : std::filesystem::directory_iterator(shared)) {
        struct stat st {};
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IWGRP) << e.path() << " is not writable by the group";
        EXPECT_EQ(st.st_gid, GROUP) << e.path();
    }
    EXPECT_EQ(service.Stop(SIGTERM), 0) << ReadFile(folder / "run.err");
    EXPECT_TRUE(std::filesystem::exists(file)) << "the package's file is the station's, not set aside";
}

// Another user reads the station's file without the right to write it:
// what only shows works; what writes says why.
TEST_F(SimulatedDay, ReadingNeedsNoRightToWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "run as root: the test takes another user id with setpriv";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is missing (package util-linux)";
    Ok({"station", "B"});
    Ok({"add", "GALE 8"});
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    const auto as = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--reuid=64005", "--regid=64005", "--clear-groups", "--", NAVTEX_BROADCAST});
        return RunProcessWith("/usr/bin/setpriv", args, {{"NAVTEX_STATION_FILE", folder / "station.sqlite"}});
    };
    for (const std::vector<std::string>& shows : std::vector<std::vector<std::string>>{{"list"}, {"station"}, {"slots"}, {"phasing"}}) {
        const ProcessResult r = as(shows);
        EXPECT_EQ(r.status, 0) << shows[0] << ": " << r.err;
    }
    EXPECT_NE(as({"list"}).out.find("BA01"), std::string::npos);
    const ProcessResult add = as({"add", "FOG"});
    EXPECT_EQ(add.status, 1);
    EXPECT_NE(add.err.find("lecture seule"), std::string::npos) << add.err;
}

} // namespace
