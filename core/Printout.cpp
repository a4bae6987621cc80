// SPDX-License-Identifier: GPL-3.0-or-later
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

constexpr std::uint32_t FOUR_CODES = (1u << 28) - 1;

constexpr std::uint32_t Packed(const std::array<std::uint8_t, 4>& codes)
{
    std::uint32_t packed = 0;
    for (std::uint8_t c : codes)
        packed = (packed << 7) | c;
    return packed;
}
constexpr std::uint32_t ZCZC_CODES = Packed(line::ZCZC);

std::string NotAMessage(std::string_view printed)
{
    if (printed.empty())
        return "synchronisation trouvée, mais aucun début de message (ZCZC)";
    if (printed.substr(0, 4) == "ZCZC")
        return "début de message (ZCZC) reçu, mais rien n'a été lu après lui";
    return "message pris en cours, mais rien n'y a été lu avant sa fin";
}

bool HoldsMessage(std::string_view printed)
{
    const bool started = printed.substr(0, 4) == "ZCZC";
    std::size_t from = 0;
    if (started) {
        from = printed.find('\n');
        if (from == std::string_view::npos)
            return false;
        ++from;
    }
    // The text, up to the line that starts with NNNN: the end.
    std::size_t to = from;
    bool ended = false;
    while (to < printed.size()) {
        if (printed.substr(to, 4) == "NNNN") {
            ended = true;
            break;
        }
        const std::size_t next = printed.find('\n', to);
        to = next == std::string_view::npos ? printed.size() : next + 1;
    }
    const bool read = printed.substr(from, to - from).find_first_not_of("*\n") != std::string_view::npos;
    return read || (started && ended);
}

void Printout::Decided(std::uint8_t code, bool corrected, bool maybeShift)
{
    if (m_state.finished)
        return;
    ++m_state.received;
    m_state.lostRun = 0;
    const bool unsure = Print(code);
    if (corrected && !unsure)
        ++m_state.corrected;
    m_state.caseUnsure = m_state.caseUnsure || (maybeShift && m_state.start >= 0);
}

void Printout::Lost(bool maybeShift)
{
    if (m_state.finished)
        return;
    ++m_state.received;
    ++m_state.lost;
    ++m_state.lostRun;
    m_state.caseUnsure = m_state.caseUnsure || maybeShift;
    Remember(0);
    Append(LOST);
}

void Printout::Remember(std::uint8_t code)
{
    m_state.lastCodes = ((m_state.lastCodes << 7) | code) & FOUR_CODES;
}

void Printout::Start(long at)
{
    m_state.start = at;
    // ZCZC and what follows it are in letters, whatever came before.
    m_state.figures = false;
    m_state.caseUnsure = false;
    m_state.lostRun = 0;
}

bool Printout::Print(std::uint8_t code)
{
    Remember(code);
    switch (code) {
    case line::LETTER_SHIFT:
        m_state.figures = false;
        m_state.caseUnsure = false;
        return false;
    case line::FIGURE_SHIFT:
        m_state.figures = true;
        m_state.caseUnsure = false;
        return false;
    case line::CARRIAGE_RETURN:
        return false;
    case line::LINE_FEED:
        Append('\n');
        m_state.finished = m_state.nnnnSeen;
        return false;
    default:
        break;
    }
    const char letter = code < 0x80 ? PRINT.letters[code] : 0;
    const char figure = code < 0x80 ? PRINT.figures[code] : 0;
    if (m_state.start < 0 && m_state.lastCodes == ZCZC_CODES) {
        // ZCZC, whatever case the characters before it left.
        Append(letter);
        m_text.replace(m_text.size() - 4, 4, "ZCZC");
        Start(m_state.length - 4);
        return false;
    }
    if (m_state.caseUnsure && m_state.start >= 0 && letter != figure) {
        if (figure != 0) {
            ++m_state.lost;
            Append(LOST);
            return true;
        }
        // Letters only: the case is known again.
        m_state.caseUnsure = false;
        m_state.figures = false;
    }
    char c = m_state.figures ? figure : letter;
    // The trailer's four N after its two line feeds, read in figure case
    // because the letter shift before it was lost: the end all the same.
    constexpr std::uint8_t N_CODE = 0b1001101;
    if (code == N_CODE && m_state.figures && m_state.start >= 0 && !m_state.nnnnSeen && m_text.size() >= 5 &&
        m_text.compare(m_text.size() - 5, 5, "\n\n,,,") == 0) {
        m_text.replace(m_text.size() - 3, 3, "NNN");
        m_state.figures = false;
        c = 'N';
    }
    if (c) {
        Append(c);
        return false;
    }
    // A letter in figure case that has no figure: the case was wrong, and
    // what was meant is not known.
    ++m_state.lost;
    Append(LOST);
    return true;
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
    Start(m_state.length - 4);
    return true;
}

bool Printout::EndAsNnnn()
{
    if (m_state.start < 0 || m_state.finished || m_state.nnnnSeen || m_state.length - m_state.start < 5 ||
        m_text.size() < 5 || m_text[m_text.size() - 5] != '\n')
        return false;
    for (std::size_t i = m_text.size() - 4; i < m_text.size(); ++i) {
        if (m_text[i] == 'N')
            continue;
        if (m_text[i] == LOST) {
            --m_state.lost;
            ++m_state.corrected;
        }
        m_text[i] = 'N';
    }
    m_state.nnnnSeen = true;
    m_state.figures = false;
    m_state.caseUnsure = false;
    m_state.lostRun = 0;
    return true;
}

void Printout::StartAtNextLine()
{
    if (m_state.start < 0)
        m_state.startAtNextLine = true;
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
            Start(m_state.length - 4);
        } else if (c == '\n' && m_state.startAtNextLine) {
            Start(m_state.length);
            m_state.missedStart = true;
            // What came before is not sure enough to tell the case by.
            m_state.caseUnsure = true;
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
    const auto from = static_cast<std::size_t>(m_state.start - m_dropped);
    const auto held = static_cast<std::size_t>(std::max(0, m_state.lostRun - SIGNAL_LOSS_RUN));
    if (from >= m_text.size())
        return {};
    return m_text.substr(from, m_text.size() - from - std::min(held, m_text.size() - from));
}

} // namespace navtex
