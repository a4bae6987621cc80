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
