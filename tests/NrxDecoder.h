// SPDX-License-Identifier: GPL-3.0-or-later
// NRX sentences read back as a ship's instrument reads them, written from
// IEC 61162-1 alone and not from the program's own writer: each sentence
// checked (its length, its characters, its checksum, its fields), its body's
// ^hh escapes undone, and the sentences of a message put together by their
// sequential message id and sentence numbers.
#pragma once

#include <time.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct NrxSentence {
    int count = 0;    // sentences of the message
    int number = 0;   // this one's, from 1
    int sequence = 0; // the sequential message id
    std::vector<std::string> fields; // the thirteen after the address, as written
    std::string body;                // the last, its escapes undone
};

struct NrxReceived {
    int sequence = 0;
    int sentences = 0;
    std::string code, frequency, time, day, month, year;
    long characters = 0;
    long bad = 0;
    std::string status;
    std::string body; // a line end is CR LF
    // The time and date as Unix time, or -1 when they are null.
    long long received = -1;
};

namespace nrx_detail {

inline bool Digits(const std::string& text, std::size_t size)
{
    if (text.size() != size && size != 0)
        return false;
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace nrx_detail

// One sentence, "$...*hh" and CR LF; false with the reason in `fault`.
inline bool ParseNrxSentence(const std::string& sentence, NrxSentence& out, std::string& fault)
{
    using namespace nrx_detail;
    const auto fail = [&](std::string why) {
        fault = std::move(why);
        return false;
    };
    if (sentence.size() > 82)
        return fail("longer than 82 characters: " + sentence);
    if (sentence.size() < 8 || sentence[0] != '$' || sentence.compare(sentence.size() - 2, 2, "\r\n") != 0)
        return fail("not $ ... CR LF: " + sentence);
    const std::size_t star = sentence.size() - 5;
    if (sentence[star] != '*')
        return fail("no checksum field: " + sentence);
    const int high = HexDigit(sentence[star + 1]), low = HexDigit(sentence[star + 2]);
    if (high < 0 || low < 0)
        return fail("checksum not two upper-case hex digits: " + sentence);
    const std::string content = sentence.substr(1, star - 1);
    int sum = 0;
    for (char c : content) {
        // Printable ASCII; of the reserved characters only the field
        // delimiter and the code delimiter.
        if (c < 0x20 || c > 0x7E || c == '$' || c == '*' || c == '!' || c == '\\' || c == '~')
            return fail("reserved or undefined character in: " + sentence);
        sum ^= static_cast<unsigned char>(c);
    }
    if (sum != high * 16 + low)
        return fail("bad checksum: " + sentence);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = content.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(content.substr(start, comma - start));
    fields.push_back(content.substr(start));
    if (fields.size() != 14 || fields[0] != "CRNRX")
        return fail("not a $CRNRX sentence of 13 fields: " + sentence);
    if (!Digits(fields[1], 3) || !Digits(fields[2], 3) || !Digits(fields[3], 2))
        return fail("sentence count, number or message id malformed: " + sentence);
    out.count = std::atoi(fields[1].c_str());
    out.number = std::atoi(fields[2].c_str());
    out.sequence = std::atoi(fields[3].c_str());
    if (out.count < 1 || out.number < 1 || out.number > out.count)
        return fail("sentence number out of range: " + sentence);
    out.fields.assign(fields.begin() + 1, fields.end());
    out.body.clear();
    const std::string& body = fields[13];
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '^') {
            out.body += body[i];
            continue;
        }
        if (i + 2 >= body.size() || HexDigit(body[i + 1]) < 0 || HexDigit(body[i + 2]) < 0)
            return fail("escape cut or malformed: " + sentence);
        out.body += static_cast<char>(HexDigit(body[i + 1]) * 16 + HexDigit(body[i + 2]));
        i += 2;
    }
    return true;
}

