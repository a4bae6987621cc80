// SPDX-License-Identifier: GPL-3.0-or-later
#include "WarningText.h"

#include "TextCheck.h"

#include <algorithm>
#include <array>

namespace navtex {

namespace {

// Beyond this, some receivers cut the line where their paper ends.
constexpr std::size_t LONGEST_LINE = 32;
constexpr std::size_t RECEIVER_SIZED_FOR = 500;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsUpperLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

int Value(std::string_view digits)
{
    int v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string Padded(long long value, std::size_t width)
{
    std::string digits = std::to_string(value);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

// "123/26": warnings are numbered on at least three digits.
std::string NumberText(int number, int year)
{
    return Padded(number, 3) + "/" + Padded(year, 2);
}

std::string Quoted(std::string_view s)
{
    return "« " + std::string(s) + " »";
}

std::string Joined(const std::vector<std::string>& parts, std::string_view between)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : std::string(between)) + part;
    return out;
}

void AddOnce(std::vector<std::string>& list, std::string item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

std::string LineStart(int line)
{
    return "ligne " + std::to_string(line) + " : ";
}

// A word of a line, upper case, without the punctuation a sentence puts
// around it: « 47-55N, », « 26. », « (NAVAREA ».
struct Word {
    std::string text;
    std::size_t column = 0; // of its first kept character
    std::size_t end = 0;    // after its last kept character
};

std::vector<Word> Words(std::string_view line)
{
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t begin = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        std::size_t end = i;
        while (begin < end && (line[begin] == '(' || line[begin] == '"'))
            ++begin;
        while (end > begin && std::string_view(".,;:)\"").find(line[end - 1]) != std::string_view::npos)
            --end;
        if (begin < end)
            words.push_back({Upper(line.substr(begin, end - begin)), begin, end});
    }
    return words;
}

// The text from word `first` to word `last`, as typed.
std::string Span(std::string_view line, const std::vector<Word>& words, std::size_t first, std::size_t last)
{
    return std::string(line.substr(words[first].column, words[last].end - words[first].column));
}

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

// Characters, not bytes, should a UTF-8 letter have slipped through.
std::size_t CharacterCount(std::string_view line)
{
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// ---- Series and numbers ------------------------------------------------

struct NumberWord {
    int number = 0;
    int year = 0;
    bool longYear = false; // 123/2026: the year on four digits
};

// « 123/26 »; « 123/2026 » too, to say how to write it.
std::optional<NumberWord> ReadNumberWord(std::string_view w)
{
    const std::size_t slash = w.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view number = w.substr(0, slash);
    const std::string_view year = w.substr(slash + 1);
    if (!AllDigits(number) || number.size() > 4 || Value(number) == 0 || !AllDigits(year))
        return std::nullopt;
    if (year.size() == 2)
        return NumberWord{Value(number), Value(year), false};
    if (year.size() == 4 && year.substr(0, 2) == "20")
        return NumberWord{Value(number), Value(year.substr(2)), true};
    return std::nullopt;
}

// The words of a series joined by single spaces, or nothing when they make none.
std::optional<std::string> SeriesOf(const std::vector<std::string>& words)
{
    if (words.empty() || !IsUpperLetter(words.front()[0]) || words.front() == "CANCEL")
        return std::nullopt;
    for (const std::string& w : words)
        if (!std::all_of(w.begin(), w.end(), [](char c) { return IsUpperLetter(c) || IsDigit(c) || c == '-'; }))
            return std::nullopt;
    std::string series;
    for (const std::string& w : words)
        series += (series.empty() ? "" : " ") + w;
    return series;
}

std::vector<std::string> SpaceSeparated(std::string_view line)
{
    std::vector<std::string> words;
    const std::string upper = Upper(line);
    std::size_t i = 0;
    while (i < upper.size()) {
        if (upper[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < upper.size() && upper[i] != ' ')
            ++i;
        words.push_back(upper.substr(begin, i - begin));
    }
    return words;
}

// ---- Date-time groups ----------------------------------------------------

constexpr std::array<std::string_view, 12> MONTHS = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::array<std::string_view, 12> MONTH_NAMES = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                                          "MAY",     "JUNE",     "JULY",      "AUGUST",
                                                          "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr std::array<std::string_view, 12> FRENCH_MONTHS = {"janvier", "février", "mars",      "avril",
                                                            "mai",     "juin",    "juillet",   "août",
                                                            "septembre", "octobre", "novembre", "décembre"};

// 1 to 12 for a month in three letters or in full (SEPT too), 0 otherwise.
int MonthOf(std::string_view w)
{
    for (std::size_t m = 0; m < 12; ++m)
        if (w == MONTHS[m] || w == MONTH_NAMES[m])
            return static_cast<int>(m) + 1;
    return w == "SEPT" ? 9 : 0;
}

bool Leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int month, int year)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && Leap(year) ? 29 : days[month - 1];
}

std::int64_t UnixTime(int year, int month, int day, int hour, int minute)
{
    std::int64_t days = 0;
    for (int y = 1970; y < year; ++y)
        days += Leap(y) ? 366 : 365;
    for (int m = 1; m < month; ++m)
        days += DaysIn(m, year);
    days += day - 1;
    return days * 86400 + hour * 3600 + minute * 60;
}

struct DateTimeRead {
    std::size_t first = 0;
    std::size_t last = 0;
    std::optional<std::int64_t> time; // when written as it should be
    std::string problem;              // French, after « ligne N : »; empty when right
};

// A date-time group starting at words[i]: six digits followed by UTC (or Z,
// or a month). Four digits and UTC without a month are a time of day
// (« FROM 0800 UTC »), not a date-time group; fewer digits, or digits
// followed by none of these, are plain numbers.
std::optional<DateTimeRead> ReadDateTimeGroup(std::string_view line, const std::vector<Word>& words, std::size_t i)
{
    const std::string& w = words[i].text;
    std::size_t digitCount = 0;
    while (digitCount < w.size() && IsDigit(w[digitCount]))
        ++digitCount;
    if (digitCount < 4)
        return std::nullopt;
    const std::string_view digits = std::string_view(w).substr(0, digitCount);
    const std::string_view glued = std::string_view(w).substr(digitCount);
    if (!glued.empty() && glued != "Z" && glued != "UTC")
        return std::nullopt;
    std::size_t j = i + 1;
    std::string zone(glued);
    if (zone.empty() && j < words.size() && (words[j].text == "UTC" || words[j].text == "Z"))
        zone = words[j++].text;
    int month = 0;
    std::string monthWord;
    if (j < words.size() && (month = MonthOf(words[j].text)) != 0)
        monthWord = words[j++].text;
    std::optional<std::string> yearWord;
    if (month != 0 && j < words.size() && AllDigits(words[j].text))
        yearWord = words[j++].text;

    const bool candidate = zone.empty() ? digitCount == 6 && month != 0
                                        : digitCount <= 8 && (digitCount != 4 || month != 0);
    if (!candidate)
        return std::nullopt;

    DateTimeRead read;
    read.first = i;
    read.last = j - 1;
    std::vector<std::string> faults;
    if (digitCount != 6)
        faults.push_back("le jour, l'heure et les minutes s'écrivent sur six chiffres, JJHHMM");
    if (zone.empty())
        faults.push_back("il manque UTC après l'heure");
    else if (zone == "Z")
        faults.push_back("écrivez UTC et non Z");
    else if (!glued.empty())
        faults.push_back("une espace sépare l'heure de UTC");
    int year = -1;
    if (month == 0) {
        faults.push_back("il manque le mois et l'année, par exemple DEC 26");
    } else {
        if (monthWord.size() != 3)
            faults.push_back("le mois s'écrit en trois lettres, " + std::string(MONTHS[month - 1]));
        if (!yearWord)
            faults.push_back("il manque l'année, sur deux chiffres");
        else if (yearWord->size() == 2)
            year = Value(*yearWord);
        else if (yearWord->size() == 1) {
            year = Value(*yearWord);
            faults.push_back("l'année s'écrit sur deux chiffres, 0" + *yearWord);
        } else if (yearWord->size() == 4 && yearWord->substr(0, 2) == "20") {
            year = Value(yearWord->substr(2));
            faults.push_back("l'année s'écrit sur deux chiffres, " + yearWord->substr(2));
        } else {
            faults.push_back("l'année s'écrit sur deux chiffres");
        }
    }
    std::string proposal;
    if (digitCount == 6 && month != 0 && year >= 0) {
        const int day = Value(digits.substr(0, 2));
        const int hour = Value(digits.substr(2, 2));
        const int minute = Value(digits.substr(4, 2));
        bool possible = true;
        if (day == 0 || day > DaysIn(month, 2000 + year)) {
            possible = false;
            faults.push_back(day == 0 ? std::string("le jour 00 n'existe pas")
                                      : std::string(FRENCH_MONTHS[month - 1]) + " " + std::to_string(2000 + year) +
                                            " n'a que " + std::to_string(DaysIn(month, 2000 + year)) + " jours");
        }
        if (hour > 23) {
            possible = false;
            faults.push_back("l'heure va de 00 à 23");
        }
        if (minute > 59) {
            possible = false;
            faults.push_back("les minutes vont de 00 à 59");
        }
        if (possible) {
            if (faults.empty())
                read.time = UnixTime(2000 + year, month, day, hour, minute);
            else
                proposal = std::string(digits) + " UTC " + std::string(MONTHS[month - 1]) + " " + Padded(year, 2);
        }
    }
    if (!faults.empty())
        read.problem = Quoted(Span(line, words, read.first, read.last)) + " : " + Joined(faults, " ; ") +
                       (proposal.empty() ? "" : " ; écrivez " + proposal);
    return read;
}

// Whether the whole line is a date-time group: a time of origin.
std::optional<DateTimeRead> TimeOfOrigin(std::string_view line)
{
    const std::vector<Word> words = Words(line);
    if (words.empty())
        return std::nullopt;
    auto read = ReadDateTimeGroup(line, words, 0);
    if (read && read->last + 1 == words.size())
        return read;
    return std::nullopt;
}

// ---- Positions -----------------------------------------------------------

// What differs from DD-MM.mmN DDD-MM.mmW in how a coordinate is written.
enum class Fault { Compact, DegreeDigits, MinuteDigits, Spaced, LetterApart, DecimalComma, MinuteSign };

struct Coordinate {
    bool latitude = true;
    char hemisphere = 'N';
    int degrees = 0;
    int minutes = 0;      // not in the point form
    std::string decimals; // of the minutes, or of the degrees in the point form
    bool pointForm = false; // 47.55N: degrees, a point, and more digits
    std::vector<Fault> faults;
    std::size_t first = 0; // words
    std::size_t last = 0;
};

bool IsHemisphere(char c)
{
    return c == 'N' || c == 'S' || c == 'E' || c == 'W';
}

std::string FaultText(Fault fault, bool latitude)
{
    switch (fault) {
    case Fault::Compact:
        return "il manque le tiret entre les degrés et les minutes";
    case Fault::DegreeDigits:
        return latitude ? "les degrés de latitude s'écrivent sur deux chiffres"
                        : "les degrés de longitude s'écrivent sur trois chiffres";
    case Fault::MinuteDigits:
        return "les minutes s'écrivent sur deux chiffres";
    case Fault::Spaced:
        return "un tiret, non une espace, sépare les degrés des minutes";
    case Fault::LetterApart:
        return "la lettre N, S, E ou W suit les minutes sans espace";
    case Fault::DecimalComma:
        return "les décimales de minute suivent un point, non une virgule";
    case Fault::MinuteSign:
        return "le signe ' des minutes ne s'écrit pas";
    }
    return {};
}

// Digits and the signs between them, without the hemisphere letter:
// « 47-55.5 », « 4755 », « 47.55 ». At least three digits, so that a
// number such as the 2 of « 2N » is never taken for a position.
bool ReadBody(std::string_view body, char hemisphere, Coordinate& c)
{
    c.hemisphere = hemisphere;
    c.latitude = hemisphere == 'N' || hemisphere == 'S';
    if (!body.empty() && body.back() == '\'') {
        body.remove_suffix(1);
        c.faults.push_back(Fault::MinuteSign);
    }
    if (std::count_if(body.begin(), body.end(), IsDigit) < 3)
        return false;
    const std::size_t degreeDigits = c.latitude ? 2 : 3;
    const std::size_t dash = body.find('-');
    const std::string_view whole = dash == std::string_view::npos ? body : body.substr(dash + 1);
    const std::size_t separator = whole.find_first_of(".,");
    const std::string_view integer = whole.substr(0, separator);
    if (separator != std::string_view::npos) {
        const std::string_view fraction = whole.substr(separator + 1);
        if (!AllDigits(fraction))
            return false;
        // More digits say nothing a position needs; they are only kept to be rounded.
        c.decimals = std::string(fraction.substr(0, 12));
        if (whole[separator] == ',')
            c.faults.push_back(Fault::DecimalComma);
    }
    if (!AllDigits(integer))
        return false;
    if (dash != std::string_view::npos) {
        const std::string_view degrees = body.substr(0, dash);
        if (!AllDigits(degrees) || degrees.size() > 3 || integer.size() > 3)
            return false;
        if (degrees.size() != degreeDigits)
            c.faults.push_back(Fault::DegreeDigits);
        if (integer.size() != 2)
            c.faults.push_back(Fault::MinuteDigits);
        c.degrees = Value(degrees);
        c.minutes = Value(integer);
        return true;
    }
    if (integer.size() <= degreeDigits) {
        // 47.55N; without a point, 123E could be degrees or 1-23E: left alone.
        if (separator == std::string_view::npos)
            return false;
        c.pointForm = true;
        c.degrees = Value(integer);
        return true;
    }
    if (integer.size() > degreeDigits + 2)
        return false;
    c.faults.push_back(Fault::Compact);
    c.degrees = Value(integer.substr(0, integer.size() - 2));
    c.minutes = Value(integer.substr(integer.size() - 2));
    return true;
}

// A latitude or a longitude starting at words[i]: « 47-55N », the usual
// wrong forms « 4755N », « 47-55 N », « 47 55N », or nothing.
std::optional<Coordinate> ReadCoordinate(const std::vector<Word>& words, std::size_t i)
{
    const std::string& w = words[i].text;
    if (!IsDigit(w[0]))
        return std::nullopt;
    Coordinate c;
    c.first = c.last = i;
    if (w.size() >= 2 && IsHemisphere(w.back())) {
        if (ReadBody(std::string_view(w).substr(0, w.size() - 1), w.back(), c))
            return c;
        return std::nullopt;
    }
    if (i + 1 >= words.size())
        return std::nullopt;
    const std::string& next = words[i + 1].text;
    c.last = i + 1;
    if (next.size() == 1 && IsHemisphere(next[0])) {
        if (!ReadBody(w, next[0], c))
            return std::nullopt;
        c.faults.push_back(Fault::LetterApart);
        return c;
    }
    // Degrees, a space, then minutes and the letter.
    if (AllDigits(w) && w.size() <= 3 && next.size() >= 2 && IsHemisphere(next.back()) && IsDigit(next[0])) {
        const std::string_view minutes = std::string_view(next).substr(0, next.size() - 1);
        std::size_t minuteDigits = 0;
        while (minuteDigits < minutes.size() && IsDigit(minutes[minuteDigits]))
            ++minuteDigits;
        if (minuteDigits > 2 || minutes.find('-') != std::string_view::npos)
            return std::nullopt;
        if (!ReadBody(w + "-" + std::string(minutes), next.back(), c))
            return std::nullopt;
        c.faults.push_back(Fault::Spaced);
        return c;
    }
    return std::nullopt;
}

// Empty when in range; otherwise why not.
std::string RangeProblem(const Coordinate& c)
{
    const int limit = c.latitude ? 90 : 180;
    const bool beyond = c.degrees > limit ||
                        (c.degrees == limit && ((!c.pointForm && c.minutes > 0) ||
                                                c.decimals.find_first_not_of('0') != std::string::npos));
    if (beyond)
        return c.latitude ? "la latitude va de 00 à 90 degrés" : "la longitude va de 000 à 180 degrés";
    if (!c.pointForm && c.minutes > 59)
        return "les minutes vont de 00 à 59";
    return {};
}

std::string Written(bool latitude, int degrees, int minutes, const std::string& decimals, char hemisphere)
{
    return Padded(degrees, latitude ? 2 : 3) + "-" + Padded(minutes, 2) + (decimals.empty() ? "" : "." + decimals) +
           hemisphere;
}

// The coordinate as it should be written with `places` decimals of minute
// (at most two): more decimals are rounded, fewer are filled with zeros.
std::string Written(const Coordinate& c, std::size_t places)
{
    int degrees = c.degrees;
    int minutes = c.minutes;
    std::string decimals = c.decimals;
    if (decimals.size() > places) {
        long long kept = places ? Value(decimals.substr(0, places)) : 0;
        if (decimals[places] >= '5')
            ++kept;
        long long unit = 1;
        for (std::size_t k = 0; k < places; ++k)
            unit *= 10;
        if (kept == unit) {
            kept = 0;
            if (++minutes == 60) {
                minutes = 0;
                ++degrees;
            }
        }
        decimals = places ? Padded(kept, places) : "";
    } else {
        decimals.append(places - decimals.size(), '0');
    }
    return Written(c.latitude, degrees, minutes, decimals, c.hemisphere);
}

// 47.5512N read as degrees: 47-33.07N, with as many decimals of minute as
// the degrees' decimals tell (0,1 degree is 6 minutes, 0,01 degree 0,6).
std::string FromDecimalDegrees(const Coordinate& c)
{
    const std::string digits = c.decimals.substr(0, 9);
    const std::size_t places = digits.size() == 1 ? 0 : digits.size() == 2 ? 1 : 2;
    long long scale = 1; // 10^digits
    for (std::size_t k = 0; k < digits.size(); ++k)
        scale *= 10;
    long long unit = 1; // 10^places
    for (std::size_t k = 0; k < places; ++k)
        unit *= 10;
    const long long fraction = std::stoll(digits);
    long long total = (fraction * 60 * unit * 2 + scale) / (2 * scale); // rounded to the nearest
    int degrees = c.degrees;
    if (total == 60 * unit) {
        total = 0;
        ++degrees;
    }
    return Written(c.latitude, degrees, static_cast<int>(total / unit),
                   places ? Padded(total % unit, places) : std::string(), c.hemisphere);
}

// What to say of a coordinate in the point form, which reads as degrees
// and a fraction of degree, or as degrees and minutes with the wrong sign.
std::string PointFormProblem(std::string_view typed, const Coordinate& c)
{
    const std::string asDegrees = Padded(c.degrees, 1) + "," + c.decimals;
    const std::string fromDegrees = FromDecimalDegrees(c);
    if (c.decimals.size() == 2 && Value(c.decimals) < 60)
        return Quoted(typed) + " : une position s'écrit en degrés et minutes, " + fromDegrees + " si " + asDegrees +
               " sont des degrés, " + Written(c.latitude, c.degrees, Value(c.decimals), "", c.hemisphere) + " si " +
               c.decimals + " sont des minutes";
    return Quoted(typed) + " : une position s'écrit en degrés et minutes ; " + asDegrees + " degrés s'écrivent " +
           fromDegrees;
}

void ReviewPositions(int lineNumber, std::string_view line, const std::vector<Word>& words,
                     std::vector<WarningNote>& notes)
{
    std::vector<Coordinate> found;
    for (std::size_t i = 0; i < words.size();) {
        if (auto c = ReadCoordinate(words, i)) {
            found.push_back(*c);
            i = c->last + 1;
        } else {
            ++i;
        }
    }
    const auto note = [&](const std::string& text) { notes.push_back({lineNumber, LineStart(lineNumber) + text}); };
    // Notes what has no right form to propose (out of range, the point form)
    // and returns false then.
    const auto degreesAndMinutes = [&](const Coordinate& c) {
        const std::string typed = Span(line, words, c.first, c.last);
        if (auto range = RangeProblem(c); !range.empty()) {
            note(Quoted(typed) + " : " + range);
            return false;
        }
        if (c.pointForm) {
            note(PointFormProblem(typed, c));
            return false;
        }
        return true;
    };
    for (std::size_t k = 0; k < found.size(); ++k) {
        const Coordinate& c = found[k];
        const bool paired = k + 1 < found.size() && found[k + 1].first == c.last + 1 &&
                            found[k + 1].latitude != c.latitude;
        if (!paired) {
            if (!degreesAndMinutes(c))
                continue;
            std::vector<std::string> reasons;
            for (Fault f : c.faults)
                AddOnce(reasons, FaultText(f, c.latitude));
            if (c.decimals.size() > 2)
                reasons.push_back("pas plus fin que le centième de minute (0,01 minute, environ 18 m)");
            const std::string typed = Span(line, words, c.first, c.last);
            if (!reasons.empty())
                note(Quoted(typed) + " : " + Joined(reasons, " ; ") + " ; écrivez " +
                     Written(c, std::min<std::size_t>(c.decimals.size(), 2)));
            note(c.latitude ? "la latitude " + Quoted(typed) + " n'est suivie d'aucune longitude sur sa ligne"
                            : "la longitude " + Quoted(typed) + " n'a pas de latitude devant elle sur sa ligne");
            continue;
        }
        const Coordinate& second = found[++k];
        const bool reversed = !c.latitude;
        const Coordinate& lat = reversed ? second : c;
        const Coordinate& lon = reversed ? c : second;
        const std::string typed = Span(line, words, c.first, second.last);
        const bool latRight = degreesAndMinutes(lat);
        const bool lonRight = degreesAndMinutes(lon);
        if (!latRight || !lonRight) {
            if (reversed)
                note(Quoted(typed) + " : la latitude vient avant la longitude");
            continue;
        }
        std::vector<std::string> reasons;
        if (reversed)
            reasons.push_back("la latitude vient avant la longitude");
        for (const Coordinate* part : {&lat, &lon})
            for (Fault f : part->faults)
                AddOnce(reasons, FaultText(f, part->latitude));
        const std::size_t places = std::max(lat.decimals.size(), lon.decimals.size());
        if (places > 2)
            reasons.push_back("pas plus fin que le centième de minute (0,01 minute, environ 18 m)");
        if (lat.decimals.size() != lon.decimals.size())
            reasons.push_back("la latitude et la longitude s'écrivent avec autant de décimales");
        if (reasons.empty())
            continue;
        const std::size_t kept = std::min<std::size_t>(places, 2);
        note(Quoted(typed) + " : " + Joined(reasons, " ; ") + " ; écrivez " + Written(lat, kept) + " " +
             Written(lon, kept));
    }
}

// ---- Cancellations -------------------------------------------------------

const char* const THIS_MSG_EXAMPLE = "CANCEL THIS MSG 181200 UTC DEC 26";

struct CancelThis {
    int line = 0;
    std::optional<std::int64_t> at;
};

// « THIS MSG 181200 UTC DEC 26 » from words[i] of lines[index] on; false
// when these are not its words. The date-time group may start the next line:
// the whole cancellation is longer than the 32 characters of a line.
bool ReadThisMsg(const std::vector<std::string>& lines, std::size_t index, const std::vector<Word>& words,
                 std::size_t i, std::optional<CancelThis>& cancelThis, WarningReview& review)
{
    if (!(i + 1 < words.size() && words[i].text == "THIS" &&
          (words[i + 1].text == "MSG" || words[i + 1].text == "MESSAGE")))
        return false;
    const int lineNumber = static_cast<int>(index) + 1;
    if (review.cancelThisLine == 0)
        review.cancelThisLine = lineNumber;
    std::vector<WarningNote>& notes = review.notes;
    std::optional<DateTimeRead> end;
    if (i + 2 < words.size()) {
        end = ReadDateTimeGroup(lines[index], words, i + 2);
    } else if (index + 1 < lines.size()) {
        const std::vector<Word> next = Words(lines[index + 1]);
        if (!next.empty())
            end = ReadDateTimeGroup(lines[index + 1], next, 0);
    }
    // A date-time group written otherwise has its note already.
    if (!end)
        notes.push_back({lineNumber, LineStart(lineNumber) +
                                         "après CANCEL THIS MSG vient la date-heure de fin du message, par exemple " +
                                         THIS_MSG_EXAMPLE});
    else if (end->time && !cancelThis)
        cancelThis = CancelThis{lineNumber, end->time};
    return true;
}

// The cancellations of `lines`, from the line `index` on; returns the last
// line read (a list may go on after a comma at the end of a line).
std::size_t ReviewCancel(const std::vector<std::string>& lines, std::size_t index,
                         const std::optional<SeriesNumber>& own, WarningReview& review,
                         std::vector<int>& cancelLines, std::optional<CancelThis>& cancelThis)
{
    const int lineNumber = static_cast<int>(index) + 1;
    const std::string_view line = lines[index];
    const std::vector<Word> words = Words(line);
    const auto at = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "CANCEL"; });
    if (at == words.end())
        return index;
    const std::size_t k = static_cast<std::size_t>(at - words.begin());
    const auto note = [&](int n, const std::string& text) { review.notes.push_back({n, LineStart(n) + text}); };
    if (ReadThisMsg(lines, index, words, k + 1, cancelThis, review))
        return index;
    std::size_t j = k + 1;
    std::vector<std::string> seriesWords;
    while (j < words.size() && !ReadNumberWord(words[j].text) && seriesWords.size() < 6)
        seriesWords.push_back(words[j++].text);
    if (j >= words.size() || !ReadNumberWord(words[j].text)) {
        note(lineNumber, "après CANCEL viennent la série et le numéro du message annulé, par exemple CANCEL "
                         "NAVAREA II 120/26, ou THIS MSG et la date-heure de fin, par exemple " +
                             std::string(THIS_MSG_EXAMPLE));
        return index;
    }
    std::optional<std::string> series = SeriesOf(seriesWords);
    if (!series) {
        const NumberWord first = *ReadNumberWord(words[j].text);
        const std::string example =
            (own ? own->series : std::string("NAVAREA II")) + " " + NumberText(first.number, first.year);
        note(lineNumber, seriesWords.empty()
                             ? "écrivez la série devant le numéro du message annulé : CANCEL " + example
                             : Quoted(Span(line, words, k + 1, j - 1)) +
                                   " n'est pas une série : écrivez par exemple CANCEL " + example);
        return index;
    }
    // The numbers that follow, on this line and on the next after a line
    // ending with a comma or AND; then perhaps AND THIS MSG and its end.
    std::size_t current = index;
    std::vector<Word> currentWords = words;
    while (true) {
        bool listGoesOn = false;
        for (; j < currentWords.size(); ++j) {
            const std::string& w = currentWords[j].text;
            const int n = static_cast<int>(current) + 1;
            if (auto number = ReadNumberWord(w)) {
                const SeriesNumber cancelled{*series, number->number, number->year};
                if (number->longYear)
                    note(n, Quoted(Span(lines[current], currentWords, j, j)) +
                                " : l'année s'écrit sur deux chiffres ; écrivez " +
                                NumberText(number->number, number->year));
                review.cancels.push_back(cancelled);
                cancelLines.push_back(n);
                listGoesOn = true;
            } else if (w == "AND") {
                listGoesOn = true;
            } else {
                listGoesOn = false;
                if (w == "THIS")
                    ReadThisMsg(lines, current, currentWords, j, cancelThis, review);
                break;
            }
        }
        const std::string_view typed = lines[current];
        const std::string_view ending = typed.substr(0, typed.find_last_not_of(' ') + 1);
        const bool continued = listGoesOn && !ending.empty() &&
                               (ending.back() == ',' || currentWords.back().text == "AND");
        if (!continued || current + 1 >= lines.size())
            return current;
        const std::vector<Word> nextWords = Words(lines[current + 1]);
        if (nextWords.empty() || !(ReadNumberWord(nextWords.front().text) || nextWords.front().text == "THIS"))
            return current;
        ++current;
        currentWords = nextWords;
        j = 0;
    }
}

