// SPDX-License-Identifier: GPL-3.0-or-later
#include "StationSettings.h"

#include "Emission.h"
#include "FrenchNumber.h"

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace navtex::station {

std::optional<char> StationLetter(const Journal& journal, Frequency f)
{
    const auto letter = journal.Setting(ServiceSetting(STATION_LETTER_SETTING, f));
    if (letter && letter->size() == 1 && (*letter)[0] >= 'A' && (*letter)[0] <= 'Z')
        return (*letter)[0];
    return std::nullopt;
}

void SetStationLetter(Journal& journal, char letter, Frequency f)
{
    journal.SetSetting(ServiceSetting(STATION_LETTER_SETTING, f), std::string(1, letter));
}

std::vector<Frequency> StationServices(const Journal& journal)
{
    std::vector<Frequency> services;
    for (Frequency f : FREQUENCIES)
        if (StationLetter(journal, f))
            services.push_back(f);
    if (services.empty())
        services.push_back(Frequency::F518);
    return services;
}

std::optional<SlotTable> StationSlots(const Journal& journal, std::string* why, Frequency f)
{
    const std::string on = f == Frequency::F518 ? std::string() : " --frequency " + std::to_string(FrequencyCode(f));
    if (const auto set = journal.Setting(ServiceSetting(SLOT_TABLE_SETTING, f))) {
        std::string refusal;
        if (auto table = SlotTable::Parse(*set, &refusal))
            return table;
        *why = "la table de créneaux enregistrée est illisible (" + refusal + ") : navtex-broadcast slots --reset" +
               on + " revient à ceux de la lettre";
        return std::nullopt;
    }
    const auto letter = StationLetter(journal, f);
    if (!letter) {
        *why = f == Frequency::F518 ? std::string("la station n'a pas de lettre (B1) : choisissez-la dans la fenêtre "
                                                  "d'émission, ou avec navtex-broadcast station B1")
                                    : "la station n'a pas de lettre (B1) sur " + FrequencyName(f) +
                                          " : choisissez-la avec navtex-broadcast station B1" + on;
        return std::nullopt;
    }
    if (auto table = SlotTable::ForStation(*letter))
        return table;
    *why = std::string("la lettre ") + *letter +
           " n'a pas de créneaux publiés (A à X) : donnez-les avec navtex-broadcast slots --set HH:MM,…" + on;
    return std::nullopt;
}

double StationPhasingSeconds(const Journal& journal, Frequency f)
{
    if (const auto set = journal.Setting(ServiceSetting(PHASING_SETTING, f))) {
        char* end = nullptr;
        const double seconds = std::strtod(set->c_str(), &end);
        if (end && *end == '\0' && seconds >= BROADCAST_PHASING_SECONDS && seconds <= MOST_PHASING_SECONDS)
            return seconds;
    }
    return BROADCAST_PHASING_SECONDS;
}

int StationPhasing(const Journal& journal, Frequency f)
{
    return PhasingCharacters(StationPhasingSeconds(journal, f));
}

void SetStationPhasing(Journal& journal, double seconds, Frequency f)
{
    if (!(seconds >= BROADCAST_PHASING_SECONDS && seconds <= MOST_PHASING_SECONDS))
        throw std::invalid_argument("phasage de " + FrenchNumber(seconds) + " s refusé : de " +
                                    FrenchNumber(BROADCAST_PHASING_SECONDS) + " à " +
                                    FrenchNumber(MOST_PHASING_SECONDS) +
                                    " s ; les récepteurs en demandent au moins 10 pour se caler.");
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    journal.SetSetting(ServiceSetting(PHASING_SETTING, f), text);
}

std::vector<std::string> StationOutputWords(const Journal& journal, Frequency f)
{
    std::vector<std::string> words;
    const auto kept = journal.Setting(ServiceSetting(OUTPUT_SETTING, f));
    if (!kept)
        return words;
    // One word a line: a device's name may hold spaces.
    std::size_t from = 0;
    while (from <= kept->size()) {
        const std::size_t end = std::min(kept->find('\n', from), kept->size());
        if (end > from)
            words.push_back(kept->substr(from, end - from));
        from = end + 1;
    }
    return words;
}

void SetStationOutputWords(Journal& journal, Frequency f, const std::vector<std::string>& words)
{
    if (words.empty()) {
        journal.ClearSetting(ServiceSetting(OUTPUT_SETTING, f));
        return;
    }
    std::string kept;
    for (const std::string& w : words)
        kept += (kept.empty() ? "" : "\n") + w;
    journal.SetSetting(ServiceSetting(OUTPUT_SETTING, f), kept);
}

namespace {

// The transmitter the words name: the port, or the sound device (« défaut »
// for the system's); empty for files and for none.
std::string Transmitter(const std::vector<std::string>& words)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        // One device however it is written: /dev/parport0 is parport0, the
        // default sound device is « default » or no name.
        const auto trimmed = [](std::string w) {
            w.erase(0, w.find_first_not_of(" \t"));
            w.erase(w.find_last_not_of(" \t") + 1);
            return w;
        };
        if (words[i] == "--port" && i + 1 < words.size()) {
            std::string port = trimmed(words[i + 1]);
            if (port.starts_with("/")) {
                port = std::filesystem::path(port).lexically_normal().string();
                while (port.size() > 1 && port.back() == '/')
                    port.pop_back();
                if (port.starts_with("/dev/"))
                    port.erase(0, 5);
            }
            return "port " + port;
        }
        if (words[i] == "--audio") {
            std::string device = i + 1 < words.size() && !words[i + 1].starts_with("-") ? trimmed(words[i + 1]) : "";
            std::string lower = device;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return "carte son " + (device.empty() || lower == "default" ? std::string("par défaut") : device);
        }
    }
    return {};
}

} // namespace

