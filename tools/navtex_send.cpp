// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-send: the station without a window, for scripts and scheduled
// broadcasts. It checks the text exactly as the window does, then sends one
// emission on the chosen output and succeeds only when it went out whole.
#include "CommandLine.h"
#include "OutputOptions.h"
#include "Emission.h"
#include "Output.h"
#include "OutputLock.h"
#include "Station.h"
#include "StationOutputs.h"
#include "TextCheck.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace {

constexpr const char* PROGRAM = "navtex-send";
constexpr int EXIT_NOT_SENT = 1;
constexpr int EXIT_NOT_HEARD = 4;

constexpr const char* HELP = R"(Usage : navtex-send SORTIE [--id B1B2B3B4] [options audio] TEXTE
        navtex-send SORTIE [--id B1B2B3B4] [options audio] -
        navtex-send --audio list
        navtex-send --monitor list

Émet un message NAVTEX sans fenêtre, pour les scripts et les émissions
programmées. Le texte est vérifié exactement comme dans la fenêtre de la
station, puis une émission part sur la sortie choisie : synchronisation,
flux mode B et caractère de fin.

Sortie (une seule) :
  --port NOM        le port parallèle NOM et le modulateur qui y est branché
                    (navtex-station --port list affiche les ports)
  --wav FICHIER     écrit l'émission dans un fichier son : WAV 16 bits mono,
                    ou FLAC si le nom finit par .flac ; rien en temps réel
  --audio [PÉRIPH]  joue l'émission sur une carte son : la sortie par défaut
                    du système, ou le périphérique PÉRIPH (son nom, ou une
                    partie de son nom)
  --audio list      affiche les périphériques de sortie et s'arrête

Contrôle à l'écoute (--audio, --port) :
)";

constexpr const char* HELP_AUDIO = R"(
Options audio (--wav, --audio) :
)";

constexpr const char* HELP_END = R"(
Autres :
  --phasing S       S secondes de phasage avant le message, de 2,8 (par
                    défaut, comme la fenêtre) à 60 ; les récepteurs en
                    demandent au moins 10 pour se caler
  --id EA12         l'identité du message après ZCZC : la station (B1, une
                    lettre), l'objet (B2, une lettre) et le numéro (B3 B4,
                    deux chiffres) ; YA00 par défaut. 00 : message que les
                    récepteurs impriment à chaque réception
  -                 lit le texte sur l'entrée standard : une seule ligne
  --                termine les options (texte commençant par un tiret)
  --help, -h        affiche cette aide

Pendant une émission en temps réel, la progression s'affiche sur la sortie
d'erreur quand c'est un terminal, et Ctrl-C l'annule comme « Annuler » dans
la fenêtre : fin du caractère en cours, caractère de fin, puis PTT relâché.

Chaque émission est inscrite au journal des émissions de la station
(navtex-journal l'affiche) dès son début, puis complétée à sa fin. Un
journal inutilisable est signalé sur la sortie d'erreur avant l'émission,
qui part quand même, sans être inscrite. Un numéro déjà parti en entier
dans les 72 dernières heures avec un autre texte est signalé de même : les
récepteurs écarteraient ce message comme déjà imprimé.

Codes de retour :
  0  l'émission est partie en entier (et, avec --monitor, a été entendue
     exactement comme émise)
  1  l'émission n'est pas partie en entier (annulée, port, horloge, carte
     son ou fichier en défaut, ligne perturbée) : la raison est sur la
     sortie d'erreur
  2  texte ou options refusés : rien n'est émis
  4  l'émission est partie en entier, mais le contrôle à l'écoute ne l'a
     pas entendue exactement comme émise : caractères différents ou perdus,
     rien entendu, entrée son en défaut ; le détail est sur la sortie
     d'erreur
)";

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int)
{
    g_interrupted = true;
}

void NotRecorded(const std::string& why)
{
    std::cerr << PROGRAM << " : " << why << "\nL'émission ne sera pas inscrite au journal.\n";
}

