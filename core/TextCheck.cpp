// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextCheck.h"

#include "NavtexCodes.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace navtex {

namespace {

// Beyond this many, the refusal names the rest by their number only: the
// operator needs the first few to see what is wrong, not a page per paste.
constexpr std::size_t MAX_LISTED = 20;

struct Range {
    char32_t first;
    char32_t last;
};

bool InAny(char32_t c, std::initializer_list<Range> ranges)
{
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// How a refused character is described, and whether it may be echoed.
enum class Kind { Tab, LineBreak, Space, Control, Format, LoneAccent, NoCharacter, Visible };

Kind KindOf(char32_t c)
{
    if (c == U'\t')
        return Kind::Tab;
    // The mandatory line breaks: LF, VT, FF, CR, NEL, line and paragraph separators.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
        return Kind::LineBreak;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return Kind::Control;
    // Every space separator but the plain space.
    if (InAny(c, {{0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x202F, 0x202F}, {0x205F, 0x205F},
                  {0x3000, 0x3000}}))
        return Kind::Space;
    // Format characters (zero-width, joiners, bidirectional marks, embeddings
    // and isolates, tags...) and variation selectors: nothing to see, yet
    // some change how the text around them is laid out.
    if (InAny(c, {{0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
                  {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180B, 0x180F},
                  {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
                  {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
                  {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
                  {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}}))
        return Kind::Format;
    // Combining marks: an accent typed (or pasted, decomposed) after its letter.
    if (InAny(c, {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}}))
        return Kind::LoneAccent;
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return Kind::NoCharacter;
    return Kind::Visible;
}

// Letters that are not an accented form of the one the operator should type.
bool IsLigatureOrOwnLetter(char32_t c)
{
    for (char32_t own : {U'Æ', U'æ', U'Ð', U'ð', U'Þ', U'þ', U'ß', U'ẞ', U'ı', U'Ĳ', U'ĳ', U'ŉ', U'Ŋ', U'ŋ',
                         U'Œ', U'œ', U'ſ'})
        if (c == own)
            return true;
    return false;
}

std::string CodePointName(char32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

std::string DescribeRefused(const RefusedCharacter& r)
{
    std::string line = r.line > 0 ? "Ligne " + std::to_string(r.line) + ", position " + std::to_string(r.column) + " : "
                                  : "Position " + std::to_string(r.position) + " : ";
    const char32_t c = r.character;
    const std::string code = CodePointName(c);
    switch (KindOf(c)) {
    case Kind::Tab:
        return line + "tabulation, tapez une espace à la place.";
    case Kind::LineBreak:
        return line + "saut de ligne, tapez une espace à la place.";
    case Kind::Space:
        return line + (c == 0xA0 ? "espace insécable" : c == 0x202F ? "espace fine insécable" : "espace spéciale") +
               " (" + code + "), tapez une espace ordinaire à la place.";
    case Kind::Control:
        return line + "caractère de contrôle (" + code + "), à retirer.";
    case Kind::Format:
        return line + "caractère invisible de mise en forme (" + code + "), à retirer.";
    case Kind::LoneAccent:
        return line + "accent séparé de sa lettre (" + code + "), à retirer.";
    case Kind::NoCharacter:
        return line + "caractère invalide (" + code + "), à retirer.";
    case Kind::Visible:
        break;
    }
    const std::string shown = "« " + EncodeUtf8(c) + " »";
    if (auto sign = PlainSign(c); !sign.empty()) {
        if (sign == " ")
            return line + shown + " (" + code + ") n'existe pas en NAVTEX, tapez une espace ou rien à la place.";
        return line + shown + " (" + code + ") n'existe pas en NAVTEX, tapez " + std::string(sign) + " à la place.";
    }
    if (auto plain = UnaccentedReplacement(c); !plain.empty()) {
        if (IsLigatureOrOwnLetter(c))
            return line + shown + " n'existe pas en NAVTEX, tapez " + std::string(plain) + " à la place.";
        return line + shown + " est une lettre accentuée, tapez " + std::string(plain) + " à la place.";
    }
    if (c > 0xFF)
        return line + shown + " (" + code + ") n'existe pas en NAVTEX, à retirer.";
    return line + shown + " n'existe pas en NAVTEX, à retirer.";
}

// Decodes the character that starts at bytes[i]: its length, or 0 with the
// offset of the first bad byte in badAt.
std::size_t DecodeAt(std::string_view bytes, std::size_t i, char32_t& c, std::size_t& badAt)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t extra;
    char32_t minimum;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        badAt = i;
        return 0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if (i + k >= bytes.size()) {
            badAt = i;
            return 0;
        }
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) {
            badAt = i + k;
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        badAt = i;
        return 0;
    }
    return extra + 1;
}

} // namespace

bool HasNavtexCode(char32_t c)
{
    return (c >= 0x20 && c <= 0x3F) || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

std::string_view UnaccentedReplacement(char32_t c)
{
    // Latin-1 letters 0xC0 to 0xFF; the small ones mirror the capitals 0x20 below.
    static constexpr std::string_view latin1[32] = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O", "O", "O", "O", "O", "",  "O", "U", "U", "U", "U", "Y", "TH", "SS"};
    // Latin Extended-A, 0x100 to 0x17F, sixteen a row. Mostly capital and
    // small in turn; ĸ (0x138) has no plain equivalent.
    static constexpr std::string_view extendedA[128] = {
        // Ā ā Ă ă Ą ą Ć ć Ĉ ĉ Ċ ċ Č č Ď ď
        "A", "A", "A", "A", "A", "A", "C", "C", "C", "C", "C", "C", "C", "C", "D", "D",
        // Đ đ Ē ē Ĕ ĕ Ė ė Ę ę Ě ě Ĝ ĝ Ğ ğ
        "D", "D", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "G", "G", "G", "G",
        // Ġ ġ Ģ ģ Ĥ ĥ Ħ ħ Ĩ ĩ Ī ī Ĭ ĭ Į į
        "G", "G", "G", "G", "H", "H", "H", "H", "I", "I", "I", "I", "I", "I", "I", "I",
        // İ ı Ĳ ĳ Ĵ ĵ Ķ ķ ĸ Ĺ ĺ Ļ ļ Ľ ľ Ŀ
        "I", "I", "IJ", "IJ", "J", "J", "K", "K", "", "L", "L", "L", "L", "L", "L", "L",
        // ŀ Ł ł Ń ń Ņ ņ Ň ň ŉ Ŋ ŋ Ō ō Ŏ ŏ
        "L", "L", "L", "N", "N", "N", "N", "N", "N", "'N", "N", "N", "O", "O", "O", "O",
        // Ő ő Œ œ Ŕ ŕ Ŗ ŗ Ř ř Ś ś Ŝ ŝ Ş ş
        "O", "O", "OE", "OE", "R", "R", "R", "R", "R", "R", "S", "S", "S", "S", "S", "S",
        // Š š Ţ ţ Ť ť Ŧ ŧ Ũ ũ Ū ū Ŭ ŭ Ů ů
        "S", "S", "T", "T", "T", "T", "T", "T", "U", "U", "U", "U", "U", "U", "U", "U",
        // Ű ű Ų ų Ŵ ŵ Ŷ ŷ Ÿ Ź ź Ż ż Ž ž ſ
        "U", "U", "U", "U", "W", "W", "Y", "Y", "Y", "Z", "Z", "Z", "Z", "Z", "Z", "S"};
    if (c >= 0xC0 && c <= 0xDF)
        return latin1[c - 0xC0];
    if (c == 0xFF)
        return "Y";
    if (c >= 0xE0 && c <= 0xFE)
        return latin1[c - 0xE0]; // ÷ (0xF7) is no letter, like ×
    if (c >= 0x100 && c <= 0x17F)
        return extendedA[c - 0x100];
    switch (c) {
    case U'Ș': case U'ș':
        return "S";
    case U'Ț': case U'ț':
        return "T";
    case U'ẞ':
        return "SS";
    default:
        return {};
    }
}

bool ShownByCodeOnly(char32_t c)
{
    return !HasNavtexCode(c) && KindOf(c) != Kind::Visible;
}

std::string Printable(std::string_view bytes, bool keepLineBreaks)
{
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        std::size_t badAt = 0;
        const std::size_t length = DecodeAt(bytes, i, c, badAt);
        if (length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "[0x%02X]", static_cast<unsigned char>(bytes[i]));
            out += hex;
            ++i;
            continue;
        }
        if (keepLineBreaks && c == U'\n')
            out += '\n';
        else
            out += ShownByCodeOnly(c) ? "[" + CodePointName(c) + "]" : EncodeUtf8(c);
        i += length;
    }
    return out;
}

namespace {

std::u32string Upper(std::u32string_view text)
{
    std::u32string out(text);
    for (char32_t& c : out)
        if (c >= U'a' && c <= U'z')
            c = c - U'a' + U'A';
    return out;
}

std::u32string Trimmed(std::u32string_view text)
{
    const auto first = text.find_first_not_of(U' ');
    if (first == std::u32string_view::npos)
        return {};
    return std::u32string(text.substr(first, text.find_last_not_of(U' ') - first + 1));
}

std::string Ascii(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The first NNNN or ZCZC, whichever comes first, with its line.
std::optional<FramingGroup> FindFraming(std::u32string_view text)
{
    const std::u32string upper = Upper(text);
    const std::size_t nnnn = upper.find(U"NNNN");
    const std::size_t zczc = upper.find(U"ZCZC");
    const std::size_t at = std::min(nnnn, zczc);
    if (at == std::u32string::npos)
        return std::nullopt;
    FramingGroup found;
    found.group = at == nnnn ? "NNNN" : "ZCZC";
    const std::size_t lineStart = text.rfind(U'\n', at) == std::u32string_view::npos ? 0 : text.rfind(U'\n', at) + 1;
    const std::size_t lineEnd = std::min(text.find(U'\n', at), text.size());
    found.line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), U'\n'));
    found.lineText = Ascii(text.substr(lineStart, lineEnd - lineStart));
    return found;
}

} // namespace

