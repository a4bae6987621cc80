// SPDX-License-Identifier: GPL-3.0-or-later
// The check that a typed text can be sent as NAVTEX before anything is
// generated: only characters that have a code, and no more than the
// announced number of them.
#pragma once

#include "NavtexCodes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace navtex {

struct RefusedCharacter {
    std::size_t position; // counted from 1, in characters
    char32_t character;
    // For a text of several lines: its line and its place in the line, from 1.
    std::size_t line = 0;
    std::size_t column = 0;
};

// What a text may hold: the window's one line of at most 100 characters,
// or a broadcast's several lines (a line break goes out as CR LF), whose
// length is bounded by its time on the air instead.
struct TextRules {
    bool lineBreaks = false;
    std::size_t maxLength = MAX_TEXT_LENGTH;
};

// A part of the text that ships would take for the frame of a message:
// NNNN ends the message there on board, and what follows is not printed;
// ZCZC starts a message of its own, which nobody sent. A relayed message
// pasted whole holds both.
struct FramingGroup {
    std::size_t line = 1;  // counted from 1
    std::string group;     // « NNNN » or « ZCZC »
    std::string lineText;  // the line that holds it, as typed
};

struct TextCheck {
    std::size_t length = 0; // in characters, a line break counting one
    std::vector<RefusedCharacter> refused;
    std::optional<FramingGroup> framing;
    bool lineBreaks = false;
    std::string ascii; // the text as bytes, '\n' between lines, filled only when accepted
    std::size_t maxLength = MAX_TEXT_LENGTH;

    bool Accepted() const;
    // Why the text is refused, in French (UTF-8), one reason a line.
    std::string FrenchReason() const;
};

// True for the characters the encoder has a code for: space, 0x21 to 0x3F,
// and the letters of both cases.
bool HasNavtexCode(char32_t c);

// The unaccented letters an operator should type instead of a Latin letter
// that has no code: accented ones ("E" for é), ligatures ("OE" for œ) and the
// other letters of Latin-1 and Latin Extended-A, with Romanian ș ț and ẞ;
// empty for any other character.
std::string_view UnaccentedReplacement(char32_t c);

// True for what a message must show by its code point only, never as it is:
// controls, line breaks, spaces other than the plain one, invisible format
// characters (bidirectional ones could reorder the line around them), accents
// typed apart from their letter, and values that are no character at all.
bool ShownByCodeOnly(char32_t c);

// Bytes from the command line made safe to quote in a message: valid UTF-8,
// with what ShownByCodeOnly names written as [U+XXXX] and bytes that are not
// UTF-8 as [0xXX]. With `keepLineBreaks`, a line feed stays one (a text of
// several lines, a reason), every other control is still named.
std::string Printable(std::string_view bytes, bool keepLineBreaks = false);

// A line break is LF, CR LF or CR; with rules.lineBreaks it becomes '\n'.
// NNNN and ZCZC are refused in any case of letters, ships printing
// capitals.
TextCheck CheckText(std::u32string_view text, const TextRules& rules = {});

// A relayed message without its frame: a first line that starts with ZCZC
// (its header) and a last line NNNN are taken off, with the empty lines
// around them. Nothing when the text has neither.
std::optional<std::u32string> WithoutRelayFrame(std::u32string_view text);

// Whether the text holds nothing but spaces and line breaks.
bool Blank(std::u32string_view text);

// The sign to type instead of a typographic one a keyboard or a document
// gives (’ ‘ « » “ ” – — − … °), or nothing.
std::string_view PlainSign(char32_t c);

struct Utf8Error {
    std::size_t offset; // of the first bad byte, counted from 1
    unsigned char byte;
};

// Strict UTF-8 (no overlong forms, no surrogates). On failure returns
// nothing and, if asked, where the first bad byte stands.
std::optional<std::u32string> DecodeUtf8(std::string_view bytes, Utf8Error* error = nullptr);
std::string EncodeUtf8(char32_t c);

} // namespace navtex
