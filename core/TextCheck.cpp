#include "TextCheck.h"

#include "NavtexCodes.h"

#include <cstdio>

namespace navtex {

namespace {

// Beyond this many, the refusal names the rest by their number only: the
// operator needs the first few to see what is wrong, not a page per paste.
constexpr std::size_t MAX_LISTED = 20;

std::string CodePointName(char32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

std::string DescribeRefused(const RefusedCharacter& r)
{
    std::string line = "Position " + std::to_string(r.position) + " : ";
    const char32_t c = r.character;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        line += "caractère de contrôle (" + CodePointName(c) + "), à retirer.";
    } else if (auto plain = UnaccentedReplacement(c); !plain.empty()) {
        line += "« " + EncodeUtf8(c) + " » est une lettre accentuée, tapez " +
                std::string(plain) + " à la place.";
    } else if (c > 0xFF) {
        line += "« " + EncodeUtf8(c) + " » (" + CodePointName(c) +
                ") n'existe pas en NAVTEX, à retirer.";
    } else {
        line += "« " + EncodeUtf8(c) + " » n'existe pas en NAVTEX, à retirer.";
    }
    return line;
}

} // namespace

bool HasNavtexCode(char32_t c)
{
    return (c >= 0x20 && c <= 0x3F) || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

std::string_view UnaccentedReplacement(char32_t c)
{
    // Latin-1 letters 0xC0 to 0xFF; the small ones mirror the capitals 0x20 below.
    static constexpr std::string_view capitals[32] = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O", "O", "O", "O", "O", "",  "O", "U", "U", "U", "U", "Y", "TH", "SS"};
    if (c >= 0xC0 && c <= 0xDF)
        return capitals[c - 0xC0];
    if (c == 0xFF)
        return "Y";
    if (c >= 0xE0 && c <= 0xFE)
        return capitals[c - 0xE0]; // ÷ (0xF7) is no letter, like ×
    return {};
}

TextCheck CheckText(std::u32string_view text)
{
    TextCheck check;
    check.length = text.size();
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!HasNavtexCode(text[i]))
            check.refused.push_back({i + 1, text[i]});
    if (check.Accepted()) {
        check.ascii.reserve(text.size());
        for (char32_t c : text)
            check.ascii.push_back(static_cast<char>(c));
    }
    return check;
}

bool TextCheck::Accepted() const
{
    return refused.empty() && length <= MAX_TEXT_LENGTH;
}

std::string TextCheck::FrenchReason() const
{
    if (Accepted())
        return {};
    std::string reason = "Le message ne peut pas être généré.\n";
    if (length > MAX_TEXT_LENGTH)
        reason += "Il compte " + std::to_string(length) + " caractères, pour " +
                  std::to_string(MAX_TEXT_LENGTH) + " au maximum.\n";
    for (std::size_t i = 0; i < refused.size() && i < MAX_LISTED; ++i)
        reason += DescribeRefused(refused[i]) + "\n";
    if (refused.size() > MAX_LISTED)
        reason += "… et " + std::to_string(refused.size() - MAX_LISTED) +
                  " autres caractères sans code NAVTEX.\n";
    if (!refused.empty())
        reason += "Seuls les lettres non accentuées, les chiffres, l'espace et la "
                  "ponctuation peuvent être transmis.\n";
    reason.pop_back();
    return reason;
}

std::optional<std::u32string> DecodeUtf8(std::string_view bytes, Utf8Error* error)
{
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto fail = [&](std::size_t at) -> std::optional<std::u32string> {
        if (error)
            *error = {at + 1, static_cast<unsigned char>(bytes[at])};
        return std::nullopt;
    };
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t extra;
        char32_t c;
        char32_t minimum;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            return fail(i);
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if (i + k >= bytes.size())
                return fail(i);
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return fail(i + k);
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return fail(i);
        out.push_back(c);
        i += extra + 1;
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
