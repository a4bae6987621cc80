#include "Receiver.h"

#include "NavtexCodes.h"

#include <array>

namespace navtex {

namespace {

constexpr char LOST = '*';

// Two phasing pairs, DX then RX, as 28 bits: the mark of character phase.
constexpr std::uint32_t PhasingMark()
{
    std::uint32_t mark = 0;
    for (int pair = 0; pair < 2; ++pair)
        mark = (mark << 14) | (std::uint32_t{DX_PHASING} << 7) | RX_PHASING;
    return mark;
}
constexpr std::uint32_t PHASING_MARK = PhasingMark();
constexpr std::uint32_t MARK_BITS = (1u << 28) - 1;

// Code to character, from the station's own tables: where two characters
// share a code, the first in table order, but an apostrophe for 0x69.
struct PrintTables {
    std::array<char, 128> letters{};
    std::array<char, 128> figures{};
};

constexpr PrintTables MakePrintTables()
{
    PrintTables t;
    for (std::size_t i = 0; i < LettersTable.size(); ++i)
        t.letters[LettersTable[i]] = static_cast<char>('A' + i);
    for (std::size_t i = FiguresTable.size(); i-- > 0;)
        t.figures[FiguresTable[i]] = static_cast<char>(0x20 + i);
    t.figures[0x69] = '\'';
    t.letters[SPACE_CODE] = ' ';
    return t;
}
constexpr PrintTables PRINT = MakePrintTables();

} // namespace

void Receiver::PushBit(bool bit)
{
    if (m_signalLost)
        return;
    m_window = (m_window << 1) | (bit ? 1u : 0u);
    ++m_bitsSeen;
    if (!m_phased) {
        if (m_bitsSeen >= 28 && (m_window & MARK_BITS) == PHASING_MARK) {
            m_phased = true;
            m_bitInCharacter = 0;
            m_slot = 0; // the next character is a DX slot
        }
        return;
    }
    m_character = static_cast<std::uint8_t>((m_character << 1) | (bit ? 1 : 0));
    if (++m_bitInCharacter == 7) {
        TakeCharacter(m_character & 0x7F);
        m_bitInCharacter = 0;
        m_character = 0;
    }
}

void Receiver::TakeCharacter(std::uint8_t c)
{
    const long slot = m_slot++;
    if (slot % 2 == 0) {
        m_dxHistory[slot % 8] = c;
        return;
    }
    // The RX copy of a code comes five slots after its DX copy.
    if (slot >= 5)
        Decode(m_dxHistory[(slot - 5) % 8], c);
}

void Receiver::Decode(std::uint8_t dx, std::uint8_t rx)
{
    const bool dxGood = HasFourOnes(dx);
    const bool rxGood = HasFourOnes(rx);
    // Phasing and end-of-emission signals carry no text.
    if ((dxGood && (dx == DX_PHASING || dx == RX_PHASING)) || (!dxGood && rxGood && rx == RX_PHASING))
        return;
    if (m_finished)
        return;
    ++m_received;
    if (dxGood != rxGood)
        ++m_corrected;
    if (!dxGood && !rxGood) {
        ++m_lost;
        m_decoded += LOST;
        if (++m_lostRun == SIGNAL_LOSS_RUN) {
            m_signalLost = true;
            m_decoded.resize(m_decoded.size() - SIGNAL_LOSS_RUN);
            m_lost -= SIGNAL_LOSS_RUN;
            m_received -= SIGNAL_LOSS_RUN;
        }
        return;
    }
    m_lostRun = 0;
    Print(dxGood ? dx : rx);
}

void Receiver::Print(std::uint8_t code)
{
    switch (code) {
    case LTRS:
        m_figures = false;
        return;
    case FIGS:
        m_figures = true;
        return;
    case CR_CODE:
        return;
    case LF_CODE:
        m_decoded += '\n';
        m_finished = m_finished || Finished();
        return;
    default:
        break;
    }
    const char c = (m_figures ? PRINT.figures : PRINT.letters)[code];
    m_decoded += c ? c : LOST;
}

std::string Receiver::Printed() const
{
    const std::size_t start = m_decoded.find("ZCZC");
    if (start == std::string::npos)
        return {};
    const std::size_t end = m_decoded.find("NNNN", start);
    if (end == std::string::npos)
        return m_decoded.substr(start);
    const std::size_t lineEnd = m_decoded.find('\n', end);
    return m_decoded.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd + 1 - start);
}

bool Receiver::Finished() const
{
    const std::size_t start = m_decoded.find("ZCZC");
    if (start == std::string::npos)
        return false;
    const std::size_t end = m_decoded.find("NNNN", start);
    return end != std::string::npos && m_decoded.find('\n', end) != std::string::npos;
}

} // namespace navtex
