#include "Printout.h"

#include <algorithm>
#include <array>

namespace navtex {

namespace {

struct Printing {
    std::uint8_t code;
    char letter;
    char figure; // 0: nothing printable in figure case
};

// Letter and figure case of each combination. The station sends ! on the D
// combination and " as ' (S); F, G, H and J have no figure here.
constexpr Printing PRINTING[] = {
    {0b1110001, 'A', '-'}, {0b0100111, 'B', '?'}, {0b1011100, 'C', ':'}, {0b1100101, 'D', '!'},
    {0b0110101, 'E', '3'}, {0b1101100, 'F', 0},   {0b1010110, 'G', 0},   {0b1001011, 'H', 0},
    {0b1011001, 'I', '8'}, {0b1110100, 'J', 0},   {0b0111100, 'K', '('}, {0b1010011, 'L', ')'},
    {0b1001110, 'M', '.'}, {0b1001101, 'N', ','}, {0b1000111, 'O', '9'}, {0b1011010, 'P', '0'},
    {0b0111010, 'Q', '1'}, {0b1010101, 'R', '4'}, {0b1101001, 'S', '\''}, {0b0010111, 'T', '5'},
    {0b0111001, 'U', '7'}, {0b0011110, 'V', '='}, {0b1110010, 'W', '2'}, {0b0101110, 'X', '/'},
    {0b1101010, 'Y', '6'}, {0b1100011, 'Z', '+'}, {0b0011101, ' ', ' '},
};

struct PrintTables {
    std::array<char, 128> letters{};
    std::array<char, 128> figures{};
};

constexpr PrintTables MakePrintTables()
{
    PrintTables t;
    for (const Printing& p : PRINTING) {
        t.letters[p.code] = p.letter;
        t.figures[p.code] = p.figure;
    }
    return t;
}
constexpr PrintTables PRINT = MakePrintTables();

// Before ZCZC the decoded text is kept only this far back (and at most twice
// that): far more than a slip ever makes a receiver decode again.
constexpr std::size_t KEEP_BEFORE_MESSAGE = 64;

} // namespace

void Printout::Decided(std::uint8_t code, bool corrected)
{
    if (m_state.finished)
        return;
    ++m_state.received;
    if (corrected)
        ++m_state.corrected;
    m_state.lostRun = 0;
    Print(code);
}

void Printout::Lost()
{
    if (m_state.finished)
        return;
    ++m_state.received;
    ++m_state.lost;
    ++m_state.lostRun;
    Append(LOST);
}

void Printout::Print(std::uint8_t code)
{
    switch (code) {
    case line::LETTER_SHIFT:
        m_state.figures = false;
        return;
    case line::FIGURE_SHIFT:
        m_state.figures = true;
        return;
    case line::CARRIAGE_RETURN:
        return;
    case line::LINE_FEED:
        Append('\n');
        m_state.finished = m_state.nnnnSeen;
        return;
    default:
        break;
    }
    char c = code < 0x80 ? (m_state.figures ? PRINT.figures : PRINT.letters)[code] : 0;
    // The trailer's four N after its two line feeds, read in figure case
    // because the letter shift before it was lost: the end all the same.
    constexpr std::uint8_t N_CODE = 0b1001101;
    if (code == N_CODE && m_state.figures && m_state.start >= 0 && !m_state.nnnnSeen && m_text.size() >= 5 &&
        m_text.compare(m_text.size() - 5, 5, "\n\n,,,") == 0) {
        m_text.replace(m_text.size() - 3, 3, "NNN");
        m_state.figures = false;
        c = 'N';
    }
    Append(c ? c : LOST);
}

bool Printout::StartAsZczc()
{
    if (m_state.start >= 0 || m_state.finished || m_text.size() < 4)
        return false;
    const std::size_t at = m_text.size() - 4;
    static constexpr char ZCZC[] = "ZCZC";
    for (std::size_t i = 0; i < 4; ++i) {
        if (m_text[at + i] == ZCZC[i])
            continue;
        // A character read as lost or as another one was Z or C after all.
        if (m_text[at + i] == LOST) {
            --m_state.lost;
            ++m_state.corrected;
        }
        m_text[at + i] = ZCZC[i];
    }
    m_state.start = m_state.length - 4;
    m_state.lostRun = 0;
    return true;
}

void Printout::Append(char c)
{
    m_text += c;
    ++m_state.length;
    const auto endsWith = [this](const char* four) {
        return m_text.size() >= 4 && m_text.compare(m_text.size() - 4, 4, four) == 0;
    };
    if (m_state.start < 0) {
        if (endsWith("ZCZC")) {
            m_state.start = m_state.length - 4;
        } else if (m_text.size() >= 2 * KEEP_BEFORE_MESSAGE) {
            const std::size_t drop = m_text.size() - KEEP_BEFORE_MESSAGE;
            m_text.erase(0, drop);
            m_dropped += static_cast<long>(drop);
        }
    } else if (!m_state.nnnnSeen && endsWith("NNNN")) {
        m_state.nnnnSeen = true;
    }
}

void Printout::ForgetLostRun()
{
    const int run = m_state.lostRun;
    m_text.resize(m_text.size() - std::min(m_text.size(), static_cast<std::size_t>(run)));
    m_state.length -= run;
    m_state.lost -= run;
    m_state.received -= run;
    m_state.lostRun = 0;
}

void Printout::Restore(const State& state)
{
    m_state = state;
    m_text.resize(static_cast<std::size_t>(std::max(0L, m_state.length - m_dropped)));
}

std::string Printout::Printed() const
{
    if (m_state.start < 0)
        return {};
    return m_text.substr(static_cast<std::size_t>(m_state.start - m_dropped));
}

} // namespace navtex
