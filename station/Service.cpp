// SPDX-License-Identifier: GPL-3.0-or-later
#include "Service.h"

#include "TextCheck.h"

#include <cctype>

namespace navtex::station {

int FrequencyCode(Frequency f)
{
    switch (f) {
    case Frequency::F518:
        return 518;
    case Frequency::F490:
        return 490;
    case Frequency::F4209:
        return 4209;
    }
    return 518;
}

std::optional<Frequency> FrequencyFromCode(int code)
{
    for (Frequency f : FREQUENCIES)
        if (FrequencyCode(f) == code)
            return f;
    return std::nullopt;
}

std::string FrequencyName(Frequency f)
{
    return f == Frequency::F4209 ? "4209,5 kHz" : std::to_string(FrequencyCode(f)) + " kHz";
}

bool InEnglish(Frequency f)
{
    return f == Frequency::F518;
}

std::string FrequencyLanguage(Frequency f)
{
    return InEnglish(f) ? "anglais" : "français";
}

std::optional<Frequency> ParseFrequency(std::string_view text)
{
    std::string t;
    for (char c : text)
        if (c != ' ')
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.size() > 3 && t.ends_with("khz"))
        t.resize(t.size() - 3);
    if (t == "518")
        return Frequency::F518;
    if (t == "490")
        return Frequency::F490;
    if (t == "4209" || t == "4209.5" || t == "4209,5")
        return Frequency::F4209;
    return std::nullopt;
}

std::string FrequencyRefusal(std::string_view text)
{
    return "fréquence « " + Printable(text) +
           " » refusée : 518 (service international, en anglais), 490 ou 4209,5 (services nationaux, en français).";
}

std::string ServiceSetting(const char* key, Frequency f)
{
    if (f == Frequency::F518)
        return key;
    return std::string(key) + "@" + std::to_string(FrequencyCode(f));
}

} // namespace navtex::station
