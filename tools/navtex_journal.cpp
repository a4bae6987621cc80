// navtex-journal: the journal of the station's emissions, as the window's
// "Journal des émissions" shows it, printed or exported as CSV.
#include "CommandLine.h"
#include "Journal.h"
#include "TextCheck.h"

#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr const char* PROGRAM = "navtex-journal";
constexpr int EXIT_JOURNAL_FAILED = 1;

constexpr const char* HELP = R"(Usage : navtex-journal [--csv]

Affiche le journal des émissions de la station, la plus récente d'abord :
chaque émission de la fenêtre et de navtex-send, sur toute sortie, avec son
heure de début (UTC), son identité (B1 B2 B3 B4), son texte, sa sortie, son
résultat et les caractères émis sur le total. Une émission dont le
programme s'est arrêté avant la fin (arrêt brutal, coupure de courant) est
marquée « interrompue ».

  --csv       exporte le journal en CSV sur la sortie standard : UTF-8,
              séparé par des virgules, une ligne d'en-tête
  --help, -h  affiche cette aide

Le journal est le fichier $XDG_DATA_HOME/navtex-station/journal.sqlite
(~/.local/share/navtex-station/journal.sqlite si XDG_DATA_HOME n'est pas
défini).

Codes de retour :
  0  journal affiché
  1  journal illisible, ou écriture impossible sur la sortie standard : la
     raison est sur la sortie d'erreur
  2  options refusées
)";

std::string Printed(const std::vector<navtex::station::JournalEntry>& entries)
{
    if (entries.empty())
        return "Le journal des émissions est vide.\n";
    std::string out;
    for (const auto& e : entries) {
        out += navtex::station::FormatTime(e.startedAt) + " UTC  " + e.identity.Text() + "  " + e.OutcomeText() +
               ", " + std::to_string(e.charactersSent) + " caractères sur " + std::to_string(e.total) + '\n';
        // The text as typed, but a journal written by hand must not reach the terminal raw.
        out += "  texte : " + navtex::Printable(e.text) + '\n';
        out += "  sortie : " + navtex::Printable(e.output) + " (" + navtex::Printable(e.program) + ")\n";
        if (!e.reason.empty())
            out += "  raison : " + navtex::Printable(e.reason) + '\n';
    }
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
    try {
        const navtex::station::Journal journal(navtex::station::Journal::DefaultPath());
        entries = journal.Entries();
    } catch (const navtex::station::JournalError& e) {
        std::cerr << PROGRAM << " : " << e.what() << '\n';
        return EXIT_JOURNAL_FAILED;
    }
    return navtex::cli::Print(PROGRAM, csv ? navtex::station::Csv(entries) : Printed(entries));
}
