// SPDX-License-Identifier: GPL-3.0-or-later
// The station's identity on the command line, and the journal that
// navtex-send writes and navtex-journal reads, each test in a data folder of
// its own.
#include "RunProcess.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>

extern char** environ;

namespace {

class JournalCli : public testing::Test {
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", temp.Path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }
    std::string In(const std::string& name) const { return temp / name; }

    TempFolder temp{"journal-cli"};
    const std::filesystem::path& folder = temp.Path();
};

TEST_F(JournalCli, IdentityGoesOnTheAirAndIsPrinted)
{
    const ProcessResult bits = RunProcess(NAVTEX_ENCODE, {"--id", "EA12", "--bits", "GALE 8"});
    ASSERT_EQ(bits.status, 0) << bits.err;
    EXPECT_EQ(RunProcess(NAVTEX_RECEIVE, {}, bits.out).out, "ZCZC EA12\nGALE 8\n\nNNNN\n");
    const ProcessResult plain = RunProcess(NAVTEX_ENCODE, {"--bits", "GALE 8"});
    EXPECT_EQ(RunProcess(NAVTEX_RECEIVE, {}, plain.out).out, "ZCZC YA00\nGALE 8\n\nNNNN\n");
}

TEST_F(JournalCli, IdentityThatIsNotTwoLettersAndTwoDigitsIsRefused)
{
    for (const char* program : {NAVTEX_ENCODE, NAVTEX_SEND}) {
        for (const char* bad : {"E12", "EA1", "EA123", "1A12", "EAX2", "ÉA12"}) {
            std::vector<std::string> args{"--id", bad, "GALE 8"};
            if (program == std::string(NAVTEX_SEND))
                args.insert(args.begin(), {"--wav", In("refused.wav")});
            const ProcessResult r = RunProcess(program, args);
            EXPECT_EQ(r.status, 2) << program << ' ' << bad;
            EXPECT_EQ(r.out, "") << program << ' ' << bad;
            EXPECT_NE(r.err.find("deux lettres et deux chiffres"), std::string::npos) << r.err;
        }
        const ProcessResult missing = RunProcess(program, {"--id"});
        EXPECT_EQ(missing.status, 2) << program;
        EXPECT_NE(missing.err.find("--id"), std::string::npos) << missing.err;
    }
    EXPECT_FALSE(std::filesystem::exists(In("refused.wav")));
}

TEST_F(JournalCli, EverySendIsInTheJournal)
{
    ASSERT_EQ(RunProcess(NAVTEX_SEND, {"--wav", In("a.wav"), "--id", "EA12", "GALE 8"}).status, 0);
    // Another text under the same number, to a file: no ship printed the
    // first, so nothing is said.
    const ProcessResult again = RunProcess(NAVTEX_SEND, {"--wav", In("b.wav"), "--id", "EA12", "FOG, \"DENSE\""});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err.find("déjà parti"), std::string::npos) << again.err;