std::string_view PlainSign(char32_t c)
{
    switch (c) {
    case 0x2018: // ‘
    case 0x2019: // ’
    case 0x201A:
    case 0x2032: // ′
        return "'";
    case 0x00AB: // «
    case 0x00BB: // »
    case 0x201C: // “
    case 0x201D: // ”
    case 0x201E:
    case 0x2033: // ″
        return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013: // –
    case 0x2014: // —
    case 0x2212: // −
        return "-";
    case 0x2026: // …
        return "...";
    case 0x00B0: // °, as in 45°N: nothing, or a space
        return " ";
    default:
        return {};
    }
}

TextCheck CheckText(std::u32string_view text, const TextRules& rules)
{
    TextCheck check;
    check.maxLength = rules.maxLength;
    std::u32string kept;
    kept.reserve(text.size());
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (rules.lineBreaks && (c == U'\n' || c == U'\r')) {
            // CR LF is one break.
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
            kept.push_back(U'\n');
            ++line;
            column = 0;
            continue;
        }
        ++column;
        kept.push_back(c);
        if (!HasNavtexCode(c)) {
            RefusedCharacter r{kept.size(), c};
            if (rules.lineBreaks) {
                r.line = line;
                r.column = column;
            }
            check.refused.push_back(r);
        }
    }
    check.length = kept.size();
    check.lineBreaks = rules.lineBreaks;
    if (check.refused.empty()) {
        check.framing = FindFraming(kept);
        if (check.Accepted()) {
            check.ascii.reserve(kept.size());
            for (char32_t c : kept)
                check.ascii.push_back(static_cast<char>(c));
        }
    }
    return check;
}