// Sentences as they came, one after the other: the messages, in the order
// they ended. Empty with the reason in `fault` at the first fault.
inline std::vector<NrxReceived> ReassembleNrx(const std::vector<std::string>& sentences, std::string& fault)
{
    using namespace nrx_detail;
    const auto fail = [&](std::string why) {
        fault = std::move(why);
        return std::vector<NrxReceived>{};
    };
    std::vector<NrxReceived> messages;
    NrxReceived current;
    int expected = 1; // the sentence number awaited of the current message
    for (const std::string& text : sentences) {
        NrxSentence s;
        if (!ParseNrxSentence(text, s, fault))
            return {};
        if (s.number != expected || (expected > 1 && (s.sequence != current.sequence || s.count != current.sentences)))
            return fail("sentence out of its message's order: " + text);
        const auto& f = s.fields; // f[3] is the message code ... f[12] the body
        if (s.number == 1) {
            current = NrxReceived{};
            current.sequence = s.sequence;
            current.sentences = s.count;
            current.code = f[3];
            current.frequency = f[4];
            current.time = f[5];
            current.day = f[6];
            current.month = f[7];
            current.year = f[8];
            current.status = f[11];
            if (!current.code.empty() &&
                (current.code.size() != 4 || current.code[0] < 'A' || current.code[0] > 'Z' ||
                 current.code[1] < 'A' || current.code[1] > 'Z' || !Digits(current.code.substr(2), 2)))
                return fail("message code not B1B2B3B4: " + text);
            if (!current.frequency.empty() &&
                (current.frequency.size() != 1 || current.frequency[0] < '0' || current.frequency[0] > '3'))
                return fail("frequency index not 0 to 3: " + text);
            const bool noDate = current.time.empty() && current.day.empty() && current.month.empty() &&
                                current.year.empty();
            if (!noDate) {
                if (!Digits(current.time, 6) || !Digits(current.day, 2) || !Digits(current.month, 2) ||
                    !Digits(current.year, 4))
                    return fail("time or date malformed: " + text);
                tm t{};
                t.tm_hour = std::atoi(current.time.substr(0, 2).c_str());
                t.tm_min = std::atoi(current.time.substr(2, 2).c_str());
                t.tm_sec = std::atoi(current.time.substr(4, 2).c_str());
                t.tm_mday = std::atoi(current.day.c_str());
                t.tm_mon = std::atoi(current.month.c_str()) - 1;
                t.tm_year = std::atoi(current.year.c_str()) - 1900;
                if (t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59 || t.tm_mday < 1 || t.tm_mday > 31 ||
                    t.tm_mon < 0 || t.tm_mon > 11)
                    return fail("time or date out of range: " + text);
                current.received = static_cast<long long>(timegm(&t));
            }
            if (!Digits(f[9], 0) || !Digits(f[10], 0))
                return fail("character counts malformed: " + text);
            current.characters = std::atol(f[9].c_str());
            current.bad = std::atol(f[10].c_str());
            if (current.status != "A" && current.status != "V")
                return fail("status neither A nor V: " + text);
        } else {
            for (std::size_t i = 3; i <= 11; ++i)
                if (!f[i].empty())
                    return fail("a field of the first sentence repeated: " + text);
        }
        current.body += s.body;
        expected = s.number + 1;
        if (s.number == s.count) {
            if (current.characters != static_cast<long>(current.body.size()))
                return fail("character count " + std::to_string(current.characters) + " for a body of " +
                               std::to_string(current.body.size()));
            messages.push_back(current);
            expected = 1;
        }
    }
    if (expected != 1)
        return fail("the last message lacks sentences");
    return messages;
}

// The sentences of a stream: each up to and with its CR LF.
inline std::vector<std::string> NrxLines(const std::string& stream)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = stream.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(stream.substr(start, end + 2 - start));
    if (start < stream.size())
        lines.push_back(stream.substr(start)); // left over: the parser says what is wrong with it
    return lines;
}
