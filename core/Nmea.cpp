// SPDX-License-Identifier: GPL-3.0-or-later
#include "Nmea.h"

#include "Identity.h"
#include "Printout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace navtex {

namespace {

// From $ to LF: $, the checksum's * and two digits, CR LF around what is
// between.
constexpr std::size_t LONGEST_CONTENT = NMEA_LONGEST_SENTENCE - 1 - 3 - 2;
// The fields the sentences after the first leave null: code to status.
constexpr std::string_view NULL_FIELDS = ",,,,,,,,,";

std::string Digits(long value, int width)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*ld", width, value);
    return text;
}

// Printable ASCII but the characters IEC 61162-1 reserves for the
// sentence's own use.
bool Plain(unsigned char c)
{
    constexpr std::string_view RESERVED = "$*,!\\^~";
    return c >= 0x20 && c <= 0x7E && RESERVED.find(static_cast<char>(c)) == std::string_view::npos;
}

std::string Escape(unsigned char c)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    return {'^', HEX[c >> 4], HEX[c & 0x0F]};
}

// The body, one character a piece as the sentence writes it, so that a
// piece is never cut: a line end is CR LF.
std::vector<std::string> Pieces(std::string_view body)
{
    std::vector<std::string> pieces;
    pieces.reserve(body.size());
    for (const char ch : body) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            pieces.push_back(Escape('\r'));
            pieces.push_back(Escape('\n'));
        } else {
            pieces.push_back(Plain(c) ? std::string(1, ch) : Escape(c));
        }
    }
    return pieces;
}

struct Parts {
    std::optional<Identity> identity;
    std::string_view body;
};

// The identity of the ZCZC line, and the text between it and the NNNN line.
Parts Split(std::string_view printed)
{
    Parts parts;
    std::string_view text = printed;
    if (text.substr(0, 4) == "ZCZC") {
        const std::size_t end = text.find('\n');
        const std::string_view head = text.substr(0, end);
        if (head.size() == 9 && head[4] == ' ')
            parts.identity = ParseIdentity(head.substr(5));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    const bool nnnnLine = text.size() >= 4 && text.substr(text.size() - 4) == "NNNN" &&
                          (text.size() == 4 || text[text.size() - 5] == '\n');
    if (nnnnLine)
        text.remove_suffix(4);
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    parts.body = text;
    return parts;
}

struct Reception {
    std::string time; // hhmmss
    std::string day, month, year;
};

std::optional<Reception> ReceptionTime(std::int64_t unixSeconds)
{
    using namespace std::chrono;
    const sys_seconds at{seconds{unixSeconds}};
    const sys_days date = floor<days>(at);
    const year_month_day ymd{date};
    const int y = static_cast<int>(ymd.year());
    if (!ymd.ok() || y < 0 || y > 9999)
        return std::nullopt;
    const hh_mm_ss clock{at - date};
    return Reception{Digits(clock.hours().count(), 2) + Digits(clock.minutes().count(), 2) +
                         Digits(static_cast<long>(clock.seconds().count()), 2),
                     Digits(static_cast<unsigned>(ymd.day()), 2), Digits(static_cast<unsigned>(ymd.month()), 2),
                     Digits(y, 4)};
}

std::string Checksummed(const std::string& content)
{
    unsigned char sum = 0;
    for (const char c : content)
        sum ^= static_cast<unsigned char>(c);
    static constexpr char HEX[] = "0123456789ABCDEF";
    return "$" + content + "*" + HEX[sum >> 4] + HEX[sum & 0x0F] + "\r\n";
}

} // namespace

std::optional<int> NrxFrequencyIndex(std::string_view kilohertz)
{
    if (kilohertz == "490")
        return NRX_490_KHZ;
    if (kilohertz == "518")
        return NRX_518_KHZ;
    if (kilohertz == "4209,5" || kilohertz == "4209.5")
        return NRX_4209_5_KHZ;
    return std::nullopt;
}

std::vector<std::string> NrxSentences(const NrxMessage& message)
{
    const Parts parts = Split(message.printed);
    std::vector<std::string> pieces = Pieces(parts.body);
    const bool whole = message.ended && parts.identity &&
                       message.printed.find(Printout::LOST) == std::string::npos;
    const std::optional<Reception> received =
        message.receivedAt ? ReceptionTime(*message.receivedAt) : std::nullopt;
    const std::string sequence = Digits(((message.sequence % 100) + 100) % 100, 2);

    bool cut = false;
    while (true) {
        const auto bad = std::count(pieces.begin(), pieces.end(), Escape(Printout::LOST));
        std::string first = (parts.identity ? parts.identity->Text() : std::string()) + ",";
        if (message.frequencyIndex)
            first += std::to_string(*message.frequencyIndex);
        first += ",";
        first += received ? received->time + "," + received->day + "," + received->month + "," + received->year + ","
                          : std::string(",,,,");
        first += std::to_string(pieces.size()) + "," + std::to_string(bad) + "," + (whole && !cut ? "A" : "V") + ",";

        // The address and the numbers have the same length in every sentence.
        const std::size_t head = NRX_TALKER.size() + std::string_view("NRX,001,001,00,").size();
        std::vector<std::string> bodies;
        std::size_t used = 0;
        while (bodies.size() < static_cast<std::size_t>(NRX_MOST_SENTENCES) &&
               (used < pieces.size() || bodies.empty())) {
            const std::size_t room =
                LONGEST_CONTENT - head - (bodies.empty() ? first.size() : NULL_FIELDS.size());
            std::string body;
            while (used < pieces.size() && body.size() + pieces[used].size() <= room)
                body += pieces[used++];
            bodies.push_back(std::move(body));
        }
        if (used < pieces.size()) {
            // Counted again without what does not fit; the fields can only
            // get shorter, so the rest still fits.
            pieces.resize(used);
            cut = true;
            continue;
        }

        std::vector<std::string> sentences;
        const std::string count = Digits(static_cast<long>(bodies.size()), 3);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            std::string content = std::string(NRX_TALKER) + "NRX," + count + "," +
                                  Digits(static_cast<long>(i + 1), 3) + "," + sequence + ",";
            content += i == 0 ? first : std::string(NULL_FIELDS);
            content += bodies[i];
            sentences.push_back(Checksummed(content));
        }
        return sentences;
    }
}

} // namespace navtex