// The send's entry in the journal, written before anything goes out; a
// journal that cannot take it is said first, and the send goes on.
std::optional<std::int64_t> Record(navtex::station::Station& station, const navtex::Emission& emission,
                                   const navtex::Output& output)
{
    if (station.OpenJournal())
        if (const std::string note = station.TakeOpeningNote(); !note.empty())
            std::cerr << PROGRAM << " : attention, " << note << '\n';
    if (const auto repeated = station.CheckRepeat(emission, output)) {
        const navtex::Identity& id = emission.identity;
        const std::string next = navtex::Identity{id.station, id.subject, repeated->nextFree}.Text();
        if (repeated->inForce)
            std::cerr << PROGRAM << " : attention, " << id.Text() << " est en vigueur dans la diffusion programmée "
                      << "avec un autre texte (« " << *repeated->inForce << " ») : les récepteurs qui ont imprimé "
                      << "l'un écarteront l'autre. Numéro libre suivant : " << next << ".\n";
        else
            std::cerr << PROGRAM << " : attention, " << id.Text() << " est déjà parti en entier le "
                      << navtex::station::FormatTime(repeated->earlier.endedAt) << " UTC avec un autre texte (« "
                      << repeated->earlier.text << " ») : les récepteurs qui l'ont imprimé écarteront ce message. "
                      << "Numéro libre suivant : " << next << ".\n";
    }
    try {
        return station.Begin(emission, output);
    } catch (const navtex::station::JournalError& e) {
        NotRecorded(e.what());
        return std::nullopt;
    }
}

// Most the record waits for a journal another program holds, after the
// send, before it is given up (and said).
constexpr auto RECORD_WAIT = std::chrono::seconds(60);

