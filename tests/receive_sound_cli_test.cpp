// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-receive on sound files: what navtex-send wrote comes back as the
// text, and files that are damaged, empty, silent or not sound at all get a
// French reason and a status, never a crash.
#include "Programs.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct SoundDir : TempFolder {
    SoundDir()
        : TempFolder("navtex-receive")
    {
    }
};

std::string Framed(const std::string& text)
{
    return "ZCZC YA00\n" + text + "\n\nNNNN\n";
}

void WriteSamples(const std::string& path, int rate, const std::vector<float>& samples, int channels = 1,
                  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
}

TEST(NavtexReceiveSound, PrintsWhatNavtexSendWrote)
{
    struct Case {
        std::vector<std::string> sendOptions;
        std::string file;
        std::vector<std::string> receiveOptions;
    };
    const SoundDir dir;
    const Case cases[] = {
        {{}, "plain.wav", {}},
        {{"--rate", "8000"}, "low.wav", {}},
        {{"--rate", "11025", "--centre", "1500"}, "centred.flac", {"--centre", "1500"}},
        {{"--reverse", "--level", "-20"}, "reversed.wav", {"--reverse"}},
        // The receiver finds a transmitter 60 Hz off the centre it was given.
        {{"--centre", "1060"}, "off.wav", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> send = c.sendOptions;
        send.insert(send.begin(), {"--wav", dir / c.file});
        send.push_back("GALE 8 NW, VIS 2NM.");
        const ProcessResult sent = Send(send);
        ASSERT_EQ(sent.status, 0) << sent.err;
        std::vector<std::string> receive = c.receiveOptions;
        receive.insert(receive.begin(), {"--wav", dir / c.file});
        const ProcessResult r = Receive(receive);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Framed("GALE 8 NW, VIS 2NM.")) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

std::vector<float> ReadSamples(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (!file)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

TEST(NavtexReceiveSound, PrintsEveryMessageOfARecording)
{
    const SoundDir dir;
    ASSERT_EQ(Send({"--wav", dir / "first.wav", "--rate", "8000", "FIRST"}).status, 0);
    ASSERT_EQ(Send({"--wav", dir / "second.wav", "--rate", "8000", "SECOND 2"}).status, 0);
    std::vector<float> both = ReadSamples(dir / "first.wav");
    both.resize(both.size() + 8000, 0.0f);
    const std::vector<float> second = ReadSamples(dir / "second.wav");
    both.insert(both.end(), second.begin(), second.end());
    WriteSamples(dir / "both.wav", 8000, both);
    const ProcessResult r = Receive({"--wav", dir / "both.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Framed("FIRST") + "\n" + Framed("SECOND 2"));
    EXPECT_EQ(r.err, "");
}

// What a ship's receiver prints of a recording: an identity once (00
// every time), the stations and subjects chosen, A, B, D and L always.
TEST(NavtexReceiveSound, PrintsWhatAShipPrints)
{
    const SoundDir dir;
    struct Message {
        std::string id;
        std::string text;
    };
    const Message messages[] = {{"EB01", "FIRST"},    {"EB01", "SAME NUMBER"}, {"EB00", "ZERO"},
                                {"EB00", "ZERO"},     {"KA01", "OTHER STATION"}, {"EC02", "ICE"}};
    std::vector<float> recording;
    for (const Message& m : messages) {
        const std::string file = dir / (m.id + m.text + ".wav");
        ASSERT_EQ(Send({"--wav", file, "--rate", "8000", "--id", m.id, m.text}).status, 0);
        const std::vector<float> samples = ReadSamples(file);
        recording.insert(recording.end(), samples.begin(), samples.end());
        recording.resize(recording.size() + 8000, 0.0f);
    }
    WriteSamples(dir / "day.wav", 8000, recording);
    const auto framed = [](const std::string& id, const std::string& text) {
        return "ZCZC " + id + "\n" + text + "\n\nNNNN\n";
    };
    const std::string first = framed("EB01", "FIRST"), again = framed("EB01", "SAME NUMBER"),
                      zero = framed("EB00", "ZERO"), other = framed("KA01", "OTHER STATION"),
                      ice = framed("EC02", "ICE");
    struct Case {
        std::vector<std::string> options;
        int status;
        std::vector<std::string> printed;
        std::string notes;
    };
    const Case cases[] = {
        {{}, 0, {first, zero, zero, other, ice}, "navtex-receive : EB01 déjà reçu dans l'heure : non réimprimé.\n"},
        {{"--all"}, 0, {first, again, zero, zero, other, ice}, ""},
        {{"--stations", "e"}, 0, {first, zero, zero, ice}, "KA01 : station K non sélectionnée, non imprimé."},
        // B (meteorological warnings) and A (navigational) whatever the choice.
        {{"--subjects", "V"}, 0, {first, zero, zero, other}, "EC02 : objet C non sélectionné, non imprimé."},
        {{"--stations", "X"}, 4, {}, "EB01 : station E non sélectionnée"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
        std::vector<std::string> args{"--wav", dir / "day.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Receive(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string expected;
        for (const std::string& m : c.printed)
            expected += (expected.empty() ? "" : "\n") + m;
        EXPECT_EQ(r.out, expected);
        if (c.notes.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.notes), std::string::npos) << r.err;
        }
    }
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--stations", "E1"}, {"--subjects"}, {"--all", "--stations", "E"},
          {"--stations", "E", "--stations", "K"}}) {
        std::vector<std::string> args{"--wav", dir / "day.wav"};
        args.insert(args.end(), refused.begin(), refused.end());
        const ProcessResult r = Receive(args);
        EXPECT_EQ(r.status, 2) << refused[0] << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A FLAC cut short prints what it held, with one reason; a FLAC read
// through a FIFO (or a pipe) is read as from a file.
TEST(NavtexReceiveSound, FlacCutShortOrThroughAFifo)
{
    const SoundDir dir;
    const std::string text = "NAVIGATIONAL WARNING 042 BUOY ADRIFT NEAR THE ENTRANCE OF THE CHANNEL";
    ASSERT_EQ(Send({"--wav", dir / "whole.flac", "--rate", "8000", text}).status, 0);
    std::filesystem::copy_file(dir / "whole.flac", dir / "cut.flac");
    // Cut inside a frame: the decoder fails there (cut between two frames,
    // the file reads as merely shorter than announced: « tronqué »).
    std::filesystem::resize_file(dir / "cut.flac", std::filesystem::file_size(dir / "whole.flac") * 7 / 10 + 7);
    const ProcessResult cut = Receive({"--wav", dir / "cut.flac"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out.rfind("ZCZC YA00\nNAVIGATIONAL WARNING", 0), 0u) << cut.out;
    EXPECT_EQ(cut.err.find("aucun échantillon"), std::string::npos) << cut.err;
    const bool oneReason = cut.err.find("cut.flac") == cut.err.rfind("cut.flac");
    EXPECT_TRUE(oneReason) << cut.err;
    EXPECT_TRUE(cut.err.find("est endommagé : sa lecture s'arrête après") != std::string::npos ||
                cut.err.find("est tronqué") != std::string::npos)
        << cut.err;

    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int out = open(fifo.c_str(), O_WRONLY);
        if (out < 0)
            return;
        std::ifstream in(dir / "whole.flac", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(out, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(out);
    });
    const ProcessResult piped = Receive({"--wav", fifo});
    // Should the receiver not have opened the FIFO, the writer is let go.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0)
        close(unblock);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, Framed(text));
    EXPECT_EQ(piped.err, "");
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool EmptyFolder(const std::string& path)
{
    return std::filesystem::is_empty(path);
}

// Standard input as the sound: a pipe, read as it comes. The temporary
// folder is the test's own, and stays empty: nothing is copied, or, for the
// rare formats that are, the copy has no name.
TEST(NavtexReceiveSound, ReadsASoundThroughAPipe)
{
    const SoundDir dir;
    const std::string text = "GALE 8 NW, VIS 2NM.";
    ASSERT_EQ(Send({"--wav", dir / "plain.wav", "--rate", "8000", text}).status, 0);
    ASSERT_EQ(Send({"--wav", dir / "plain.flac", "--rate", "8000", text}).status, 0);
    // The emission on the second channel of a 24-bit stereo file, and in
    // NIST SPHERE, a format read back and forth, so copied first.
    const std::vector<float> mono = ReadSamples(dir / "plain.wav");
    std::vector<float> stereo(mono.size() * 2, 0.0f);
    for (std::size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i + 1] = mono[i];
    WriteSamples(dir / "stereo24.wav", 8000, stereo, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    WriteSamples(dir / "sphere.nist", 8000, mono, 1, SF_FORMAT_NIST | SF_FORMAT_PCM_16);
    std::filesystem::create_directory(dir.Path() / "tmp");
    struct Case {
        std::string file;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"plain.wav", {}}, {"plain.flac", {}}, {"stereo24.wav", {"--channel", "2"}}, {"sphere.nist", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"--wav", "/dev/stdin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = RunProcessWith(NAVTEX_RECEIVE, args, {{"TMPDIR", dir / "tmp"}}, FileBytes(dir / c.file));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Framed(text));
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(EmptyFolder(dir / "tmp"));
    }
}

// An endless input that is no sound is refused from its first bytes, and
// so is text through a pipe: nothing of them is kept in the temporary
// folder. (Should an input ever be copied whole again, the file size limit
// stops it at 20 MB.)
TEST(NavtexReceiveSound, AnInputThatIsNoSoundIsRefusedAtOnce)
{
    const SoundDir dir;
    struct Case {
        std::string path;
        std::string input;
    };
    const Case cases[] = {{"/dev/zero", ""}, {"/dev/stdin", "ZCZC YA00 is not a sound\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProcessResult r = RunProcessWith(
            "/bin/sh", {"-c", "ulimit -f 20480; exec \"$0\" --wav \"$1\"", NAVTEX_RECEIVE, c.path},
            {{"TMPDIR", dir.Path().string()}}, c.input);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "navtex-receive : « " + c.path +
                             " » ne donne pas un son lisible (WAV, FLAC, OGG, AIFF...) : il est d'un autre format, "
                             "vide ou endommagé.\n");
        EXPECT_TRUE(EmptyFolder(dir.Path().string()));
    }
}

// A message written whole into a FIFO that its writer keeps open is printed
// as it comes, before the writer closes it.
TEST(NavtexReceiveSound, PrintsFromAFifoBeforeItsWriterCloses)
{
    const SoundDir dir;
    // Should the receiver stop reading, writing must not end the test.
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    const std::string text = "NAVIGATIONAL WARNING 042";
    ASSERT_EQ(Send({"--wav", dir / "message.wav", "--rate", "8000", text}).status, 0);
    ASSERT_EQ(Send({"--wav", dir / "message.flac", "--rate", "8000", text}).status, 0);
    for (const char* file : {"message.wav", "message.flac"}) {
        SCOPED_TRACE(file);
        const std::string fifo = dir / (std::string(file) + ".fifo");
        const std::string out = dir / (std::string(file) + ".out");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Spawned receiver({NAVTEX_RECEIVE, "--wav", fifo}, EnvironmentWith({}), out, dir / "err");
        // The writer's end opens once the receiver has opened its own.
        int writer = -1;
        WaitUntil([&] { return (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        ASSERT_GE(writer, 0);
        fcntl(writer, F_SETFL, fcntl(writer, F_GETFL) & ~O_NONBLOCK);
        const std::string bytes = FileBytes(dir / file);
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(writer, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        const bool printed = WaitUntil([&] { return ReadFile(out) == Framed(text); }, std::chrono::seconds(120));
        close(writer);
        EXPECT_TRUE(printed) << ReadFile(out) << ReadFile(dir / "err");
        EXPECT_EQ(receiver.Wait(), 0) << ReadFile(dir / "err");
    }
    std::signal(SIGPIPE, oldPipeHandler);
}

TEST(NavtexReceiveSound, ChoosesTheChannelOfAStereoFile)
{
    const SoundDir dir;
    ASSERT_EQ(Send({"--wav", dir / "mono.wav", "--rate", "8000", "LEFT"}).status, 0);
    SF_INFO info{};
    SNDFILE* mono = sf_open((dir / "mono.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(mono, nullptr);
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(mono, samples.data(), info.frames);
    sf_close(mono);
    // The emission on the right, silence on the left.
    std::vector<float> stereo(samples.size() * 2, 0.0f);
    for (std::size_t i = 0; i < samples.size(); ++i)
        stereo[2 * i + 1] = samples[i];
    WriteSamples(dir / "stereo.wav", 8000, stereo, 2);
    EXPECT_EQ(Receive({"--wav", dir / "stereo.wav", "--channel", "2"}).out, Framed("LEFT"));
    const ProcessResult left = Receive({"--wav", dir / "stereo.wav"});
    EXPECT_EQ(left.status, 1);
    EXPECT_EQ(left.out, "");
    EXPECT_NE(left.err.find("le fichier a 2 voies : essayez --channel."), std::string::npos) << left.err;
    const ProcessResult third = Receive({"--wav", dir / "stereo.wav", "--channel", "3"});
    EXPECT_EQ(third.status, 1);
    EXPECT_NE(third.err.find("n'a pas de voie 3 : il en a 2."), std::string::npos) << third.err;
}

TEST(NavtexReceiveSound, DamagedOrEmptyFilesGiveAFrenchReason)
{
    const SoundDir dir;
    ASSERT_EQ(Send({"--wav", dir / "whole.wav", "--rate", "8000", "NAVIGATIONAL WARNING 042 BUOY ADRIFT"}).status, 0);
    const auto size = std::filesystem::file_size(dir / "whole.wav");
    std::filesystem::copy_file(dir / "whole.wav", dir / "cut-late.wav");
    std::filesystem::resize_file(dir / "cut-late.wav", size * 3 / 4);
    std::filesystem::copy_file(dir / "whole.wav", dir / "cut-early.wav");
    std::filesystem::resize_file(dir / "cut-early.wav", size / 10);
    std::ofstream(dir / "text.wav") << "ZCZC YA00 is not a sound\n";
    WriteSamples(dir / "empty.wav", 8000, {});
    std::filesystem::create_directory(dir.Path() / "folder");
    WriteSamples(dir / "one-hertz.wav", 1, std::vector<float>(10, 0.0f));
    std::vector<float> noise(8000 * 20);
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    for (float& s : noise)
        s = normal(random);
    WriteSamples(dir / "noise.wav", 8000, noise);

    struct Case {
        std::string file;
        int status;
        std::string out; // printed from the start, whole or not
        std::string err;
    };
    const Case cases[] = {
        {"cut-late.wav", 0, "ZCZC YA00\nNAVIGATIONAL", "navtex-receive : fin du fichier avant la fin du message (NNNN).\n"},
        {"folder", 1, "", "« " + dir / "folder" + " » est un dossier, pas un fichier son."},
        // Cut in the phasing: the receiver was ready, no message came.
        {"cut-early.wav", 3, "", "synchronisation trouvée, mais aucun début de message (ZCZC) : rien n'est imprimé."},
        {"text.wav", 1, "", "n'est pas un fichier son lisible (WAV, FLAC, OGG, AIFF...) : il est d'un autre format, "
                            "vide ou endommagé."},
        {"empty.wav", 1, "", "ne contient aucun échantillon."},
        {"one-hertz.wav", 2, "",
         "La fréquence d'échantillonnage de 1 Hz ne convient pas : le récepteur prend de 4\u202F000 à "
         "384\u202F000 Hz."},
        {"noise.wav", 1, "", "aucune synchronisation (phasing) trouvée : rien n'est imprimé. Le signal a été cherché "
                             "entre 900 et 1\u202F100 Hz : vérifiez --centre."},
        {"missing.wav", 1, "", "Impossible d'ouvrir le fichier son « " + dir / "missing.wav" + " » : il n'existe pas."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProcessResult r = Receive({"--wav", dir / c.file});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(NavtexReceiveSound, RefusesOptionsWithStatusTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--wav"}, "--wav demande un nom de fichier."},
        {{"--wav", "a.wav", "--audio"}, "--wav et --audio ne vont pas ensemble"},
        {{"--wav", "a.wav", "--centre", "mille"}, "fréquence centrale invalide « mille »."},
        {{"--wav", "a.wav", "--centre", "5000"}, "La fréquence centrale de 5\u202F000 Hz sort de la bande audio"},
        {{"--reverse"}, "--centre et --reverse ne valent que pour --wav ou --audio."},
        {{"--wav", "a.wav", "--channel", "0"}, "--channel demande un numéro de voie, de 1 à 1\u202F024."},
        {{"--wav", "a.wav", "--channel", "1025"}, "--channel demande un numéro de voie, de 1 à 1\u202F024."},
        {{"--audio", "--channel", "2"}, "--channel ne vaut que pour --wav"},
        {{"--wav", "a.wav", "--wav", "b.wav"}, "--wav est donné deux fois"},
        {{"--wav", "a.wav", "--centre", "1e9"}, "La fréquence centrale de 1\u202F000\u202F000\u202F000 Hz sort"},
        {{"--wav", "missing.wav", "--centre", "nan"}, "La fréquence centrale n'est pas un nombre"},
        {{"--", "--wav"}, "argument en trop « --wav »"},
        {{"extra"}, "argument en trop « extra »"},
        {{"--bits"}, "option inconnue « --bits »."},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Receive(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(NavtexReceiveSound, ADayOfSilenceInBoundedMemory)
{
    // 24 hours of 16-bit silence at 4 kHz: 691 MB, held as a sparse file.
    const SoundDir dir;
    const std::uint32_t rate = 4000;
    const std::uint32_t bytes = 24u * 3600u * rate * 2u;
    std::string header = "RIFF";
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto put16 = [&](std::uint16_t v) {
        header += static_cast<char>(v & 0xFF);
        header += static_cast<char>(v >> 8);
    };
    put32(36 + bytes);
    header += "WAVEfmt ";
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    header += "data";
    put32(bytes);
    {
        std::ofstream file(dir / "day.wav", std::ios::binary);
        file << header;
    }
    std::filesystem::resize_file(dir / "day.wav", header.size() + bytes);
    const ProcessResult r = Receive({"--wav", dir / "day.wav"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("aucune synchronisation (phasing) trouvée"), std::string::npos) << r.err;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    // Kilobytes: far below the file's size, sanitizers' shadow memory included.
    EXPECT_LT(children.ru_maxrss, 300L * 1024) << children.ru_maxrss;
}

} // namespace
