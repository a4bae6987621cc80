// SPDX-License-Identifier: GPL-3.0-or-later
// The station's code tables, and the receiver's, against the 7-unit
// alphabet as ITU-R M.476 and M.625 publish it: each combination written
// as B and Y in the order the units go out, B being the 1 the station puts
// on the line first (bit 6 of a code). The receiver keeps its own table, so
// each side is checked here against these rows and not against the other.
#include "FonctionsC.h"
#include "Identity.h"
#include "NavtexCodes.h"
#include "Receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace navtex;

namespace {

// One combination: its letter case, its figure case in the international
// telegraph alphabet (0 where that alphabet prints nothing: D is "who are
// you?", J the bell, F G H are left to national use), and its signal.
struct Row {
    char letter;
    char figure;
    const char* signal;
};

const Row ALPHABET[] = {
    {'A', '-', "BBBYYYB"},  {'B', '?', "YBYYBBB"}, {'C', ':', "BYBBBYY"}, {'D', 0, "BBYYBYB"},
    {'E', '3', "YBBYBYB"},  {'F', 0, "BBYBBYY"},   {'G', 0, "BYBYBBY"},   {'H', 0, "BYYBYBB"},
    {'I', '8', "BYBBYYB"},  {'J', 0, "BBBYBYY"},   {'K', '(', "YBBBBYY"}, {'L', ')', "BYBYYBB"},
    {'M', '.', "BYYBBBY"},  {'N', ',', "BYYBBYB"}, {'O', '9', "BYYYBBB"}, {'P', '0', "BYBBYBY"},
    {'Q', '1', "YBBBYBY"},  {'R', '4', "BYBYBYB"}, {'S', '\'', "BBYBYYB"}, {'T', '5', "YYBYBBB"},
    {'U', '7', "YBBBYYB"},  {'V', '=', "YYBBBBY"}, {'W', '2', "BBBYYBY"}, {'X', '/', "YBYBBBY"},
    {'Y', '6', "BBYBYBY"},  {'Z', '+', "BBYYYBB"},
};

// The other combinations of the alphabet.
const char* const SPACE = "YYBBBYB";
const char* const LETTERS = "YBYBBYB";
const char* const FIGURES = "YBBYBBY";
const char* const CARRIAGE_RETURN = "YYYBBBB";
const char* const LINE_FEED = "YYBBYBB";
const char* const BLANK = "YBYBYBB";
// Mode B phasing: phasing signal 1 (the same combination as the repetition
// signal RQ) in the DX position, phasing signal 2 (idle signal alpha) in
// the RX position. Idle signal beta is another combination, not used here.
const char* const PHASING_1_RQ = "YBBYYBB";
const char* const PHASING_2_ALPHA = "BBBBYYY";
const char* const IDLE_BETA = "BBYYBBY";

Code Signal(const char* by)
{
    const std::string s = by;
    Code c = 0;
    for (char unit : s)
        c = static_cast<Code>((c << 1) | (unit == 'B' ? 1 : 0));
    EXPECT_EQ(s.size(), 7u) << by;
    EXPECT_EQ(s.find_first_not_of("BY"), std::string::npos) << by;
    return c;
}

const Row& RowOf(char letter)
{
    return ALPHABET[letter - 'A'];
}

std::vector<const char*> AllSignals()
{
    std::vector<const char*> all;
    for (const Row& r : ALPHABET)
        all.push_back(r.signal);
    for (const char* s : {SPACE, LETTERS, FIGURES, CARRIAGE_RETURN, LINE_FEED, BLANK, PHASING_1_RQ,
                          PHASING_2_ALPHA, IDLE_BETA})
        all.push_back(s);
    return all;
}

// The rows above, checked on their own: 35 distinct combinations of four B
// and three Y, which is every one there is.
TEST(PublishedAlphabet, IsEveryCombinationOfFourBOnce)
{
    std::set<Code> codes;
    for (const char* s : AllSignals()) {
        EXPECT_EQ(std::count(s, s + 7, 'B'), 4) << s;
        codes.insert(Signal(s));
    }
    EXPECT_EQ(codes.size(), 35u);
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        EXPECT_EQ(RowOf(letter).letter, letter);
}

TEST(StationCodes, LettersAreThePublishedSignals)
{
    for (const Row& r : ALPHABET) {
        const Code code = LettersTable[static_cast<std::size_t>(r.letter - 'A')];
        EXPECT_EQ(code, Signal(r.signal)) << r.letter;
        EXPECT_EQ(std::popcount(code), 4) << r.letter;
    }
}

// What the station sends for each character of figure case (0x20 to 0x3F):
// the letter whose combination it goes out on.
std::map<char, char> StationFigures()
{
    std::map<char, char> sentOn;
    for (const Row& r : ALPHABET)
        if (r.figure)
            sentOn[r.figure] = r.letter;
    // The station's own choices: ! on the D combination, " as ' (on S), and
    // the characters the alphabet lacks as a space.
    sentOn['!'] = 'D';
    sentOn['"'] = 'S';
    for (char c : std::string("#$%&*;<> "))
        sentOn[c] = ' ';
    return sentOn;
}

TEST(StationCodes, FiguresShareTheCombinationOfTheirLetter)
{
    const auto sentOn = StationFigures();
    ASSERT_EQ(sentOn.size(), FiguresTable.size());
    for (std::size_t i = 0; i < FiguresTable.size(); ++i) {
        const char c = static_cast<char>(0x20 + i);
        ASSERT_EQ(sentOn.count(c), 1u) << c;
        const char letter = sentOn.at(c);
        const Code expected = Signal(letter == ' ' ? SPACE : RowOf(letter).signal);
        EXPECT_EQ(FiguresTable[i], expected) << "'" << c << "' goes out on " << letter;
        EXPECT_EQ(std::popcount(FiguresTable[i]), 4) << c;
    }
}

TEST(StationCodes, ShiftsFormatAndPhasing)
{
    struct Case {
        const char* name;
        Code code;
        const char* signal;
    };
    for (const Case& c : {Case{"space", SPACE_CODE, SPACE}, Case{"letter shift", LTRS, LETTERS},
                          Case{"figure shift", FIGS, FIGURES}, Case{"CR", CR_CODE, CARRIAGE_RETURN},
                          Case{"LF", LF_CODE, LINE_FEED}, Case{"DX phasing", DX_PHASING, PHASING_1_RQ},
                          Case{"RX phasing", RX_PHASING, PHASING_2_ALPHA}}) {
        EXPECT_EQ(c.code, Signal(c.signal)) << c.name;
        EXPECT_EQ(std::popcount(c.code), 4) << c.name;
    }
    EXPECT_NE(DX_PHASING, Signal(IDLE_BETA));
    // The buffers' end mark and the closing character must never read as a code.
    EXPECT_NE(std::popcount(END_MARK), 4);
    EXPECT_FALSE(HasFourOnes(CLOSING_CODE));
}

TEST(StationCodes, HeaderAndTrailer)
{
    // "ZCZC YA00" CR LF, the zeros in figure case, back to letter case.
    const std::vector<const char*> header{RowOf('Z').signal, RowOf('C').signal, RowOf('Z').signal,
                                          RowOf('C').signal, SPACE,             RowOf('Y').signal,
                                          RowOf('A').signal, FIGURES,           RowOf('P').signal,
                                          RowOf('P').signal, CARRIAGE_RETURN,   LINE_FEED,
                                          LETTERS};
    ASSERT_EQ(HeaderCodes.size(), header.size());
    for (std::size_t i = 0; i < header.size(); ++i)
        EXPECT_EQ(HeaderCodes[i], Signal(header[i])) << "header code " << i;

    const char* const n = RowOf('N').signal;
    const std::vector<const char*> trailer{CARRIAGE_RETURN, LINE_FEED, LINE_FEED, n, n, n, n,
                                           CARRIAGE_RETURN, LINE_FEED, LINE_FEED};
    ASSERT_EQ(TrailerCodes.size(), trailer.size());
    for (std::size_t i = 0; i < trailer.size(); ++i)
        EXPECT_EQ(TrailerCodes[i], Signal(trailer[i])) << "trailer code " << i;
}

// The letter row whose figure case is the digit d.
const Row& RowOfFigure(char d)
{
    return *std::find_if(std::begin(ALPHABET), std::end(ALPHABET), [d](const Row& r) { return r.figure == d; });
}

// A station's header, spelled out from the rows: ZCZC, space, B1 B2 in
// letter case, the figure shift, B3 B4, CR LF, back to letter case. The
// mode B stream carries the same 13 codes first.
TEST(StationCodes, HeaderOfEveryIdentity)
{
    for (const char* id : {"AZ00", "ZA01", "ZZ99", "EA12", "YA00", "BL50"}) {
        SCOPED_TRACE(id);
        const std::vector<const char*> spelled{
            RowOf('Z').signal, RowOf('C').signal,         RowOf('Z').signal,         RowOf('C').signal,
            SPACE,             RowOf(id[0]).signal,       RowOf(id[1]).signal,       FIGURES,
            RowOfFigure(id[2]).signal, RowOfFigure(id[3]).signal, CARRIAGE_RETURN, LINE_FEED,
            LETTERS};
        const auto identity = ParseIdentity(id);
        ASSERT_TRUE(identity);
        const auto header = MessageHeader(*identity);
        ASSERT_EQ(header.size(), spelled.size());
        for (std::size_t i = 0; i < spelled.size(); ++i)
            EXPECT_EQ(header[i], Signal(spelled[i])) << "header code " << i;

        WorkingBuffers b;
        Generate(b, "GALE 8", *identity);
        for (std::size_t i = 0; i < spelled.size(); ++i) {
            EXPECT_EQ(b.MessageBuffer[i], Signal(spelled[i])) << "message code " << i;
            EXPECT_EQ(b.ModeBBuffer[2 * i], Signal(spelled[i])) << "DX copy " << i;
            EXPECT_EQ(b.ModeBBuffer[2 * i + 5], Signal(spelled[i])) << "RX copy " << i;
        }
    }
}

TEST(StationCodes, IdentityIsTwoLettersAndTwoDigits)
{
    EXPECT_EQ(ParseIdentity("ea12"), (Identity{'E', 'A', 12}));
    for (const char* bad : {"", "EA1", "EA123", "E112", "1A12", "EAX2", "EA1X", "É12", "EA 1", "EA-1"})
        EXPECT_FALSE(ParseIdentity(bad)) << bad;
}

// A mode B line for a run of combinations, built here from the rows:
// phasing pairs, then each code in a DX slot and again five slots later in
// an RX slot, alpha in the slots no copy takes, then the idle line.
std::vector<int> LineOf(const std::vector<const char*>& signals)
{
    const Code dxPhasing = Signal(PHASING_1_RQ);
    const Code alpha = Signal(PHASING_2_ALPHA);
    std::vector<Code> slots;
    for (int i = 0; i < 10; ++i) {
        slots.push_back(dxPhasing);
        slots.push_back(alpha);
    }
    const std::size_t first = slots.size();
    slots.resize(first + 2 * signals.size() + 6, alpha);
    for (std::size_t j = 0; j < signals.size(); ++j) {
        slots[first + 2 * j] = Signal(signals[j]);
        slots[first + 2 * j + 5] = Signal(signals[j]);
    }
    std::vector<int> bits;
    for (Code c : slots)
        for (int b = 6; b >= 0; --b)
            bits.push_back((c >> b) & 1);
    bits.insert(bits.end(), 7 * 30, 1);
    return bits;
}

// The receiver prints each combination as the rows say, in both cases.
TEST(ReceiverPrintTable, PrintsThePublishedLettersAndTheStationsFigures)
{
    std::vector<const char*> line{RowOf('Z').signal, RowOf('C').signal, RowOf('Z').signal,
                                  RowOf('C').signal, LINE_FEED};
    std::string expected = "ZCZC\n";
    for (const Row& r : ALPHABET)
        line.push_back(r.signal);
    expected += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    line.push_back(SPACE);
    expected += ' ';
    line.push_back(FIGURES);
    for (const auto& [figure, letter] : StationFigures()) {
        if (figure == '"' || letter == ' ')
            continue; // sent as another character: ' or a space
        line.push_back(RowOf(letter).signal);
        expected += figure;
    }
    line.push_back(SPACE);
    expected += ' ';
    // The space leaves figure case as it is; the letter shift ends it.
    line.push_back(RowOf('E').signal);
    expected += '3';
    line.push_back(LETTERS);
    line.push_back(RowOf('E').signal);
    expected += 'E';
    line.push_back(CARRIAGE_RETURN); // not printed
    for (int i = 0; i < 4; ++i)
        line.push_back(RowOf('N').signal);
    line.push_back(LINE_FEED);
    expected += "NNNN\n";

    Receiver r;
    for (int bit : LineOf(line))
        r.PushBit(bit);
    EXPECT_EQ(r.Printed(), expected);
    EXPECT_TRUE(r.Finished());
    EXPECT_EQ(r.Lost(), 0);
}

} // namespace
