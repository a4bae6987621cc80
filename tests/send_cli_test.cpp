// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-send as a station script runs it. The sound files it writes are
// read back with libsndfile and decoded here with a pair of tone filters at
// the known bit clock, then compared with navtex-encode --bits.
#include "Programs.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>

namespace {

std::string EncodedBits(const std::string& text)
{
    std::string bits;
    for (char c : RunProcess(NAVTEX_ENCODE, {"--bits", "--", text}).out)
        if (c == '0' || c == '1')
            bits += c;
    return bits;
}

double Goertzel(const std::vector<float>& x, std::size_t from, std::size_t n, double hz, int rate)
{
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

struct Decoded {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::string bits;
};

// Bit k lies between round(k × rate / 100) and the next bit's start; its
// middle half is compared at the two tones.
Decoded DecodeFile(const std::string& path, double lowHz, double highHz)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    Decoded d{info.samplerate, info.channels, info.format, {}};
    const auto start = [&](std::size_t k) { return static_cast<std::size_t>(std::llround(k * info.samplerate / 100.0)); };
    for (std::size_t k = 0; start(k + 1) <= samples.size(); ++k) {
        const std::size_t length = start(k + 1) - start(k);
        const std::size_t from = start(k) + length / 4;
        d.bits += Goertzel(samples, from, length / 2, highHz, info.samplerate) >
                          Goertzel(samples, from, length / 2, lowHz, info.samplerate)
                      ? '1'
                      : '0';
    }
    return d;
}


TEST(NavtexSend, WritesAFileThatDecodesToTheEmission)
{
    struct Case {
        std::vector<std::string> options;
        std::string file;
        double lowHz;  // the 0-bit's tone
        double highHz; // the 1-bit's tone
        int rate;
        int format;
    };
    TempFolder dir("navtex-send");
    for (const Case& c : {Case{{}, "a.wav", 915, 1085, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          Case{{"--reverse"}, "b.wav", 1085, 915, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          Case{{"--rate", "11025", "--centre", "1500", "--level", "-12,5"}, "c.flac", 1415, 1585, 11025,
                               SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                          // The typographic minus, as a French editor writes it.
                          Case{{"--level", "\u221220"}, "d.WAV", 915, 1085, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16}}) {
        const std::string path = (dir.Path() / c.file).string();
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), {"--wav", path});
        args.push_back("GALE 8");
        const ProcessResult r = Send(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const Decoded d = DecodeFile(path, c.lowHz, c.highHz);
        EXPECT_EQ(d.rate, c.rate) << c.file;
        EXPECT_EQ(d.channels, 1);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.bits, EncodedBits("GALE 8")) << c.file;
    }
}

// --phasing 10: the receivers' 10 s, in whole pairs (144 characters), then
// the same stream.
TEST(NavtexSend, SendsTheLongerPhasingAskedFor)
{
    TempFolder dir("navtex-send");
    const std::string path = (dir.Path() / "p.wav").string();
    const ProcessResult r = Send({"--wav", path, "--phasing", "10", "GALE 8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string window = EncodedBits("GALE 8");
    const std::string pair = window.substr(0, 14);
    std::string expected;
    for (int i = 0; i < 72; ++i)
        expected += pair;
    expected += window.substr(40 * 7);
    EXPECT_EQ(DecodeFile(path, 915, 1085).bits, expected);
}

TEST(NavtexSend, RefusesWithAFrenchReasonAndStatusTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    TempFolder dir("navtex-send");
    const std::string x = (dir.Path() / "x.wav").string();
    for (Case c : {
             Case{{"GALE 8"}, "aucune sortie choisie"},
             Case{{"--wav", "/tmp/x.wav"}, "aucun texte"},
             Case{{"--wav", "/tmp/x.wav", "--port", "parport0", "GALE 8"}, "une seule sortie"},
             Case{{"--wav", "/tmp/x.wav", "--rate", "16000", "GALE 8"}, "16"},
             Case{{"--wav", "/tmp/x.wav", "--rate", "fast", "GALE 8"}, "valeur invalide « fast » pour --rate"},
             Case{{"--wav", "/tmp/x.wav", "--centre", "5000", "GALE 8"}, "5"},
             Case{{"--wav", "/tmp/x.wav", "--level", "3", "GALE 8"}, "dBFS"},
             Case{{"--wav", "/tmp/x.wav", "--ptt", "rts:/dev/ttyS0", "GALE 8"}, "--ptt ne vaut que pour --audio"},
             Case{{"--audio", "--ptt", "relay", "GALE 8"}, "relay"},
             Case{{"--port", "parport0", "--reverse", "GALE 8"}, "ne valent que pour --wav et --audio"},
             Case{{"--wav", "/tmp/x.wav", "Côte"}, "tapez O"},
             Case{{"--wav", "/tmp/x.wav", "GALE NNNN ZCZC BA99"}, "contient NNNN"},
             Case{{"--wav", "/tmp/x.wav", "--phasing", "2", "GALE 8"}, "de 2,8 à 60 secondes"},
             Case{{"--wav", "/tmp/x.wav", "--phasing", "61", "GALE 8"}, "de 2,8 à 60 secondes"},
             Case{{"--wav", "/tmp/x.wav", "-x"}, "option inconnue « -x »"},
             Case{{"--wav"}, "l'option --wav demande une valeur"},
             // Each option once: the last one would otherwise win unseen.
             Case{{"--wav", "/tmp/x.wav", "--wav", "/tmp/x.wav", "GALE 8"}, "l'option --wav est donnée deux fois"},
             Case{{"--wav", "/tmp/x.wav", "--id", "EA12", "--id", "EB12", "GALE 8"},
                  "l'option --id est donnée deux fois"},
             // A name that does not say WAV or FLAC would hold the wrong format.
             Case{{"--wav", "/tmp/x.mp3", "GALE 8"}, "son nom doit finir par .wav ou .flac"},
             // A number with a minus is a value, not an option, and its range is said.
             Case{{"--wav", "/tmp/x.wav", "--level", "-inf", "GALE 8"}, "valeur invalide « -inf » pour --level : un nombre est attendu, de -60 à 0 dBFS"},
         }) {
        for (std::string& a : c.args)
            if (a == "/tmp/x.wav")
                a = x;
        const ProcessResult r = Send(c.args);
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("navtex-send : ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(x));
}

// An emission that could not go out whole is status 1, with its reason.
TEST(NavtexSend, AFailedSendIsStatusOne)
{
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    for (const Case& c : {Case{{"--wav", "/nonexistent-folder/x.wav", "GALE 8"}, "/nonexistent-folder/x.wav"},
                          Case{{"--port", "parport-absent-99", "GALE 8"}, "« parport-absent-99 »"}}) {
        const ProcessResult r = Send(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

TEST(NavtexSend, ReadsTheTextFromStandardInputAndAfterTwoHyphens)
{
    TempFolder dir("navtex-send");
    const std::string fromInput = (dir.Path() / "in.wav").string();
    const std::string dashed = (dir.Path() / "dash.wav").string();
    ASSERT_EQ(Send({"--wav", fromInput, "-"}, "GALE 8\n").status, 0);
    EXPECT_EQ(DecodeFile(fromInput, 915, 1085).bits, EncodedBits("GALE 8"));
    ASSERT_EQ(Send({"--wav", dashed, "--", "-5"}).status, 0);
    EXPECT_EQ(DecodeFile(dashed, 915, 1085).bits, EncodedBits("-5"));
}

TEST(NavtexSend, HelpNamesEveryOption)
{
    const ProcessResult r = Send({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--port", "--wav", "--audio", "--audio list", "--centre", "--rate", "--level",
                               "--reverse", "--ptt", "Ctrl-C"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

} // namespace