bool SlotsMeet(const SlotTable& a, const SlotTable& b)
{
    for (int x : a.Starts())
        for (int y : b.Starts()) {
            const int apart = std::abs(x - y) % (24 * 60);
            if (std::min(apart, 24 * 60 - apart) < static_cast<int>(SLOT_SECONDS / MINUTE))
                return true;
        }
    return false;
}

std::string SharedTransmitterRefusal(const std::vector<std::pair<Frequency, std::string>>& transmitters,
                                     const std::vector<std::pair<Frequency, SlotTable>>& tables)
{
    const auto tableOf = [&](Frequency f) -> const SlotTable* {
        for (const auto& [g, t] : tables)
            if (g == f)
                return &t;
        return nullptr;
    };
    for (std::size_t i = 0; i < transmitters.size(); ++i)
        for (std::size_t j = i + 1; j < transmitters.size(); ++j) {
            const auto& [f, a] = transmitters[i];
            const auto& [g, b] = transmitters[j];
            if (a.empty() || a != b)
                continue;
            const SlotTable* ta = tableOf(f);
            const SlotTable* tb = tableOf(g);
            if (ta && tb && SlotsMeet(*ta, *tb))
                return FrequencyName(f) + " et " + FrequencyName(g) + " partagent l'émetteur « " + a +
                       " » mais leurs créneaux se chevauchent (" + ta->Text() + " et " + tb->Text() +
                       " UTC) : un émetteur n'émet qu'un service à la fois. Donnez à chacun son émetteur, ou des "
                       "créneaux qui ne se touchent pas.";
        }
    return {};
}

std::string SharedTransmitterRefusal(const Journal& journal, std::optional<std::pair<Frequency, SlotTable>> table,
                                     std::optional<std::pair<Frequency, std::string>> transmitter)
{
    std::vector<std::pair<Frequency, std::string>> transmitters;
    std::vector<std::pair<Frequency, SlotTable>> tables;
    for (Frequency f : FREQUENCIES) {
        if (transmitter && transmitter->first == f)
            transmitters.emplace_back(f, transmitter->second);
        else
            transmitters.emplace_back(f, Transmitter(StationOutputWords(journal, f)));
        std::string why;
        if (table && table->first == f)
            tables.emplace_back(f, table->second);
        else if (StationLetter(journal, f) || journal.Setting(ServiceSetting(SLOT_TABLE_SETTING, f)))
            if (auto t = StationSlots(journal, &why, f))
                tables.emplace_back(f, *t);
    }
    return SharedTransmitterRefusal(transmitters, tables);
}

std::string TransmitterOf(const std::vector<std::string>& words)
{
    return Transmitter(words);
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