void Complete(navtex::station::Station& station, std::int64_t entry, const navtex::TransmissionResult& result)
{
    try {
        station.Complete(entry, result);
        return;
    } catch (const navtex::station::JournalError& e) {
        std::cerr << PROGRAM << " : " << e.what() << "\nL'émission est partie ; son inscription au journal attend "
                  << "que le fichier la prenne (Ctrl-C l'abandonne).\n";
    }
    // The send is over: an interrupt now gives the record up.
    g_interrupted = false;
    const auto until = std::chrono::steady_clock::now() + RECORD_WAIT;
    while (!g_interrupted && std::chrono::steady_clock::now() < until) {
        if (station.Flush()) {
            std::cerr << PROGRAM << " : l'émission est maintenant inscrite au journal.\n";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (navtex::station::Station::Written(entry))
        std::cerr << PROGRAM << " : la fin de l'émission n'a pas pu être inscrite au journal (" << station.WriteProblem()
                  << ") : elle y reste marquée interrompue, alors qu'elle s'est terminée ainsi : "
                  << (result.reason.empty() ? std::string("émise en entier") : result.reason) << '\n';
    else
        std::cerr << PROGRAM << " : l'émission n'a pas pu être inscrite au journal (" << station.WriteProblem()
                  << ") : elle n'y figure pas.\n";
    for (const std::string& line : station.UnwrittenLines())
        std::cerr << "  non inscrit : " << line << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    navtex::OutputChoice choice;
    navtex::Identity id;
    navtex::cli::Parser parser(PROGRAM);
    parser.Help().UnknownHint("Pour un texte qui commence par un tiret, mettez -- devant.");
    navtex::cli::OutputOptions(parser, choice, true);
    navtex::cli::IdentityOption(parser, &id);
    parser.Value(
        "--phasing", "une durée en secondes", "10",
        [&choice](const std::string& value) {
            const auto seconds = navtex::cli::ParseNumber(value);
            const double least = navtex::PhasingSeconds(navtex::PHASING_CHARACTERS);
            if (!seconds || *seconds < least - 1e-9 || *seconds > navtex::MOST_PHASING_SECONDS)
                return "phasage « " + navtex::Printable(value) + " » refusé : de 2,8 à 60 secondes.";
            choice.phasingSeconds = *seconds;
            return std::string();
        },
        true);
    const navtex::cli::Parser::Result parsed = parser.Parse(argc, argv);
    if (parsed.help)
        return navtex::cli::Print(PROGRAM, std::string(HELP) + navtex::cli::MONITOR_OPTIONS_HELP + HELP_AUDIO +
                                               navtex::cli::AUDIO_OPTIONS_HELP + HELP_END);
    if (!parsed.refusal.empty())
        return navtex::cli::Refuse(PROGRAM, parsed.refusal + "\nVoir navtex-send --help.");
    if (parsed.arguments.size() > 1)
        return navtex::cli::Refuse(PROGRAM, "un seul texte est attendu ; mettez-le entre guillemets.\n"
                                            "Voir navtex-send --help.");
    const bool haveText = !parsed.arguments.empty();
    const std::string text = haveText ? parsed.arguments[0].text : std::string();
    const bool fromStandardInput = haveText && !parsed.arguments[0].afterDashes && text == "-";
    if (const auto listed = navtex::cli::ListDevicesIfAsked(PROGRAM, choice))
        return *listed;
    if (choice.kind == navtex::OutputChoice::Kind::None)
        return navtex::cli::Refuse(PROGRAM, "aucune sortie choisie : --port NOM, --wav FICHIER ou --audio.\n"
                                            "Voir navtex-send --help.");
    if (const std::string refusal = choice.Check(); !refusal.empty())
        return navtex::cli::Refuse(PROGRAM, refusal);
    if (!haveText)
        return navtex::cli::Refuse(PROGRAM, "aucun texte à émettre.\nVoir navtex-send --help.");
    const navtex::cli::MessageText message = navtex::cli::TakeText(PROGRAM, text, fromStandardInput);
    if (!message.refusal.empty())
        return navtex::cli::Refuse(PROGRAM, message.refusal);

    const navtex::Emission emission = navtex::MakeEmission(id, message.ascii, choice.PhasingCharacters());
    const std::unique_ptr<navtex::Output> output = navtex::MakeOutput(choice);
    navtex::station::Station station(PROGRAM);
    const std::optional<std::int64_t> entry = Record(station, emission, *output);
    const long total = emission.Total();
    navtex::SendControl control;

    // Ctrl-C cancels as "Annuler" does; the handler only raises a flag.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal gone (an ssh session cut) ends the send as Ctrl-C does.
    sigaction(SIGHUP, &action, nullptr);
    std::atomic<bool> done{false};
    const bool showProgress = isatty(STDERR_FILENO) && choice.kind != navtex::OutputChoice::Kind::File;
    std::thread watcher([&] {
        bool cancelled = false;
        long shown = -1;
        while (!done) {
            if (g_interrupted && !cancelled) {
                control.RequestCancel();
                cancelled = true;
                std::fprintf(stderr, "\n%s : annulation, fin du caractère en cours…\n", PROGRAM);
            }
            if (showProgress && !cancelled) {
                const long sent = control.Sent();
                if (sent != shown)
                    std::fprintf(stderr, "\rÉmission : %ld caractères sur %ld", sent, total);
                shown = sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (showProgress && shown >= 0)
            std::fprintf(stderr, "\n");
    });
    std::optional<navtex::station::ProgressTicker> ticker;
    if (entry)
        ticker.emplace([&station, &entry](long sent) { station.Progress(*entry, sent); }, control);
    const navtex::TransmissionResult result = navtex::station::SendHoldingTheOutput(
        *output, emission, control, PROGRAM,
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    done = true;
    watcher.join();
    ticker.reset();
    if (entry)
        Complete(station, *entry, result);
    if (!result.note.empty())
        std::cerr << PROGRAM << " : " << result.note << '\n';
    if (result.offAir) {
        std::cerr << PROGRAM << " : " << result.offAir->Text() << ".\n";
        // What the station's receiver printed, for the operator to judge.
        if (!result.offAir->Conforming() && !result.offAir->heard.empty())
            std::cerr << "Entendu :\n" << navtex::Printable(result.offAir->heard, true) << '\n';
    }
    if (result.outcome != navtex::Outcome::Completed) {
        std::cerr << PROGRAM << " : " << result.reason << '\n';
        return EXIT_NOT_SENT;
    }
    if (result.offAir && !result.offAir->Conforming())
        return EXIT_NOT_HEARD;
    return 0;
}