bool TextCheck::Accepted() const
{
    return refused.empty() && length <= maxLength && !framing;
}

std::optional<std::u32string> WithoutRelayFrame(std::u32string_view text)
{
    std::vector<std::u32string> lines{{}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\r' || text[i] == U'\n') {
            if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(text[i]);
        }
    }
    const auto blank = [](const std::u32string& line) { return Blank(line); };
    const auto dropBlankEnds = [&] {
        while (!lines.empty() && blank(lines.front()))
            lines.erase(lines.begin());
        while (!lines.empty() && blank(lines.back()))
            lines.pop_back();
    };
    dropBlankEnds();
    bool changed = false;
    if (!lines.empty() && Upper(Trimmed(lines.front())).rfind(U"ZCZC", 0) == 0) {
        lines.erase(lines.begin());
        changed = true;
    }
    if (!lines.empty() && Upper(Trimmed(lines.back())) == U"NNNN") {
        lines.pop_back();
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    dropBlankEnds();
    std::u32string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? U"\n" : U"") + lines[i];
    return out;
}

bool Blank(std::u32string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c == U' ' || c == U'\n' || c == U'\r'; });
}

std::string TextCheck::FrenchReason() const
{
    if (Accepted())
        return {};
    std::string reason = "Le message ne peut pas être généré.\n";
    if (length > maxLength)
        reason += "Il compte " + std::to_string(length) + " caractères, pour " + std::to_string(maxLength) +
                  " au maximum.\n";
    for (std::size_t i = 0; i < refused.size() && i < MAX_LISTED; ++i)
        reason += DescribeRefused(refused[i]) + "\n";
    if (refused.size() == MAX_LISTED + 1)
        reason += "… et 1 autre caractère sans code NAVTEX.\n";
    else if (refused.size() > MAX_LISTED)
        reason += "… et " + std::to_string(refused.size() - MAX_LISTED) +
                  " autres caractères sans code NAVTEX.\n";
    if (!refused.empty())
        reason += "Seules les lettres non accentuées, les chiffres, l'espace et la "
                  "ponctuation peuvent être transmis.\n";
    if (framing) {
        std::string where = lineBreaks ? "La ligne " + std::to_string(framing->line) + " « " + framing->lineText + " »"
                                       : "Le texte";
        if (framing->group == "NNNN")
            reason += where + " contient NNNN : les navires y termineraient le message et n'imprimeraient pas la "
                              "suite.\n";
        else
            reason += where + " contient ZCZC : les navires y verraient le début d'un autre message, que personne "
                              "n'a émis.\n";
        reason += "Un message reçu que l'on relaie perd son en-tête ZCZC et sa fin NNNN : la station met les siens.\n";
    }
    reason.pop_back();
    return reason;
}

std::optional<std::u32string> DecodeUtf8(std::string_view bytes, Utf8Error* error)
{
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        std::size_t badAt = 0;
        const std::size_t length = DecodeAt(bytes, i, c, badAt);
        if (length == 0) {
            if (error)
                *error = {badAt + 1, static_cast<unsigned char>(bytes[badAt])};
            return std::nullopt;
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

std::string EncodeUtf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

} // namespace navtex
