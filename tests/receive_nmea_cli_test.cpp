// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-receive --nmea as the ship's instruments hear it: the NRX sentences
// on standard output, in UDP datagrams and on a serial line (a
// pseudo-terminal here), read back by a decoder written from IEC 61162-1;
// its refusals and its write failures.
#include "NrxDecoder.h"
#include "Programs.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string NmeaBits(const std::string& id, const std::string& text)
{
    const ProcessResult r = RunProcess(NAVTEX_ENCODE, {"--id", id, "--bits", text});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::vector<NrxReceived> NmeaRead(const std::vector<std::string>& sentences)
{
    std::string fault;
    std::vector<NrxReceived> messages = ReassembleNrx(sentences, fault);
    EXPECT_EQ(fault, "");
    return messages;
}

// A file descriptor closed with the test, however it ends.
struct NmeaFd {
    int fd = -1;
    ~NmeaFd()
    {
        if (fd >= 0)
            close(fd);
    }
};

TEST(NavtexReceiveNmea, SentencesOnStandardOutputInPlaceOfThePrintout)
{
    struct Case {
        std::string id, text;
        std::vector<std::string> options;
        std::string frequency; // the index an instrument reads
    };
    const Case cases[] = {
        {"EA12", "GALE 8, NE 7! VIS 2NM.", {"--frequency", "518"}, "2"},
        {"FB00", "SW 4 TO 5 (OCCASIONALLY 6 LATER), SEA SLIGHT OR MODERATE: RAIN/SHOWERS. VIS GOOD, OCC POOR?",
         {"--frequency", "4209,5"}, "3"},
        {"KL99", "TEST", {"--frequency", "490"}, "1"},
        // Bits were not heard on the air.
        {"YA00", "TEST", {}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> args{"--nmea"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const long long before = std::time(nullptr);
        const ProcessResult r = ReceiveBits(NmeaBits(c.id, c.text), args);
        const long long after = std::time(nullptr);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Nothing but sentences: every line read as one.
        const std::vector<NrxReceived> read = NmeaRead(NrxLines(r.out));
        ASSERT_EQ(read.size(), 1u) << r.out;
        const NrxReceived& m = read[0];
        EXPECT_EQ(m.code, c.id);
        EXPECT_EQ(m.frequency, c.frequency);
        EXPECT_EQ(m.body, c.text);
        EXPECT_EQ(m.characters, static_cast<long>(c.text.size()));
        EXPECT_EQ(m.bad, 0);
        EXPECT_EQ(m.status, "A");
        EXPECT_EQ(m.sequence, 0);
        // Received while the program ran: the end of its decoding.
        EXPECT_GE(m.received, before);
        EXPECT_LE(m.received, after);
    }
}

// A line that goes idle in the middle of the text: what came is given, V.
TEST(NavtexReceiveNmea, AMessageCutShortIsNotValid)
{
    const std::string text = "STORM WARNING 10 NE, 55N 003W, MOVING SLOWLY EAST";
    const std::string bits = NmeaBits("EA12", text);
    // Two thirds of the emission's characters, then the line at rest.
    std::size_t lines = 0, cut = 0;
    for (std::size_t at = 0; (at = bits.find('\n', at)) != std::string::npos; ++at)
        ++lines;
    for (std::size_t kept = 0; kept < lines * 2 / 3; ++kept)
        cut = bits.find('\n', cut) + 1;
    const ProcessResult r =
        ReceiveBits(bits.substr(0, cut) + std::string(7 * 40, '1'), {"--nmea", "--frequency", "518"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("avant la fin du message (NNNN)"), std::string::npos) << r.err;
    const std::vector<NrxReceived> read = NmeaRead(NrxLines(r.out));
    ASSERT_EQ(read.size(), 1u) << r.out;
    EXPECT_EQ(read[0].status, "V");
    EXPECT_EQ(read[0].code, "EA12");
    EXPECT_FALSE(read[0].body.empty());
    EXPECT_LT(read[0].body.size(), text.size());
    EXPECT_EQ(text.rfind(read[0].body, 0), 0u) << read[0].body;
}

std::vector<float> NmeaSamples(const std::string& path)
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

// Two messages of one recording: one message id each, and no blank line
// of the printout between their sentences.
TEST(NavtexReceiveNmea, EachMessageOfARecordingHasItsOwnId)
{
    const TempFolder dir("navtex-nmea");
    ASSERT_EQ(Send({"--wav", dir / "first.wav", "--rate", "8000", "--id", "EA01", "FIRST"}).status, 0);
    ASSERT_EQ(Send({"--wav", dir / "second.wav", "--rate", "8000", "--id", "EA02", "SECOND, 2"}).status, 0);
    std::vector<float> both = NmeaSamples(dir / "first.wav");
    both.resize(both.size() + 8000, 0.0f);
    const std::vector<float> second = NmeaSamples(dir / "second.wav");
    both.insert(both.end(), second.begin(), second.end());
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((dir / "both.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, both.data(), static_cast<sf_count_t>(both.size()));
    sf_close(file);

    const ProcessResult r = Receive({"--wav", dir / "both.wav", "--nmea"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<NrxReceived> read = NmeaRead(NrxLines(r.out));
    ASSERT_EQ(read.size(), 2u) << r.out;
    EXPECT_EQ(read[0].sequence, 0);
    EXPECT_EQ(read[0].code, "EA01");
    EXPECT_EQ(read[0].body, "FIRST");
    EXPECT_EQ(read[1].sequence, 1);
    EXPECT_EQ(read[1].code, "EA02");
    EXPECT_EQ(read[1].body, "SECOND, 2");
    for (const NrxReceived& m : read) {
        EXPECT_EQ(m.frequency, "0"); // a file: not heard on the air
        EXPECT_EQ(m.status, "A");
    }
}

// One datagram a sentence, to a port the test listens on; the printout
// stays on standard output.
TEST(NavtexReceiveNmea, DatagramsToAUdpPort)
{
    NmeaFd listener{socket(AF_INET, SOCK_DGRAM, 0)};
    ASSERT_GE(listener.fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const std::string text = "NAVAREA I 123/24, WRECK IN 51-24.9N 002-40.0E: BUOYED. WIDE BERTH REQUESTED.";
    const ProcessResult r =
        ReceiveBits(NmeaBits("TA21", text), {"--nmea", "udp:127.0.0.1:" + port, "--frequency", "490"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ZCZC TA21\n" + text + "\n\nNNNN\n");
    EXPECT_EQ(r.err, "");
    // Sent before the program ended: all of them wait in the socket.
    std::vector<std::string> datagrams;
    char buffer[2048];
    for (ssize_t n; (n = recv(listener.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        datagrams.emplace_back(buffer, static_cast<std::size_t>(n));
    const std::vector<NrxReceived> read = NmeaRead(datagrams);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_GT(read[0].sentences, 1);
    EXPECT_EQ(static_cast<std::size_t>(read[0].sentences), datagrams.size());
    EXPECT_EQ(read[0].code, "TA21");
    EXPECT_EQ(read[0].frequency, "1");
    EXPECT_EQ(read[0].body, text);
    EXPECT_EQ(read[0].status, "A");
}

// A pseudo-terminal stands for the serial line: the program sets it raw,
// 8N1, at the speed asked. A line left cooked would turn each LF into CR LF.
TEST(NavtexReceiveNmea, SentencesOnASerialLine)
{
    NmeaFd master{posix_openpt(O_RDWR | O_NOCTTY)};
    ASSERT_GE(master.fd, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(master.fd), 0);
    ASSERT_EQ(unlockpt(master.fd), 0);
    const std::string line = ptsname(master.fd);
    {
        NmeaFd slave{open(line.c_str(), O_RDWR | O_NOCTTY)};
        ASSERT_GE(slave.fd, 0);
        termios cooked{};
        ASSERT_EQ(tcgetattr(slave.fd, &cooked), 0);
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
        ASSERT_EQ(tcsetattr(slave.fd, TCSANOW, &cooked), 0);
    }
    const std::string text = "ICE: 5 TENTHS, NEW ICE IN GULF OF BOTHNIA. NORTHERN QUARK CLOSED";
    const ProcessResult r = ReceiveBits(NmeaBits("UC01", text), {"--nmea", line, "--baud", "9600"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ZCZC UC01\n" + text + "\n\nNNNN\n");
    EXPECT_EQ(r.err, "");

    std::string received;
    char buffer[4096];
    fcntl(master.fd, F_SETFL, fcntl(master.fd, F_GETFL) | O_NONBLOCK);
    for (ssize_t n; (n = read(master.fd, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    const std::vector<NrxReceived> read = NmeaRead(NrxLines(received));
    ASSERT_EQ(read.size(), 1u) << received;
    EXPECT_EQ(read[0].code, "UC01");
    EXPECT_EQ(read[0].body, text);

    NmeaFd slave{open(line.c_str(), O_RDWR | O_NOCTTY)};
    ASSERT_GE(slave.fd, 0);
    termios set{};
    ASSERT_EQ(tcgetattr(slave.fd, &set), 0);
    EXPECT_EQ(cfgetospeed(&set), static_cast<speed_t>(B9600));
    EXPECT_EQ(set.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(set.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(set.c_oflag & OPOST, 0u);
}

TEST(NavtexReceiveNmea, RefusesWithStatusTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"--nmea", "tcp:127.0.0.1:10110"}, "destination NMEA « tcp:127.0.0.1:10110 » inconnue"},
        {{"--nmea", "udp:127.0.0.1"}, "destination NMEA « udp:127.0.0.1 » invalide"},
        {{"--nmea", "udp::10110"}, "l'hôte manque"},
        {{"--nmea", "udp:127.0.0.1:65536"}, "port UDP « 65536 » invalide"},
        {{"--nmea", "udp:127.0.0.1:port"}, "port UDP « port » invalide"},
        {{"--nmea", "udp:::1:10110"}, "une adresse IPv6 s'écrit entre crochets"},
        {{"--nmea", "udp:no-such-host.invalid:10110"}, "hôte « no-such-host.invalid » introuvable"},
        {{"--nmea", "/dev/null"}, "/dev/null n'est pas une ligne série."},
        {{"--nmea", "/dev/no-such-serial-line"}, "impossible d'ouvrir la ligne série « /dev/no-such-serial-line »"},
        {{"--nmea", "--nmea"}, "--nmea est donné deux fois"},
        {{"--nmea", "udp:127.0.0.1:10110", "--baud", "4800"}, "--baud ne vaut que pour une ligne série"},
        {{"--nmea", "--baud", "4800"}, "--baud ne vaut que pour une ligne série"},
        {{"--nmea", "/dev/ttyS0", "--baud", "4000"}, "vitesse « 4000 » refusée"},
        {{"--nmea", "/dev/ttyS0", "--baud"}, "--baud demande la vitesse de la ligne série"},
        {{"--baud", "4800"}, "--baud ne vaut qu'avec --nmea."},
        {{"--frequency", "518"}, "--frequency ne vaut qu'avec --nmea ou --wav-dir."},
        {{"--nmea", "--frequency", "520"}, "fréquence « 520 » refusée : 490, 518 ou 4209,5 (kHz)"},
        {{"--nmea", "--frequency", "4209"}, "fréquence « 4209 » refusée"},
        {{"--nmea", "--frequency"}, "--frequency demande la fréquence reçue en kHz"},
    };
    const std::string bits = NmeaBits("EA12", "GALE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const ProcessResult r = ReceiveBits(bits, c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("navtex-receive : ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Voir navtex-receive --help."), std::string::npos) << r.err;
    }
}

TEST(NavtexReceiveNmea, SaysWhyTheSentencesCannotBeWritten)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full on this machine: the write failure is not tested";
    const ProcessResult r = RunProcessWritingTo("/dev/full", NAVTEX_RECEIVE, {"--nmea"}, NmeaBits("EA12", "GALE"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "navtex-receive : écriture impossible sur la sortie standard : le disque est plein.\n");
}

} // namespace
