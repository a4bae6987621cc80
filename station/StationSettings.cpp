// SPDX-License-Identifier: GPL-3.0-or-later
#include "StationSettings.h"

#include "Emission.h"
#include "FrenchNumber.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace navtex::station {

std::optional<char> StationLetter(const Journal& journal)
{
    const auto letter = journal.Setting(STATION_LETTER_SETTING);
    if (letter && letter->size() == 1 && (*letter)[0] >= 'A' && (*letter)[0] <= 'Z')
        return (*letter)[0];
    return std::nullopt;
}

std::optional<SlotTable> StationSlots(const Journal& journal, std::string* why)
{
    if (const auto set = journal.Setting(SLOT_TABLE_SETTING)) {
        std::string refusal;
        if (auto table = SlotTable::Parse(*set, &refusal))
            return table;
        *why = "la table de créneaux enregistrée est illisible (" + refusal + ") : navtex-broadcast slots --reset "
               "revient à ceux de la lettre";
        return std::nullopt;
    }
    const auto letter = StationLetter(journal);
    if (!letter) {
        *why = "la station n'a pas de lettre (B1) : choisissez-la dans la fenêtre d'émission, ou avec "
               "navtex-broadcast station B1";
        return std::nullopt;
    }
    if (auto table = SlotTable::ForStation(*letter))
        return table;
    *why = std::string("la lettre ") + *letter +
           " n'a pas de créneaux publiés (A à X) : donnez-les avec navtex-broadcast slots --set HH:MM,…";
    return std::nullopt;
}

double StationPhasingSeconds(const Journal& journal)
{
    if (const auto set = journal.Setting(PHASING_SETTING)) {
        char* end = nullptr;
        const double seconds = std::strtod(set->c_str(), &end);
        if (end && *end == '\0' && seconds >= BROADCAST_PHASING_SECONDS && seconds <= MOST_PHASING_SECONDS)
            return seconds;
    }
    return BROADCAST_PHASING_SECONDS;
}

int StationPhasing(const Journal& journal)
{
    return PhasingCharacters(StationPhasingSeconds(journal));
}

void SetStationPhasing(Journal& journal, double seconds)
{
    if (!(seconds >= BROADCAST_PHASING_SECONDS && seconds <= MOST_PHASING_SECONDS))
        throw std::invalid_argument("phasage de " + FrenchNumber(seconds) + " s refusé : de " +
                                    FrenchNumber(BROADCAST_PHASING_SECONDS) + " à " +
                                    FrenchNumber(MOST_PHASING_SECONDS) +
                                    " s ; les récepteurs en demandent au moins 10 pour se caler.");
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    journal.SetSetting(PHASING_SETTING, text);
}

std::string AllowedSubjects(const Journal& journal)
{
    std::string letters;
    for (const Subject& s : SUBJECTS)
        letters += s.letter;
    if (const auto tests = journal.Setting(TEST_SUBJECTS_SETTING))
        for (char c : *tests)
            if (c >= 'A' && c <= 'Z' && letters.find(c) == std::string::npos)
                letters += c;
    std::sort(letters.begin(), letters.end());
    return letters;
}

std::string SubjectRefusal(const Journal& journal, char subject)
{
    const std::string allowed = AllowedSubjects(journal);
    if (allowed.find(subject) != std::string::npos)
        return {};
    std::string listed;
    for (char c : allowed)
        listed += (listed.empty() ? "" : " ") + std::string(1, c);
    return std::string("objet ") + subject + " refusé : le Manuel NAVTEX le marque « non utilisé », et les "
           "récepteurs ne l'attendent pas. Objets en usage : " +
           listed + ". Une station à qui l'on a donné un objet pour ses essais l'autorise avec navtex-broadcast "
           "subjects --allow " + std::string(1, subject) + ".";
}

void SetTestSubjects(Journal& journal, const std::string& letters)
{
    if (letters.empty())
        journal.ClearSetting(TEST_SUBJECTS_SETTING);
    else
        journal.SetSetting(TEST_SUBJECTS_SETTING, letters);
}

} // namespace navtex::station