// ---- Letters in NAVTEX forms -------------------------------------------

// The small letters among those UnaccentedReplacement knows.
bool IsSmallLetter(char32_t c)
{
    if (c >= 0xDF && c <= 0xFF)
        return c != 0xF7;
    if (c >= 0x100 && c <= 0x137)
        return (c & 1) != 0;
    if (c == 0x138 || c == 0x149 || c == 0x17F || c == 0x219 || c == 0x21B)
        return true;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) == 0;
    if (c >= 0x14A && c <= 0x177)
        return (c & 1) != 0;
    return false;
}

bool IsSpaceLike(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool IsAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

} // namespace

std::string SeriesNumber::Text() const
{
    return series + " " + NumberText(number, year);
}

std::optional<SeriesNumber> ParseSeriesNumber(std::string_view line)
{
    std::vector<std::string> words = SpaceSeparated(line);
    if (words.size() < 2)
        return std::nullopt;
    const auto number = ReadNumberWord(words.back());
    if (!number || number->longYear)
        return std::nullopt;
    words.pop_back();
    const auto series = SeriesOf(words);
    if (!series)
        return std::nullopt;
    return SeriesNumber{*series, number->number, number->year};
}

bool SubjectHasSeries(char subject)
{
    return subject == 'A' || subject == 'D' || subject == 'L';
}

