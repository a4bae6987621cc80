// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceiverMemory.h"

#include "Identity.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <string_view>

namespace navtex {

namespace {

// How long receivers remember an identity to print it only once.
constexpr std::int64_t MEMORY_SECONDS = REPEAT_MEMORY_SECONDS;
// A message received with more losses than this is not taken as received:
// its repeat is printed.
constexpr double MOST_LOST = 0.04;
// Navigational and meteorological warnings, search and rescue: a receiver
// may not refuse them.
constexpr std::string_view ALWAYS = "ABDL";

std::string Letters(const std::string& text)
{
    std::string letters;
    for (char c : text)
        if (c >= 'a' && c <= 'z')
            letters += static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            letters += c;
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    return letters;
}

} // namespace

ReceiverMemory::ReceiverMemory(Clock clock)
    : m_clock(std::move(clock))
{
}

std::int64_t ReceiverMemory::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void ReceiverMemory::SelectStations(const std::string& letters)
{
    m_stations = Letters(letters);
}

void ReceiverMemory::SelectSubjects(const std::string& letters)
{
    m_subjects = Letters(letters);
}

ReceiverMemory::Judgement ReceiverMemory::Judge(const std::string& printed, long received, long lost)
{
    Judgement j = Peek(printed);
    if (!j.Printed() || j.identity.empty())
        return j;
    const std::int64_t now = Now();
    // Remembered only when received well enough to stand for the message.
    if (j.identity.compare(2, 2, "00") != 0 && received > 0 &&
        static_cast<double>(lost) <= MOST_LOST * static_cast<double>(received))
        m_seen[j.identity] = now;
    // What is older than the memory is forgotten.
    for (auto it = m_seen.begin(); it != m_seen.end();)
        it = now - it->second >= MEMORY_SECONDS ? m_seen.erase(it) : std::next(it);
    return j;
}

ReceiverMemory::Judgement ReceiverMemory::Peek(const std::string& printed) const
{
    Judgement j;
    // A message joined in the middle prints from a line of its text.
    if (!m_all && (!m_stations.empty() || !m_subjects.empty()) && !printed.empty() &&
        printed.compare(0, 4, "ZCZC") != 0) {
        j.verdict = Verdict::NotIdentified;
        j.why = "message pris en cours, sans son identité (B1B2B3B4) : ni sa station ni son objet ne sont "
                "connus, non imprimé";
        return j;
    }
    // "ZCZC B1B2B3B4" opens the printout.
    const std::string head = printed.substr(0, printed.find('\n'));
    const bool readable = head.size() == 9 && head.compare(0, 5, "ZCZC ") == 0 &&
                          head.find('*') == std::string::npos && head[5] >= 'A' && head[5] <= 'Z' &&
                          head[6] >= 'A' && head[6] <= 'Z' && std::isdigit(static_cast<unsigned char>(head[7])) &&
                          std::isdigit(static_cast<unsigned char>(head[8]));
    if (!readable)
        return j;
    j.identity = head.substr(5);
    const char station = j.identity[0];
    const char subject = j.identity[1];
    const bool always = j.identity.compare(2, 2, "00") == 0;
    const std::int64_t now = Now();
    if (!m_all) {
        if (!m_stations.empty() && m_stations.find(station) == std::string::npos) {
            j.verdict = Verdict::OtherStation;
            j.why = j.identity + " : station " + station + " non sélectionnée, non imprimé";
            return j;
        }
        if (!m_subjects.empty() && m_subjects.find(subject) == std::string::npos &&
            ALWAYS.find(subject) == std::string_view::npos) {
            j.verdict = Verdict::OtherSubject;
            j.why = j.identity + " : objet " + subject + " non sélectionné, non imprimé";
            return j;
        }
        if (!always) {
            const auto seen = m_seen.find(j.identity);
            if (seen != m_seen.end() && now - seen->second < MEMORY_SECONDS) {
                j.verdict = Verdict::Repeat;
                const std::int64_t hours = (now - seen->second) / 3600;
                j.why = j.identity + " déjà reçu " +
                        (hours > 0 ? "il y a " + std::to_string(hours) + " h" : std::string("dans l'heure")) +
                        " : non réimprimé";
                return j;
            }
        }
    }
    return j;
}

std::string PrinterLines(const std::string& printed, std::size_t width)
{
    std::string out;
    out.reserve(printed.size() + printed.size() / width);
    std::size_t column = 0;
    for (char c : printed) {
        if (c == '\n') {
            out += c;
            column = 0;
            continue;
        }
        if (column == width) {
            out += '\n';
            column = 0;
        }
        out += c;
        ++column;
    }
    return out;
}

} // namespace navtex
