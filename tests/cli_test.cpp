// SPDX-License-Identifier: GPL-3.0-or-later
#include "Programs.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(NavtexEncode, PrintsTheThreeDisplays)
{
    const ProcessResult r = Encode({"GALE 8"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ASCII: 47 41 4C 45 20 38\n"
                     "NAVTEX: 56 71 53 35 1D 36 59 2D\n"
                     "MODE B: 56 1B 71 2D 53 56 35 71 1D 53 36 35 59 1D 2D 36 0F 59 1B 2D 1B 0F\n");
    EXPECT_EQ(r.err, "");
}

TEST(NavtexEncode, ReadsOneLineFromStandardInput)
{
    const std::string fullLength(100, 'A');
    struct Case {
        std::string input;
        std::string sameAsArgument;
    };
    for (const Case& c : {Case{"GALE 8", "GALE 8"}, Case{"GALE 8\n", "GALE 8"}, Case{"GALE 8\r\n", "GALE 8"},
                          Case{fullLength + "\r\n", fullLength}}) {
        const ProcessResult r = Encode({"-"}, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Encode({c.sameAsArgument}).out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(NavtexEncode, RefusesAStandardInputThatIsNotOneLine)
{
    std::string fullLengthOfFourBytes;
    for (int i = 0; i < 100; ++i)
        fullLengthOfFourBytes += "\xF0\x9F\x98\x80"; // 😀
    struct Case {
        std::string input;
        std::string reason;
    };
    for (const Case& c :
         {Case{"", "aucun texte sur l'entrée standard"}, Case{"\n", "aucun texte sur l'entrée standard"},
          Case{"\r\n", "aucun texte sur l'entrée standard"},
          Case{"L1\nL2\n", "l'entrée standard compte plusieurs lignes, le message tient sur une seule."},
          Case{"L1\n\n", "plusieurs lignes"}, Case{"L1\r\nL2", "plusieurs lignes"}, Case{"\nL2", "plusieurs lignes"},
          // A lone CR ends no line: it is a character of the text, refused as such.
          Case{"L1\rL2", "Position 3 : saut de ligne, tapez une espace à la place."},
          Case{std::string(101, 'A') + "\n", "Il compte 101 caractères, pour 100 au maximum."},
          // The longest line that can still be a text is checked as one.
          Case{fullLengthOfFourBytes + "\r\n", "… et 80 autres caractères sans code NAVTEX."},
          Case{fullLengthOfFourBytes + "\xF0\x9F\x98\x80\n",
               "La ligne lue compte plus de 100 caractères, pour 100 au maximum."}}) {
        const ProcessResult r = Encode({"-"}, c.input);
        EXPECT_EQ(r.status, 2) << c.input;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

// Lets a test outlive writing to a program that stopped reading.
class IgnoringBrokenPipes {
public:
    IgnoringBrokenPipes() : m_previous(std::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnoringBrokenPipes() { std::signal(SIGPIPE, m_previous); }
    IgnoringBrokenPipes(const IgnoringBrokenPipes&) = delete;
    IgnoringBrokenPipes& operator=(const IgnoringBrokenPipes&) = delete;

private:
    void (*m_previous)(int);
};

TEST(NavtexEncode, StopsReadingWhereNoTextCanStillFit)
{
    const IgnoringBrokenPipes ignoring;
    constexpr std::size_t HUGE_INPUT = 16 << 20;
    std::string lines;
    while (lines.size() < HUGE_INPUT)
        lines += "GALE 8\n";
    struct Case {
        std::string input;
        std::string reason;
    };
    for (const Case& c : {Case{std::string(HUGE_INPUT, 'A'), "plus de 100 caractères"}, Case{lines, "plusieurs lignes"}}) {
        const ProcessResult r = Encode({"-"}, c.input);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Whatever the pipe holds besides, far less than the whole input.
        EXPECT_LT(r.inputTaken, std::size_t{1} << 20);
    }
}

TEST(NavtexEncode, OptionsEndAtTwoHyphens)
{
    struct Case {
        std::vector<std::string> args;
        std::string asciiLine;
    };
    for (const Case& c : {Case{{"--", "-X"}, "ASCII: 2D 58\n"}, Case{{"--", "-"}, "ASCII: 2D\n"},
                          Case{{"--", "--bits"}, "ASCII: 2D 2D 62 69 74 73\n"},
                          Case{{"--", "--help"}, "ASCII: 2D 2D 68 65 6C 70\n"}}) {
        const ProcessResult r = Encode(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.asciiLine);
    }
    // An option before -- still counts.
    const ProcessResult bits = Encode({"--bits", "--", "-X"});
    EXPECT_EQ(bits.status, 0) << bits.err;
    EXPECT_EQ(RunProcess(NAVTEX_RECEIVE, {}, bits.out).out, "ZCZC YA00\n-X\n\nNNNN\n");
}

TEST(NavtexEncode, RefusesWithAFrenchReasonAndStatusTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    for (const Case& c : {Case{{"Côte"}, "Position 2 : « ô » est une lettre accentuée, tapez O"},
                          Case{{std::string(101, 'A')}, "Il compte 101 caractères, pour 100 au maximum."},
                          Case{{"A\xE9"}, "pas de l'UTF-8 valide (octet 0xE9 à la position 2)"},
                          Case{{}, "aucun texte"},
                          Case{{"--"}, "aucun texte"},
                          Case{{"A", "B"}, "un seul texte"},
                          Case{{"--", "A", "B"}, "un seul texte"},
                          Case{{"--frobnicate"}, "option inconnue"},
                          Case{{"-x"}, "option inconnue « -x »"},
                          Case{{"-5 DEGRES"}, "option inconnue « -5 DEGRES »"},
                          Case{{"A", "-x"}, "option inconnue « -x »"},
                          // Read nothing before the options are known to be right.
                          Case{{"-", "--frobnicate"}, "option inconnue « --frobnicate »"},
                          // An option is quoted, never a character that would reorder the line.
                          Case{{"-\xE2\x80\xAEx"}, "option inconnue « -[U+202E]x »"}}) {
        const ProcessResult r = Encode(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

std::vector<std::string> Lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

TEST(NavtexEncode, BitsGivesOneLineOfSevenBitsPerCharacter)
{
    const ProcessResult r = Encode({"--bits", "A"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), std::size_t{2 * 24 + 47});
    EXPECT_EQ(lines[0], "0110011"); // phasing
    EXPECT_EQ(lines[1], "1111000");
    EXPECT_EQ(lines[40], "1100011"); // Z, first DX copy of ZCZC
    EXPECT_EQ(lines[40 + 26], "1110001"); // A, DX copy of the text
    EXPECT_EQ(lines[40 + 31], "1110001"); // A, its RX copy five slots later
    EXPECT_EQ(lines.back(), "1111111");
    EXPECT_EQ(Lines(Encode({"--bits", ""}).out).size(), 93u);
}

TEST(NavtexEncode, BitsRefusesLikeTheDisplays)
{
    const ProcessResult r = Encode({"--bits", "Côte"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("tapez O"), std::string::npos);
}

TEST(NavtexEncode, HelpGoesToStandardOutput)
{
    const ProcessResult r = Encode({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage : navtex-encode"), std::string::npos);
}

TEST(NavtexEncode, SaysWhyItCouldNotWrite)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"A"}, {"--bits", "A"}, {"--help"}}) {
        const ProcessResult r = RunProcessWritingTo("/dev/full", NAVTEX_ENCODE, args);
        EXPECT_EQ(r.status, 1);
        // The system's own reason follows, in the operator's language.
        const std::string said = "navtex-encode : écriture impossible sur la sortie standard : ";
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
        EXPECT_GT(r.err.size(), said.size() + 2) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST(NavtexReceive, PrintsWhatNavtexEncodeSends)
{
    struct Case {
        std::string typed;
        std::string printed;
    };
    for (const Case& c : {Case{"Gale 8", "GALE 8"}, Case{"", ""}, Case{"vis <1NM> \"fog\"", "VIS  1NM  'FOG'"}}) {
        const ProcessResult line = Encode({"--bits", c.typed});
        ASSERT_EQ(line.status, 0) << line.err;
        const ProcessResult r = ReceiveBits(line.out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "ZCZC YA00\n" + c.printed + "\n\nNNNN\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(NavtexReceive, TakesOnlyTheBitsAndStartsAnywhere)
{
    std::string line = Encode({"--bits", "SOS"}).out;
    // Noise, then the line from its third bit, with other characters mixed in.
    std::string bits = "1101 0x";
    for (std::size_t i = 2; i < line.size(); ++i)
        bits += line[i] == '\n' ? std::string(" ;\r\n") : std::string(1, line[i]);
    const ProcessResult r = ReceiveBits(bits);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ZCZC YA00\nSOS\n\nNNNN\n");
}

TEST(NavtexReceive, RefusesALineWithoutPhasing)
{
    for (const std::string& bits : {std::string(), std::string("not bits at all"), std::string(5000, '1')}) {
        const ProcessResult r = ReceiveBits(bits);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("aucune synchronisation"), std::string::npos) << r.err;
    }
}

TEST(NavtexReceive, SaysWhyAMessageHasNoNnnn)
{
    std::string line = Encode({"--bits", "CUT SHORT HERE"}).out;
    line.resize(line.size() * 3 / 4 / 8 * 8); // whole characters
    struct Case {
        std::string after; // what follows the cut
        std::string reason;
    };
    for (const Case& c : {Case{std::string(7 * 30, '1'), "signal perdu avant la fin du message"},
                          Case{"", "fin des bits avant la fin du message"}}) {
        const ProcessResult r = ReceiveBits(line + c.after);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("ZCZC YA00\nCUT", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("NNNN"), std::string::npos);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

TEST(NavtexReceive, HelpAndUnknownOptions)
{
    const ProcessResult help = ReceiveBits("", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage : navtex-receive"), std::string::npos);
    const ProcessResult unknown = ReceiveBits("", {"--bits"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("option inconnue"), std::string::npos);
}

#ifdef NAVTEX_STATION
// Only what the station says before it opens a window: no display needed.
TEST(NavtexStation, OptionsAreCheckedBeforeAnyWindow)
{
    const ProcessResult help = RunProcess(NAVTEX_STATION, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--simulate", "--port", "--audio", "--wav", "--centre", "--level", "--reverse", "--ptt"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    for (const Case& c : {Case{{"--simulate", "--port", "parport0"}, "--simulate ne va avec aucune autre sortie"},
                          Case{{"--simulate", "--audio"}, "--simulate ne va avec aucune autre sortie"},
                          Case{{"--audio", "--wav", "x.wav"}, "une seule sortie"},
                          Case{{"--audio", "--centre", "100"}, "100"},
                          Case{{"--audio", "--ptt", "relay"}, "relay"},
                          Case{{"--reverse"}, "ne valent que pour --wav et --audio"},
                          Case{{"--port"}, "l'option --port demande un nom de port"},
                          Case{{"--vite"}, "option inconnue « --vite »"}}) {
        const ProcessResult r = RunProcess(NAVTEX_STATION, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

// A stop signal ends the window as a close does: status 0, nothing left
// running. The signal is sent once the program catches it.
TEST(NavtexStation, StopSignalEndsTheWindowCleanly)
{
    const TempFolder folder;
    const std::vector<std::string> environment = EnvironmentWith(
        {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_DATA_HOME", folder.Path().string()}, {"PULSE_SERVER", "unix:/nonexistent/navtex-test"}},
        {});
    for (int signal : {SIGTERM, SIGINT}) {
        Spawned station({NAVTEX_STATION, "--wav", folder.Path().string() + "/emission.wav"}, environment,
                        folder.Path().string() + "/out", folder.Path().string() + "/err");
        ASSERT_GT(station.Pid(), 0);
        const std::string status = "/proc/" + std::to_string(station.Pid()) + "/status";
        // SigCgt: the signals the program catches, as a hexadecimal mask.
        const auto catches = [&] {
            const std::string text = ReadFile(status);
            const auto at = text.find("SigCgt:");
            if (at == std::string::npos)
                return false;
            const unsigned long long mask = std::stoull(text.substr(at + 7), nullptr, 16);
            return (mask >> (signal - 1) & 1) != 0;
        };
        ASSERT_TRUE(WaitUntil(catches)) << ReadFile(folder.Path().string() + "/err");
        EXPECT_EQ(station.Stop(signal), 0) << ReadFile(folder.Path().string() + "/err");
    }
}
#endif

} // namespace