WarningReview ReviewWarning(std::string_view text, bool seriesFirst)
{
    WarningReview review;
    const std::vector<std::string> lines = Lines(text);
    const auto note = [&](int n, const std::string& said) { review.notes.push_back({n, LineStart(n) + said}); };

    // The series line, after blank lines and a time of origin.
    std::size_t first = 0;
    while (first < lines.size() && lines[first].find_first_not_of(' ') == std::string::npos)
        ++first;
    std::optional<DateTimeRead> origin;
    if (first == lines.size()) {
        review.notes.push_back({0, "le texte est vide ; il commence par l'identifiant de la série avec son numéro et "
                                   "l'année, par exemple NAVAREA II 123/26"});
    } else {
        std::size_t seriesLine = first;
        origin = TimeOfOrigin(lines[first]);
        if (origin)
            ++seriesLine;
        const int n = static_cast<int>(seriesLine) + 1;
        const std::string expected = origin ? "après l'heure d'origine vient l'identifiant de la série"
                                            : "la première ligne doit être l'identifiant de la série";
        if (seriesLine < lines.size())
            review.series = ParseSeriesNumber(lines[seriesLine]);
        if (!review.series && seriesFirst) {
            // 123/2026: say which year to write.
            std::vector<std::string> words = seriesLine < lines.size() ? SpaceSeparated(lines[seriesLine])
                                                                       : std::vector<std::string>{};
            std::optional<NumberWord> number;
            std::optional<std::string> series;
            if (!words.empty() && (number = ReadNumberWord(words.back())) && number->longYear) {
                words.pop_back();
                series = SeriesOf(words);
            }
            if (series)
                note(n, "l'année s'écrit sur deux chiffres ; écrivez " +
                            SeriesNumber{*series, number->number, number->year}.Text());
            else
                note(n, expected + " avec son numéro et l'année, par exemple NAVAREA II 123/26");
        }
    }

    std::optional<CancelThis> cancelThis;
    std::vector<int> cancelLines; // of each of review.cancels
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int n = static_cast<int>(index) + 1;
        const std::string& line = lines[index];
        if (const std::size_t length = CharacterCount(line); length > LONGEST_LINE)
            note(n, std::to_string(length) + " caractères ; certains récepteurs coupent les lignes après " +
                        std::to_string(LONGEST_LINE));
        const std::vector<Word> words = Words(line);
        ReviewPositions(n, line, words, review.notes);
        for (std::size_t i = 0; i < words.size();) {
            if (auto read = ReadDateTimeGroup(line, words, i)) {
                if (!read->problem.empty())
                    note(n, read->problem);
                i = read->last + 1;
            } else {
                ++i;
            }
        }
    }
    for (std::size_t index = 0; index < lines.size(); ++index)
        index = ReviewCancel(lines, index, review.series, review, cancelLines, cancelThis);

    if (cancelThis) {
        review.cancelThisAt = cancelThis->at;
        if (origin && origin->time && *cancelThis->at <= *origin->time)
            note(cancelThis->line, "la fin du message, CANCEL THIS MSG, ne vient pas après son heure d'origine");
    }
    for (std::size_t i = 0; i < review.cancels.size(); ++i)
        if (review.series && review.cancels[i] == *review.series)
            note(cancelLines[i], review.series->Text() + " est ce message, qui s'annulerait lui-même ; pour fixer sa "
                                 "fin, écrivez par exemple " + std::string(THIS_MSG_EXAMPLE));
    // Receivers keep messages of about 500 characters; a longer one may be
    // cut on board, though it fits its slot.
    if (const std::size_t length = CharacterCount(text); length > RECEIVER_SIZED_FOR)
        review.notes.push_back({0, "le message compte " + std::to_string(length) +
                                       " caractères ; les récepteurs sont prévus pour des messages d'environ " +
                                       std::to_string(RECEIVER_SIZED_FOR) + " : partagez-le si vous le pouvez"});
    std::stable_sort(review.notes.begin(), review.notes.end(),
                     [](const WarningNote& a, const WarningNote& b) { return a.line < b.line; });
    return review;
}

