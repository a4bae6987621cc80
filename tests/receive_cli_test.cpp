// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-receive as a station script runs it: its exit statuses and what it
// says on standard error.
#include "Programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// navtex-encode --bits: one line of seven 0/1 characters per character.
std::vector<std::string> EncodedCharacters(const std::string& text)
{
    const ProcessResult r = RunProcess(NAVTEX_ENCODE, {"--bits", text});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> characters;
    std::size_t start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        characters.push_back(r.out.substr(start, end - start));
    return characters;
}

std::string Joined(const std::vector<std::string>& characters, std::size_t count)
{
    std::string bits;
    for (std::size_t i = 0; i < count && i < characters.size(); ++i)
        bits += characters[i] + '\n';
    return bits;
}

const std::string IDLE = std::string(7 * 40, '1'); // D0 high after the emission

TEST(NavtexReceive, StatusThreeWhenPhasingButNoMessage)
{
    const auto line = EncodedCharacters("NOT PRINTED");
    const std::string phasing = Joined(line, 40);
    std::mt19937 random(3);
    std::string noise;
    for (int i = 0; i < 7 * 200; ++i)
        noise += (random() & 1) ? '1' : '0';
    // The first Z of ZCZC, in both copies (stream slots 0 and 5).
    auto damaged = line;
    for (std::size_t slot : {0u, 5u})
        damaged[40 + slot][3] = damaged[40 + slot][3] == '0' ? '1' : '0';

    struct Case {
        const char* what;
        std::string bits;
    };
    for (const Case& c : {Case{"phasing, then noise", phasing + noise}, Case{"phasing, then the idle line", phasing + IDLE},
                          Case{"first Z lost in both copies", Joined(damaged, damaged.size()) + IDLE}}) {
        const ProcessResult r = ReceiveBits(c.bits);
        EXPECT_EQ(r.status, 3) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find("synchronisation trouvée, mais aucun début de message (ZCZC)"), std::string::npos)
            << c.what << ": " << r.err;
    }
}

// The emission stops after its ZCZC line, or within it: a start with
// nothing read after it is no message. One character read after it is.
TEST(NavtexReceive, AZczcLineAloneIsNoMessage)
{
    const auto line = EncodedCharacters("GALE 8");
    // After the 40 phasing characters, character k of the stream has its
    // DX copy in slot 2k; the 13 characters of "ZCZC YA00" CR LF LTRS come
    // first, then the text.
    struct Case {
        const char* what;
        std::size_t slots;
        int status;
        std::string out;
    };
    const std::string alone =
        "navtex-receive : début de message (ZCZC) reçu, mais rien n'a été lu après lui : rien n'est imprimé.\n";
    const Case cases[] = {
        {"cut in the ZCZC line", 12, 3, ""},
        {"cut after the ZCZC line", 26, 3, ""},
        {"cut after the first letter of the text", 28, 0, "ZCZC YA00\nG\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = ReceiveBits(Joined(line, 40 + c.slots) + IDLE);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.status == 3) {
            EXPECT_EQ(r.err, alone);
        }
    }
}

// On a noisy line the status follows what was printed: 3 when the phasing
// came through but nothing was printed, 1 when even the phasing was lost.
TEST(NavtexReceive, StatusMatchesWhatANoisyLinePrinted)
{
    const std::string bits = Joined(EncodedCharacters("GALE WARNING"), 1000) + IDLE;
    std::mt19937 random(540);
    std::bernoulli_distribution flip(0.05);
    int nothingPrinted = 0;
    for (int run = 0; run < 20; ++run) {
        std::string noisy = bits;
        for (char& c : noisy)
            if (c != '\n' && flip(random))
                c = c == '0' ? '1' : '0';
        const ProcessResult r = ReceiveBits(noisy);
        if (r.out.empty() && r.status == 1) {
            EXPECT_NE(r.err.find("aucune synchronisation"), std::string::npos) << r.err;
        } else if (r.out.empty()) {
            ++nothingPrinted;
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_NE(r.err.find("aucun début de message (ZCZC)"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind("ZCZC", 0), 0u) << r.out;
        }
    }
    EXPECT_GT(nothingPrinted, 0); // at 5 % some ZCZC are lost
    EXPECT_LT(nothingPrinted, 20);
}

// From bits as from sound: another station than those chosen is not
// printed, and the status says that something was received.
TEST(NavtexReceive, BitsOfAStationNotChosenAreNotPrinted)
{
    const ProcessResult encoded = RunProcess(NAVTEX_ENCODE, {"--bits", "--id", "KA01", "GALE 8"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const ProcessResult other = ReceiveBits(encoded.out, {"--stations", "E"});
    EXPECT_EQ(other.status, 4);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err, "navtex-receive : KA01 : station K non sélectionnée, non imprimé.\n");
    const ProcessResult chosen = ReceiveBits(encoded.out, {"--stations", "EK"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "ZCZC KA01\nGALE 8\n\nNNNN\n");
}

TEST(NavtexReceive, HelpListsTheStatuses)
{
    const ProcessResult help = ReceiveBits("", {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* line : {"0  un message au moins a été imprimé", "1  aucune synchronisation (phasing) trouvée",
                             "2  option refusée", "3  synchronisation trouvée, mais aucun début de message",
                             "4  messages reçus, mais aucun imprimé"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

// One bit lost on the line, in the middle of the text: the message still
// comes out whole.
TEST(NavtexReceive, PrintsTheMessageAfterABitSlipped)
{
    const std::string text = "STORM WARNING 10 NE, 55N 003W";
    for (bool inserted : {false, true}) {
        auto line = EncodedCharacters(text);
        std::string& character = line[40 + 30];
        if (inserted)
            character.insert(2, "1");
        else
            character.erase(4, 1);
        const ProcessResult r = ReceiveBits(Joined(line, line.size()) + IDLE);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "ZCZC YA00\n" + text + "\n\nNNNN\n");
        EXPECT_EQ(r.err, "");
    }
}

// Runs navtex-receive with its standard output on /dev/full.
ProcessResult ReceiveToFullDevice(const std::string& bits)
{
    ProcessResult result;
    int in[2], err[2];
    if (pipe(in) != 0 || pipe(err) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        const int full = open("/dev/full", O_WRONLY);
        dup2(in[0], 0);
        dup2(full, 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], err[0], err[1], full})
            close(fd);
        execl(NAVTEX_RECEIVE, NAVTEX_RECEIVE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    // It reads all its input before it writes: write it all, then read.
    for (std::size_t written = 0; written < bits.size();) {
        const ssize_t n = write(in[1], bits.data() + written, bits.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    close(in[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        result.err.append(buffer, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(NavtexReceive, SaysWhyItCannotWrite)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full on this machine: the write failure is not tested";
    const ProcessResult r = ReceiveToFullDevice(Joined(EncodedCharacters("GALE 8"), 1000));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "navtex-receive : écriture impossible sur la sortie standard : le disque est plein.\n");
}

} // namespace
