// SPDX-License-Identifier: GPL-3.0-or-later
#include "Identity.h"

#include "TextCheck.h"

namespace navtex {

namespace {

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Capital(char c)
{
    return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string Identity::Text() const
{
    return {station, subject, static_cast<char>('0' + serial / 10), static_cast<char>('0' + serial % 10)};
}

std::optional<Identity> ParseIdentity(std::string_view text)
{
    if (text.size() != 4 || !IsLetter(text[0]) || !IsLetter(text[1]) || !IsDigit(text[2]) || !IsDigit(text[3]))
        return std::nullopt;
    return Identity{Capital(text[0]), Capital(text[1]), (text[2] - '0') * 10 + (text[3] - '0')};
}

std::string IdentityRefusal(std::string_view text)
{
    return "identité « " + Printable(text) +
           " » refusée : il faut deux lettres et deux chiffres, la station (B1), l'objet (B2) et le numéro "
           "(B3 B4), par exemple --id EA12.";
}

} // namespace navtex