NavtexForms ToNavtexForms(std::u32string_view text)
{
    NavtexForms out;
    const auto replace = [&](char32_t typed, std::string by) {
        out.text += by;
        std::pair<std::string, std::string> pair{EncodeUtf8(typed), std::move(by)};
        if (std::find(out.replaced.begin(), out.replaced.end(), pair) == out.replaced.end())
            out.replaced.push_back(std::move(pair));
    };
    // The character before or after position i, past any spaces.
    const auto before = [&](std::size_t i) {
        while (i > 0 && IsSpaceLike(text[i - 1]))
            --i;
        return i > 0 ? text[i - 1] : char32_t{0};
    };
    const auto after = [&](std::size_t i) {
        while (i + 1 < text.size() && IsSpaceLike(text[i + 1]))
            ++i;
        return i + 1 < text.size() ? text[i + 1] : char32_t{0};
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r') {
            out.text += '\n';
            if (i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
            continue;
        }
        if (IsSpaceLike(c)) {
            // « ÉPAVE » becomes "EPAVE": French spaces inside the marks, none in English.
            if (before(i) == U'«' || after(i) == U'»')
                continue;
            if (c == U' ')
                out.text += ' ';
            else
                replace(c, " ");
            continue;
        }
        if (c == U'\n' || HasNavtexCode(c)) {
            out.text += static_cast<char>(c);
            continue;
        }
        if (c == U'°' && i > 0 && i + 1 < text.size() && IsAsciiDigit(text[i - 1]) && IsAsciiDigit(text[i + 1])) {
            replace(c, "-"); // 47°55 is 47-55
            continue;
        }
        if (const std::string_view sign = PlainSign(c); !sign.empty()) {
            replace(c, std::string(sign));
            continue;
        }
        if (const std::string_view plain = UnaccentedReplacement(c); !plain.empty()) {
            std::string letters(plain);
            if (IsSmallLetter(c))
                for (char& l : letters)
                    if (l >= 'A' && l <= 'Z')
                        l = static_cast<char>(l - 'A' + 'a');
            replace(c, letters);
            continue;
        }
        if (std::find(out.left.begin(), out.left.end(), c) == out.left.end())
            out.left.push_back(c);
    }
    return out;
}

} // namespace navtex