    const ProcessResult printed = RunProcess(NAVTEX_JOURNAL, {});
    EXPECT_EQ(printed.status, 0) << printed.err;
    // What ships would print, and beside it what was typed.
    const std::size_t newer = printed.out.find("texte : FOG, 'DENSE'\n  tapé : FOG, \"DENSE\"\n");
    const std::size_t older = printed.out.find("texte : GALE 8\n");
    EXPECT_TRUE(newer != std::string::npos && older != std::string::npos && newer < older) << printed.out;
    EXPECT_NE(printed.out.find("EA12  terminée, 109 caractères sur 109"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("sortie : fichier son « " + In("a.wav") +
                               " » (navtex-send), hors antenne : aucun navire ne l'a reçue"),
              std::string::npos)
        << printed.out;

    const ProcessResult csv = RunProcess(NAVTEX_JOURNAL, {"--csv"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out.rfind("début (UTC),fin (UTC),identité,texte,texte tapé,sortie,sur l'air,", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find(",EA12,\"FOG, 'DENSE'\",\"FOG, \"\"DENSE\"\"\",fichier son"), std::string::npos) << csv.out;

    EXPECT_EQ(RunProcess(NAVTEX_JOURNAL, {"--bogus"}).status, 2);
}

// French figures keep their narrow no-break space where the terminal's
// encoding has it, and a plain space where it has not; never its code.
TEST_F(JournalCli, FiguresAreWrittenAsTheTerminalCanShowThem)
{
    // A card that is not there: the send fails, its entry names the output
    // with its centre, « 1 000 Hz ».
    // The sound library's own leaks are known by their full stacks (the
    // leak checker's suppressions, as for the sound tests).
    const char* leaks = std::getenv("LSAN_OPTIONS");
    EXPECT_EQ(RunProcessWith(NAVTEX_SEND, {"--audio", "navtex-test-no-such-card", "GALE 8"},
                             {{"PULSE_SERVER", "unix:/nonexistent/navtex-test"},
                              {"LSAN_OPTIONS", std::string(leaks ? leaks : "") + (leaks ? ":" : "") +
                                                   "fast_unwind_on_malloc=0"}})
                  .status,
              1);
    const ProcessResult utf8 = RunProcessWith(NAVTEX_JOURNAL, {}, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_NE(utf8.out.find("centrée sur 1\u202F000 Hz"), std::string::npos) << utf8.out;
    const ProcessResult ascii = RunProcessWith(NAVTEX_JOURNAL, {}, {{"LC_ALL", "C"}});
    EXPECT_NE(ascii.out.find("centrée sur 1 000 Hz"), std::string::npos) << ascii.out;
    for (const ProcessResult* r : {&utf8, &ascii})
        EXPECT_EQ(r->out.find("[U+202F]"), std::string::npos) << r->out;
}

// A send whose program is killed stays in the journal, marked interrupted.
// The output is a named pipe that nobody reads: the send waits in it.
TEST_F(JournalCli, KilledSendShowsAsInterrupted)
{
    const std::string pipePath = In("stuck.wav");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    // Ended by its guard however the test leaves: a failed assertion never
    // leaves it blocked on the pipe, holding the test run's output.
    Spawned send({NAVTEX_SEND, "--wav", pipePath, "--id", "EA30", "STUCK"}, EnvironmentWith({}), In("send.out"),
                 In("send.err"));
    ASSERT_GT(send.Pid(), 0);

    // Until its entry is written, however long a busy machine takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string csv;
    while (csv.find("STUCK") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        csv = RunProcess(NAVTEX_JOURNAL, {"--csv"}).out;
    }
    ASSERT_NE(csv.find(",EA30,STUCK,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("en cours"), std::string::npos) << csv;

    send.Stop(SIGKILL);
    const ProcessResult after = RunProcess(NAVTEX_JOURNAL, {});
    EXPECT_NE(after.out.find("EA30  interrompue, 0 caractères sur"), std::string::npos) << after.out;
}

// A journal that cannot be opened is said, with its path and why, before
// the send, which still goes out.
TEST_F(JournalCli, UnusableJournalIsSaidAndTheSendGoesOn)
{
    std::ofstream(In("not-a-folder")) << "x";
    setenv("XDG_DATA_HOME", In("not-a-folder").c_str(), 1);
    const std::string journal = In("not-a-folder") + "/navtex-station/journal.sqlite";

    const ProcessResult sent = RunProcess(NAVTEX_SEND, {"--wav", In("c.wav"), "GALE 8"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_NE(sent.err.find("« " + journal + " »"), std::string::npos) << sent.err;
    EXPECT_NE(sent.err.find("L'émission ne sera pas inscrite au journal."), std::string::npos) << sent.err;
    EXPECT_TRUE(std::filesystem::file_size(In("c.wav")) > 0);

    const ProcessResult read = RunProcess(NAVTEX_JOURNAL, {});
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.err.find("« " + journal + " »"), std::string::npos) << read.err;
    EXPECT_NE(read.err.find("n'est pas un dossier"), std::string::npos) << read.err;

    // A damaged file says so too.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::filesystem::create_directories(folder / "navtex-station");
    std::ofstream(In("navtex-station/journal.sqlite")) << std::string(2048, '#');
    const ProcessResult damaged = RunProcess(NAVTEX_JOURNAL, {});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("endommagé"), std::string::npos) << damaged.err;
}

} // namespace
