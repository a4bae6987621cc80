// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-receive on recordings of a medium-wave line, made by the bench's
// channel: what it prints, and the notes it gives, when the recording
// starts in the middle of a message and when the signal drops out for a
// while.
#include "Channel.h"
#include "RunProcess.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace navtex;

namespace {

constexpr int RATE = 4000;
const std::string MESSAGE = "ZCZC FE07\nBISCAY: SW 5 TO 7.\nFITZROY: W 6, ROUGH.\nSOLE: SW 7, HIGH.\n"
                            "SHANNON: NW 8, VERY ROUGH.\nROCKALL: N 6.\n\nNNNN\n";

struct Recording {
    std::filesystem::path path;
    explicit Recording(const LineConditions& line)
    {
        char name[] = "/tmp/navtex-notes-XXXXXX";
        path = std::filesystem::path(mkdtemp(name)) / "line.wav";
        const std::vector<float> samples = SimulateLine(EmissionOf(MESSAGE), RATE, 1000, line, 3);
        SF_INFO info{};
        info.samplerate = RATE;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file) {
            sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
            sf_close(file);
        }
    }
    ~Recording() { std::filesystem::remove_all(path.parent_path()); }
};

TEST(NavtexReceiveNotes, RecordingStartedInTheMiddlePrintsFromTheNextLine)
{
    LineConditions line;
    line.ebn0Db = 15;
    line.skipSeconds = 7;
    const Recording wav(line);
    const ProcessResult r = RunProcess(NAVTEX_RECEIVE, {"--wav", wav.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GT(r.out.size(), 20u);
    const std::size_t at = MESSAGE.size() - r.out.size();
    EXPECT_EQ(MESSAGE[at - 1], '\n') << r.out;
    EXPECT_EQ(MESSAGE.substr(at), r.out);
    EXPECT_EQ(r.err, "navtex-receive : message pris en cours, son début (ZCZC) n'a pas été reçu : imprimé à partir "
                     "de la ligne suivante.\n");
}

// Joined in the middle, a message's identity was never heard: with
// stations or subjects chosen, even its own, it is not printed; joined at
// its very end, nothing but the NNNN line is left, which is no message.
TEST(NavtexReceiveNotes, WhatIsPrintedOfAMessageJoinedInTheMiddle)
{
    struct Case {
        double skipSeconds;
        std::vector<std::string> options;
        int status;
        bool printed; // from the start of a line to the end
        std::string err;
    };
    const std::string notChosen = "navtex-receive : message pris en cours, sans son identité (B1B2B3B4) : ni sa "
                                  "station ni son objet ne sont connus, non imprimé.\n";
    const std::string endOnly =
        "navtex-receive : message pris en cours, mais rien n'y a été lu avant sa fin : non imprimé.\n";
    const Case cases[] = {
        {7, {"--stations", "F"}, 4, false, notChosen},
        {7, {"--subjects", "E"}, 4, false, notChosen},
        {7, {"--all"}, 0, true, ""},
        {20.5, {}, 3, false, endOnly}, // the blank line and NNNN
        {22, {}, 3, false, endOnly},   // NNNN alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skipSeconds) + " s " + (c.options.empty() ? "" : c.options[0]));
        LineConditions line;
        line.ebn0Db = 15;
        line.skipSeconds = c.skipSeconds;
        const Recording wav(line);
        std::vector<std::string> args{"--wav", wav.path.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = RunProcess(NAVTEX_RECEIVE, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.printed) {
            ASSERT_GT(r.out.size(), 20u);
            const std::size_t at = MESSAGE.size() - r.out.size();
            EXPECT_EQ(MESSAGE[at - 1], '\n') << r.out;
            EXPECT_EQ(MESSAGE.substr(at), r.out);
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (c.err.empty()) {
            EXPECT_NE(r.err.find("message pris en cours, son début (ZCZC) n'a pas été reçu"), std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(NavtexReceiveNotes, DropoutIsPrintedAsLostAndTheMessageGoesOn)
{
    LineConditions line;
    line.ebn0Db = 15;
    line.fade = Fade{8, 3, -100, 0, true};
    const Recording wav(line);
    const ProcessResult r = RunProcess(NAVTEX_RECEIVE, {"--wav", wav.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("ZCZC FE07\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("***"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 7), "\n\nNNNN\n") << r.out;
    const PrintedTally tally = TallyPrinted(r.out, MESSAGE);
    EXPECT_EQ(tally.wrong, 0) << r.out;
}

} // namespace
