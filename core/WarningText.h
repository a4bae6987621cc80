// SPDX-License-Identifier: GPL-3.0-or-later
// A warning's text read the way the Joint IMO/IHO/WMO Manual on Maritime
// Safety Information writes warnings: its series and number first, positions
// 47-55.00N 005-10.00W, date-time groups 181200 UTC DEC 26, short lines, and
// its cancellations. What differs becomes a note for the operator, who may
// still send the text as it is.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace navtex {

// A warning's series and number: « NAVAREA II 123/26 », « CROSS CORSEN 001/26 »,
// « COASTAL WARNING 45/26 ». series is what stands before the number, upper
// case, single spaces.
struct SeriesNumber {
    std::string series;
    int number = 0; // 1 to 9999
    int year = 0;   // two digits, 0 to 99

    // "NAVAREA II 123/26": the number on at least three digits, as warnings
    // are numbered (001/26), the year on two.
    std::string Text() const;
    auto operator<=>(const SeriesNumber&) const = default;
};

// Reads « SERIES N/YY », a whole line with its spaces around taken off, in
// either case of letters. The series is one or more words of letters, digits
// and hyphens, the first starting with a letter (and not CANCEL). Nothing
// when the line is no such identifier.
std::optional<SeriesNumber> ParseSeriesNumber(std::string_view line);

struct WarningNote {
    int line = 0;     // from 1; 0 for the whole text
    std::string text; // French, one sentence, « ligne N : ... », what to write instead where it can be told
};

struct WarningReview {
    std::vector<WarningNote> notes; // in the order of the lines
    // The identifier on the first line (or on the second after a time of
    // origin), when written as it should be.
    std::optional<SeriesNumber> series;
    // « CANCEL THIS MSG 181200 UTC DEC 26 », as Unix time (UTC, year 20YY),
    // when its date-time group is written as it should be.
    std::optional<std::int64_t> cancelThisAt;
    // The line where the text says CANCEL THIS MSG (1 for the first), its
    // date-time group read or not; 0 when it says none.
    int cancelThisLine = 0;
    // « CANCEL NAVAREA II 120/26 », « CANCEL NAVAREA II 120/26, 121/26 »,
    // on one line or several, in the order written.
    std::vector<SeriesNumber> cancels;
};

// Reviews a warning's text: ASCII, '\n' between lines, as the station
// accepts it. Checked: the series line (after an optional time of origin
// DDHHMM UTC MON YY alone on its line), the positions DD-MM.mmN DDD-MM.mmW
// (one form, at most two decimals, the same for both, in range, the latitude
// followed by its longitude on its line), the date-time groups DDHHMM UTC
// MON YY (form, and a date that exists), lines of at most 32 characters, and
// the cancellations.
// With `seriesFirst` false (a weather message, a forecast: no series of
// warnings), the first line is not asked to be a series identifier.
WarningReview ReviewWarning(std::string_view text, bool seriesFirst = true);

// The subjects (B2) whose messages are warnings of a series, numbered by
// their coordinator: navigational warnings (A, and L that continues them),
// search and rescue (D).
bool SubjectHasSeries(char subject);

// A text typed in French, with accents and typographic signs, in the forms
// NAVTEX has a code for: é → E, œ → OE, ’ → ', « → ", … → ..., the
// no-break spaces → a plain space (those inside « » are dropped with them),
// a tab → a space, ° between two digits → - (47°55 → 47-55), CR LF → LF.
// Letters keep the case they were typed in (é → e, É → E): the encoder has
// codes for both.
struct NavtexForms {
    std::string text; // ASCII, '\n' between lines; characters in `left` are not in it
    // Distinct (typed character in UTF-8, what replaced it), in order of first appearance.
    std::vector<std::pair<std::string, std::string>> replaced;
    // Distinct characters with neither a code nor a replacement, in order of
    // first appearance: the operator has to write them otherwise.
    std::vector<char32_t> left;
};
NavtexForms ToNavtexForms(std::u32string_view text);

} // namespace navtex
