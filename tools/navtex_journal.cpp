// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-journal: the journal of the station's emissions, as the window's
// "Journal des émissions" shows it, printed or exported as CSV.
#include "CommandLine.h"
#include "Journal.h"
#include "TextCheck.h"

#include <algorithm>
#include <filesystem>
#include <clocale>
#include <iostream>

#include <langinfo.h>
#include <string>
#include <string_view>

namespace {

constexpr const char* PROGRAM = "navtex-journal";
constexpr int EXIT_JOURNAL_FAILED = 1;

constexpr const char* HELP = R"(Usage : navtex-journal [--csv]

Affiche le journal des émissions de la station, la plus récente d'abord :
chaque émission de la fenêtre et de navtex-send, sur toute sortie, avec son
heure de début (UTC), son identité (B1 B2 B3 B4), son texte tel que les
navires l'ont imprimé (et tel qu'il a été tapé quand il diffère), sa sortie
(un fichier ou la ligne simulée n'atteint aucun navire), son résultat, les
caractères émis sur le total et, s'il a eu lieu, le contrôle à l'écoute. Une émission dont le
programme s'est arrêté avant la fin (arrêt brutal, coupure de courant) est
marquée « interrompue ».

  --csv       exporte le journal en CSV sur la sortie standard : UTF-8,
              séparé par des virgules, une ligne d'en-tête (l'export de la
              fenêtre suit l'usage des tableurs français : points-virgules
              et marque d'ordre des octets)
  --help, -h  affiche cette aide

Le journal est le fichier $XDG_DATA_HOME/navtex-station/journal.sqlite
(~/.local/share/navtex-station/journal.sqlite si XDG_DATA_HOME n'est pas
défini).

Le journal est seulement lu : il suffit de pouvoir lire le fichier.

Codes de retour :
  0  journal affiché
  1  journal illisible ou endommagé (ce qui peut encore être lu est affiché),
     ou écriture impossible sur la sortie standard : la raison est sur la
     sortie d'erreur
  2  options refusées
)";

// A field of several lines, each line after the first indented under the
// label; a journal written by hand must not reach the terminal raw.
// French figures hold a narrow no-break space (« 1 000 Hz »): shown as it
// is where the terminal's encoding has it, as a plain space where not,
// never by its code.
std::string WithFrenchSpaces(std::string text)
{
    static const bool utf8 = [] {
        std::setlocale(LC_CTYPE, "");
        return std::string(nl_langinfo(CODESET)) == "UTF-8";
    }();
    static const std::string CODE = "[U+202F]";
    for (std::size_t at = text.find(CODE); at != std::string::npos; at = text.find(CODE, at))
        text.replace(at, CODE.size(), utf8 ? "\u202F" : " ");
    return text;
}

std::string Field(const std::string& label, const std::string& value)
{
    std::string out = "  " + label + " : ";
    for (char c : WithFrenchSpaces(navtex::Printable(value, true))) {
        out += c;
        if (c == '\n')
            out += std::string(label.size() + 5, ' ');
    }
    return out + '\n';
}

std::string Printed(const std::vector<navtex::station::JournalEntry>& entries)
{
    if (entries.empty())
        return "Le journal des émissions est vide.\n";
    std::string out;
    // A station of several services says each send's frequency.
    const bool several = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.frequency != 518; });
    for (const auto& e : entries) {
        out += navtex::station::FormatTime(e.startedAt) + " UTC  " + e.identity.Text() + "  " + e.OutcomeText() +
               ", " + std::to_string(e.charactersSent) + " caractères sur " + std::to_string(e.total) + '\n';
        out += Field("texte", e.text);
        if (!e.typed.empty())
            out += Field("tapé", e.typed);
        out += Field("sortie", e.output + " (" + e.program + ")" +
                                   (several ? (e.frequency == 4209 ? std::string(", 4209,5 kHz")
                                                                   : ", " + std::to_string(e.frequency) + " kHz")
                                            : std::string()) +
                                   (e.onAir ? "" : ", hors antenne : aucun navire ne l'a reçue"));
        if (!e.reason.empty())
            out += Field("raison", e.reason);
        if (!e.offAir.empty())
            out += Field("écoute", e.offAir);
    }
    return out;
}

// Whether `path` is missing where a journal could be made: its first
// folder that exists is a folder indeed.
bool CouldBeCreated(const std::filesystem::path& path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return false;
    for (std::filesystem::path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
        if (std::filesystem::exists(up, ec))
            return std::filesystem::is_directory(up, ec);
        if (up == up.parent_path())
            break;
    }
    return false;
}

// What the broadcaster noted that was not a send.
std::string Notes(const std::vector<navtex::station::JournalEvent>& events)
{
    if (events.empty())
        return {};
    std::string out = "\nNotes du diffuseur :\n";
    for (const auto& e : events)
        out += navtex::station::FormatTime(e.at) + " UTC  " + e.kind + "\n" + Field("détail", e.detail);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bool csv = false;
    navtex::cli::Parser parser(PROGRAM);
    parser.Help().Flag("--csv", [&csv] { csv = true; });
    const navtex::cli::Parser::Result parsed = parser.Parse(argc, argv);
    if (parsed.help)
        return navtex::cli::Print(PROGRAM, HELP);
    if (parsed.refusal.empty() && !parsed.arguments.empty())
        return navtex::cli::Refuse(PROGRAM, "argument inattendu « " + navtex::Printable(parsed.arguments[0].text) +
                                                " » : navtex-journal ne prend que des options.\n"
                                                "Voir navtex-journal --help.");
    if (!parsed.refusal.empty())
        return navtex::cli::Refuse(PROGRAM, parsed.refusal + "\nVoir navtex-journal --help.");
    std::vector<navtex::station::JournalEntry> entries;
    std::vector<navtex::station::JournalEvent> events;
    std::string damaged;
    const std::string path = navtex::station::Journal::DefaultPath();
    try {
        // Only read: no right to write the file is needed to show it.
        const navtex::station::Journal journal(path, {}, navtex::station::JournalAccess::ReadOnly);
        entries = journal.Entries(&damaged);
        if (damaged.empty() && journal.Damaged())
            damaged = journal.OpeningNote();
        std::string notesDamaged;
        events = journal.Events(&notesDamaged);
        if (!notesDamaged.empty())
            damaged += (damaged.empty() ? "" : "\n") + notesDamaged;
    } catch (const navtex::station::JournalError& e) {
        // No file yet where one could be: no send was ever recorded.
        if (CouldBeCreated(path))
            return navtex::cli::Print(PROGRAM, csv ? navtex::station::Csv({}) : "Le journal des émissions est vide.\n");
        std::cerr << PROGRAM << " : " << e.what() << '\n';
        return EXIT_JOURNAL_FAILED;
    }
    const int printed =
        navtex::cli::Print(PROGRAM, csv ? navtex::station::Csv(entries) : Printed(entries) + Notes(events));
    if (!damaged.empty()) {
        // What could be read was shown; the damage is said, and the status tells a script.
        std::cerr << PROGRAM << " : " << damaged << '\n';
        return EXIT_JOURNAL_FAILED;
    }
    return printed;
}
