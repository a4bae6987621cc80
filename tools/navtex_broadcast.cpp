// navtex-broadcast: the station's time slots, the messages in force, and
// the broadcaster that sends them at every slot, unattended, as a systemd
// service or for a simulated day written to sound files.
#include "Broadcaster.h"
#include "CommandLine.h"
#include "Emission.h"
#include "FileOutput.h"
#include "FrenchNumber.h"
#include "FrequencyWatch.h"
#include "Journal.h"
#include "MessageStore.h"
#include "OutputOptions.h"
#include "Schedule.h"
#include "StationOutputs.h"
#include "TextCheck.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace navtex;
using namespace navtex::station;

constexpr const char* PROGRAM = "navtex-broadcast";
constexpr int EXIT_FAILED = 1;

constexpr const char* HELP = R"(Usage : navtex-broadcast station [B1]
        navtex-broadcast slots [B1] [--set HH:MM,HH:MM,… | --reset]
        navtex-broadcast add [--priority vital|important|routine]
                             [--subject B2] [--number NN] [--at DATE]
                             [--until DATE] TEXTE|-
        navtex-broadcast list
        navtex-broadcast cancel B1B2B3B4 [--at DATE]
        navtex-broadcast run SORTIE [--monitor [ENTRÉE]] [options audio]
        navtex-broadcast run --wav-dir DOSSIER --from DATE --until DATE

La diffusion programmée d'une station côtière NAVTEX : ses créneaux, les
messages en vigueur, et le diffuseur qui les émet à chacun de ses créneaux,
sans opérateur, jusqu'à ce qu'ils soient annulés ou expirés.

  station [B1]   affiche la lettre de la station (B1), ou la choisit : la
                 même que dans la fenêtre de la station
  slots [B1]     les créneaux de la journée, un par ligne, HH:MM-HH:MM UTC :
                 ceux de la station, ou ceux de la lettre B1 ; la lettre
                 fixe les créneaux (10 minutes toutes les 4 heures, A à
                 00:00, B à 00:10 … X à 03:50) ; --set en donne d'autres
                 (services nationaux), --reset revient à ceux de la lettre
  add TEXTE      met un message en vigueur et affiche son identité ; le
                 texte peut compter plusieurs lignes (- : l'entrée
                 standard), tant qu'il tient avec son phasage dans un
                 créneau de 10 minutes
    --priority   vital : émis tout de suite, numéroté 00 sauf --number ;
                 important : émis tout de suite si l'émetteur est libre,
                 sinon au prochain créneau ; routine (par défaut) : au
                 prochain créneau. Tous repartent à chaque créneau tant
                 qu'ils sont en vigueur
    --subject B2 l'objet, A par défaut (A avertissements de navigation…)
    --number NN  le numéro ; sans lui, le prochain libre (ni en vigueur, ni
                 émis dans les 72 dernières heures ; quand les 99 de
                 l'objet A sont pris, l'objet L prend la suite)
    --at DATE    en vigueur à partir de DATE (par défaut maintenant)
    --until DATE fin de validité
  list           les messages en vigueur, avec leur prochaine émission et
                 la dernière (résultat et contrôle à l'écoute)
  cancel ID      arrête les émissions du message B1B2B3B4
  run SORTIE     diffuse jusqu'à l'arrêt (Ctrl-C ou SIGTERM, qui termine
                 proprement l'émission en cours). SORTIE : --audio [PÉRIPH],
                 --port NOM, ou --wav-dir DOSSIER (un fichier par émission)
    --monitor    écoute une entrée son : contrôle à l'écoute de chaque
                 émission, et avant un message VITAL ou IMPORTANT, attend
                 qu'un autre signal NAVTEX ait quitté la fréquence
    --from, --until
                 avec --wav-dir : une journée simulée, jouée sans attendre,
                 chaque émission écrite dans
                 DOSSIER/AAAAMMJJTHHMMSSZ-B1B2B3B4.wav, à l'heure simulée

Les dates sont en UTC : 2026-12-16T10:17Z (les secondes sont permises).
Le fichier de la station est $NAVTEX_STATION_FILE s'il est donné, sinon
$XDG_DATA_HOME/navtex-station/journal.sqlite.

Codes de retour :
  0  fait
  1  le fichier de la station ou la sortie est inutilisable
  2  sous-commande, option ou texte refusés : la raison est sur la sortie
     d'erreur
)";

int Refuse(const std::string& reason)
{
    return cli::Refuse(PROGRAM, reason + "\nVoir navtex-broadcast --help.");
}

int Fail(const std::string& reason)
{
    std::cerr << PROGRAM << " : " << reason << '\n';
    return EXIT_FAILED;
}

int Say(const std::string& text)
{
    return cli::Print(PROGRAM, text);
}

std::optional<char> Letter(const Journal& journal)
{
    const auto letter = journal.Setting(STATION_LETTER_SETTING);
    if (letter && letter->size() == 1 && (*letter)[0] >= 'A' && (*letter)[0] <= 'Z')
        return (*letter)[0];
    return std::nullopt;
}

// The station's table: its own when set, else its letter's.
std::optional<SlotTable> Table(const Journal& journal, std::string* why)
{
    if (const auto set = journal.Setting(SLOT_TABLE_SETTING)) {
        std::string refusal;
        if (auto table = SlotTable::Parse(*set, &refusal))
            return table;
        *why = "la table de créneaux enregistrée est illisible (" + refusal + ") : navtex-broadcast slots --reset";
        return std::nullopt;
    }
    const auto letter = Letter(journal);
    if (!letter) {
        *why = "la station n'a pas de lettre (B1) : choisissez-la avec navtex-broadcast station B1";
        return std::nullopt;
    }
    if (auto table = SlotTable::ForStation(*letter))
        return table;
    *why = std::string("la lettre ") + *letter +
           " n'a pas de créneaux publiés (A à X) : donnez-les avec navtex-broadcast slots --set HH:MM,…";
    return std::nullopt;
}

// A date option: "2026-12-16T10:17Z".
cli::Parser::Take DateInto(std::optional<std::int64_t>& into, const char* option)
{
    return [&into, option](const std::string& value) {
        into = ParseUtc(value);
        if (!into)
            return "date « " + Printable(value) + " » illisible pour " + option +
                   " : donnez-la en UTC, par exemple 2026-12-16T10:17Z.";
        return std::string();
    };
}

// ---- station, slots ------------------------------------------------------

int StationCommand(int argc, char** argv, Journal& journal)
{
    cli::Parser parser(PROGRAM);
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.size() > 1)
        return Refuse("une seule lettre de station est attendue.");
    if (parsed.arguments.empty()) {
        const auto letter = Letter(journal);
        if (!letter)
            return Say("Aucune lettre de station (B1) n'est choisie : navtex-broadcast station B1 la choisit.\n");
        return Say(std::string("Station ") + *letter + ".\n");
    }
    const std::string& value = parsed.arguments[0].text;
    if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return Refuse("lettre de station « " + Printable(value) + " » refusée : une lettre de A à Z (B1).");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    journal.SetSetting(STATION_LETTER_SETTING, std::string(1, letter));
    std::string said = std::string("Station ") + letter + " choisie.\n";
    if (!SlotTable::ForStation(letter) && !journal.Setting(SLOT_TABLE_SETTING))
        said += std::string("La lettre ") + letter +
                " n'a pas de créneaux publiés : donnez-les avec navtex-broadcast slots --set HH:MM,….\n";
    return Say(said);
}

int SlotsCommand(int argc, char** argv, Journal& journal)
{
    std::optional<std::string> set;
    bool reset = false;
    cli::Parser parser(PROGRAM);
    parser.Value("--set", "des heures de début", "00:10,04:10,08:10,12:10,16:10,20:10", [&](const std::string& v) {
        set = v;
        return std::string();
    });
    parser.Flag("--reset", [&] { reset = true; });
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.size() > 1)
        return Refuse("une seule lettre de station est attendue.");
    if ((set || reset) && !parsed.arguments.empty())
        return Refuse("--set et --reset changent les créneaux de la station, sans lettre.");
    if (set && reset)
        return Refuse("--set ou --reset, pas les deux.");
    if (set) {
        std::string refusal;
        const auto table = SlotTable::Parse(*set, &refusal);
        if (!table)
            return Refuse(refusal);
        journal.SetSetting(SLOT_TABLE_SETTING, table->Text());
        return Say("Créneaux de la station :\n" + table->Lines());
    }
    if (reset)
        journal.ClearSetting(SLOT_TABLE_SETTING);
    if (!parsed.arguments.empty()) {
        const std::string& value = parsed.arguments[0].text;
        const auto table = value.size() == 1 ? SlotTable::ForStation(static_cast<char>(std::toupper(
                                                   static_cast<unsigned char>(value[0]))))
                                             : std::nullopt;
        if (!table)
            return Refuse("lettre « " + Printable(value) + " » refusée : les créneaux publiés vont de A à X.");
        return Say(table->Lines());
    }
    std::string why;
    const auto table = Table(journal, &why);
    if (!table)
        return Refuse(why + ".");
    return Say(table->Lines());
}

// ---- add, list, cancel ---------------------------------------------------

// The message's text: the argument, or standard input for "-", several
// lines allowed, read no further than a slot could hold.
std::optional<std::string> ReadText(const cli::Argument& argument, std::string* refusal)
{
    std::string raw = argument.text;
    if (!argument.afterDashes && raw == "-") {
        raw.clear();
        constexpr std::size_t MOST = 64 * 1024;
        char buffer[4096];
        while (raw.size() <= MOST) {
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
            if (n == 0)
                break;
            raw.append(buffer, n);
        }
        if (raw.size() > MOST) {
            *refusal = "le texte lu dépasse ce que tient un créneau de 10 minutes.";
            return std::nullopt;
        }
        // The last line's break is not a line of its own.
        while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r'))
            raw.pop_back();
    }
    Utf8Error bad{};
    const auto decoded = DecodeUtf8(raw, &bad);
    if (!decoded) {
        *refusal = "le texte n'est pas de l'UTF-8 valide (octet " + std::to_string(bad.byte) + " à la position " +
                   std::to_string(bad.offset) + ").";
        return std::nullopt;
    }
    if (decoded->empty()) {
        *refusal = "aucun texte : un message en vigueur a un texte.";
        return std::nullopt;
    }
    const TextCheck check = CheckText(*decoded, TextRules{true, SIZE_MAX});
    if (!check.Accepted()) {
        *refusal = check.FrenchReason();
        return std::nullopt;
    }
    return check.ascii;
}

std::string When(std::optional<std::int64_t> t)
{
    return t ? FormatTime(*t).substr(0, 16) + " UTC" : std::string("aucune");
}

int AddCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    Priority priority = Priority::Routine;
    char subject = 'A';
    std::optional<int> number;
    std::optional<std::int64_t> at;
    std::optional<std::int64_t> until;
    cli::Parser parser(PROGRAM);
    parser.UnknownHint("Pour un texte qui commence par un tiret, mettez -- devant.");
    parser.Value("--priority", "une priorité", "vital", [&](const std::string& v) {
        const auto p = ParsePriority(v);
        if (!p)
            return "priorité « " + Printable(v) + " » refusée : vital, important ou routine.";
        priority = *p;
        return std::string();
    });
    parser.Value("--subject", "un objet", "A", [&](const std::string& v) {
        if (v.size() != 1 || !std::isalpha(static_cast<unsigned char>(v[0])))
            return "objet « " + Printable(v) + " » refusé : une lettre de A à Z (B2).";
        subject = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
        return std::string();
    });
    parser.Value("--number", "un numéro", "12", [&](const std::string& v) {
        if (v.empty() || v.size() > 2 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
            return "numéro « " + Printable(v) + " » refusé : de 00 à 99 (B3 B4).";
        number = std::stoi(v);
        return std::string();
    });
    parser.Value("--at", "une date", "2026-12-16T10:17Z", DateInto(at, "--at"));
    parser.Value("--until", "une date", "2026-12-17T00:00Z", DateInto(until, "--until"));
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.empty())
        return Refuse("aucun texte à mettre en vigueur.");
    if (parsed.arguments.size() > 1)
        return Refuse("un seul texte est attendu ; mettez-le entre guillemets, ou donnez - pour l'entrée standard.");
    std::string refusal;
    const auto text = ReadText(parsed.arguments[0], &refusal);
    if (!text)
        return Refuse(refusal);
    const auto letter = Letter(journal);
    if (!letter)
        return Refuse("la station n'a pas de lettre (B1) : choisissez-la avec navtex-broadcast station B1.");
    PutInForce put;
    try {
        put = PutMessageInForce(journal, store, {*letter, subject, number, priority, *text, at.value_or(journal.Now()), until});
    } catch (const MessageRefused& e) {
        return Refuse(e.what());
    }
    const std::int64_t id = put.id;
    const Identity identity = put.identity;
    const auto message = store.Find(id);
    std::string why;
    const auto table = Table(journal, &why);
    std::string said = identity.Text() + " mis en vigueur (" + PriorityName(priority) + ", " +
                       std::to_string(text->size()) + " caractères, " + FrenchNumber(put.seconds) + " s sur l'air)";
    if (put.overflowed)
        said += std::string(", sous l'objet L : les 99 numéros de l'objet ") + subject + " sont pris";
    said += ".\n";
    if (table && message)
        said += "Prochaine émission : " + When(NextBroadcast(*message, *table, journal.Now())) + ".\n";
    else if (!table)
        said += "Il ne partira pas tant que " + why + ".\n";
    return Say(said);
}

int ListCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    cli::Parser parser(PROGRAM);
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (!parsed.arguments.empty())
        return Refuse("list ne prend pas d'argument.");
    const std::int64_t now = journal.Now();
    std::string why;
    const auto table = Table(journal, &why);
    std::string out;
    for (const Message& m : store.All()) {
        // In force now, or to be.
        if (!m.InForce(now) && !(m.inForceFrom > now && m.InForce(m.inForceFrom)))
            continue;
        std::string first = m.text.substr(0, m.text.find('\n'));
        if (first.size() > 48)
            first = first.substr(0, 47) + "…";
        out += m.identity.Text() + "  " + PriorityName(m.priority) + "  prochaine : " +
               (table ? When(NextBroadcast(m, *table, now)) : "aucune (" + why + ")");
        if (const auto last = store.LastSend(m.id)) {
            out += "  dernière : " + When(last->startedAt) + ", " + last->OutcomeText();
            if (!last->offAir.empty())
                out += ", " + last->offAir;
        } else {
            out += "  dernière : aucune";
        }
        if (m.until)
            out += "  valable jusqu'au " + When(m.until);
        out += "\n  « " + Printable(first) + " »\n";
    }
    if (out.empty())
        out = "Aucun message en vigueur.\n";
    return Say(out);
}

int CancelCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    std::optional<std::int64_t> at;
    cli::Parser parser(PROGRAM);
    parser.Value("--at", "une date", "2026-12-16T10:17Z", DateInto(at, "--at"));
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.size() != 1)
        return Refuse("cancel attend l'identité d'un message, par exemple cancel EA12.");
    const auto identity = ParseIdentity(parsed.arguments[0].text);
    if (!identity)
        return Refuse(IdentityRefusal(parsed.arguments[0].text));
    const std::int64_t when = at.value_or(journal.Now());
    const auto message = store.InForceAs(*identity, when);
    if (!message || !store.Cancel(message->id, when))
        return Refuse(identity->Text() + " n'est pas en vigueur" + (at ? " le " + FormatTime(when) + " UTC" : "") +
                      " : navtex-broadcast list montre ceux qui le sont.");
    return Say(identity->Text() + " annulé : il ne part plus à partir du " + FormatTime(when) + " UTC (" +
               std::to_string(message->broadcasts) + " émission" + (message->broadcasts > 1 ? "s" : "") +
               " en entier).\n");
}

// ---- run -----------------------------------------------------------------

std::atomic<bool> g_stop{false};

void OnStop(int)
{
    g_stop = true;
}

// « 20261216T101700Z-EA12.wav »
std::string BroadcastFileName(double start, const Identity& identity)
{
    const auto t = static_cast<std::time_t>(std::floor(start));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(name) + "-" + identity.Text() + ".wav";
}

int RunCommand(int argc, char** argv)
{
    OutputChoice choice;
    std::optional<std::string> wavDir;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> until;
    cli::Parser parser(PROGRAM);
    cli::OutputOptions(parser, choice, false);
    parser.Value("--wav-dir", "un dossier", "emissions", [&](const std::string& v) {
        wavDir = v;
        return std::string();
    });
    parser.Value("--from", "une date", "2026-12-16T00:00Z", DateInto(from, "--from"));
    parser.Value("--until", "une date", "2026-12-17T00:00Z", DateInto(until, "--until"));
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (!parsed.arguments.empty())
        return Refuse("argument inattendu « " + Printable(parsed.arguments[0].text) + " ».");
    if (const auto listed = cli::ListDevicesIfAsked(PROGRAM, choice))
        return *listed;
    if (choice.kind == OutputChoice::Kind::File)
        return Refuse("le diffuseur écrit une émission par fichier : --wav-dir DOSSIER, pas --wav.");
    if (wavDir && choice.kind != OutputChoice::Kind::None)
        return Refuse("une seule sortie à la fois : --audio, --port ou --wav-dir.");
    if (!wavDir && choice.kind == OutputChoice::Kind::None)
        return Refuse("aucune sortie choisie : --audio [PÉRIPH], --port NOM ou --wav-dir DOSSIER.");
    if (from && !wavDir)
        return Refuse("--from simule une journée, écrite dans des fichiers : il va avec --wav-dir.");
    if (wavDir && (!from || !until))
        return Refuse("--wav-dir simule une journée : donnez-en le début et la fin, --from et --until.");
    if (from && until && *until <= *from)
        return Refuse("--until doit venir après --from.");
    if (wavDir && choice.monitor)
        return Refuse("--monitor écoute un émetteur : une journée simulée dans des fichiers ne s'écoute pas.");
    if (wavDir) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*wavDir, ec))
            return Refuse("le dossier « " + Printable(*wavDir) + " » n'existe pas : créez-le d'abord.");
        // The file's settings: those given, as for --wav.
        choice.kind = OutputChoice::Kind::File;
        choice.filePath = "x.wav";
    }
    if (const std::string refusal = choice.Check(); !refusal.empty())
        return Refuse(refusal);

    // The clock: the system's, or a simulated day played at full speed.
    const bool simulated = from.has_value();
    double simulatedNow = from ? static_cast<double>(*from) : 0;
    std::atomic<double> heartbeat{0};
    const auto systemNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    BroadcastClock clock;
    if (simulated) {
        clock.now = [&] { return simulatedNow; };
        clock.waitUntil = [&](double t) { simulatedNow = std::max(simulatedNow, t); };
        clock.sent = [&](double seconds) { simulatedNow += seconds; };
        clock.pollSeconds = 1e12;
    } else {
        clock.now = systemNow;
        clock.waitUntil = [&](double t) {
            while (!g_stop && systemNow() < t) {
                std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.2, t - systemNow())));
                heartbeat = systemNow();
            }
        };
        clock.sent = [](double) {};
    }

    std::unique_ptr<Journal> journal;
    try {
        journal = std::make_unique<Journal>(Journal::DefaultPath(), [&] {
            return static_cast<std::int64_t>(std::floor(clock.now()));
        });
    } catch (const JournalError& e) {
        return Fail(e.what());
    }
    MessageStore store(*journal);
    std::string why;
    const auto table = Table(*journal, &why);
    if (!table)
        return Refuse(why + ".");

    BroadcasterSetup setup;
    setup.program = PROGRAM;
    setup.slots = *table;
    setup.say = [](const std::string& line) {
        std::cout << line << '\n';
        std::cout.flush();
    };
    std::unique_ptr<Output> transmitter;
    std::unique_ptr<Output> file;
    if (wavDir) {
        const FskSettings settings = choice.Settings();
        setup.outputFor = [&, settings](const Emission& emission, double start) -> Output& {
            file = std::make_unique<audio::FileOutput>(
                (std::filesystem::path(*wavDir) / BroadcastFileName(start, emission.identity)).string(), settings);
            return *file;
        };
    } else {
        if (choice.monitor) {
            const FskSettings settings = choice.Settings();
            setup.monitor = audio::MonitorChoice{choice.monitorDevice, settings.centreHz, settings.reverse};
            setup.frequencyBusy = [&setup](double seconds) {
                std::string problem;
                const bool heard = audio::NavtexHeard(*setup.monitor, seconds, &problem);
                if (!problem.empty())
                    setup.say("L'écoute de la fréquence est impossible : " + problem);
                return heard;
            };
        }
        choice.monitor = false;
        transmitter = MakeOutput(choice);
        setup.outputFor = [&](const Emission&, double) -> Output& { return *transmitter; };
        try {
            transmitter->Prepare();
        } catch (const std::exception& e) {
            // Each broadcast tries again: a transmitter switched on later is taken.
            setup.say("La sortie « " + transmitter->Name() + " » ne s'ouvre pas encore : " + e.what());
        }
    }
    Broadcaster broadcaster(*journal, store, setup, clock);

    struct sigaction action {};
    action.sa_handler = OnStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::atomic<bool> done{false};
    std::thread watcher;
    if (!simulated) {
        if (!SystemClockSynchronised()) {
            const std::string said = "l'horloge du système n'est pas synchronisée (NTP) : les créneaux peuvent être "
                                     "manqués, ou déborder sur ceux d'une autre station";
            std::cerr << PROGRAM << " : attention, " << said << ".\n";
            try {
                journal->Note("horloge non synchronisée", said);
            } catch (const JournalError& e) {
                std::cerr << PROGRAM << " : " << e.what() << '\n';
            }
        }
        std::cout << "Diffusion sur « " << transmitter->Name() << " », créneaux "
                  << table->Text() << " UTC. Ctrl-C ou SIGTERM l'arrête.\n";
        std::cout.flush();
        heartbeat = systemNow();
        std::uint64_t watchdog = 0;
        const bool notify = sd_watchdog_enabled(0, &watchdog) > 0;
        sd_notify(0, "READY=1\nSTATUS=Diffusion en cours");
        // The watcher outlives this block: what it reads is given by value.
        watcher = std::thread([&done, &broadcaster, &heartbeat, &systemNow, notify, watchdog] {
            auto lastPing = std::chrono::steady_clock::now();
            while (!done) {
                if (g_stop)
                    broadcaster.Stop();
                // Alive while the loop turns or a send goes on.
                const bool alive = systemNow() - heartbeat < 30 || broadcaster.Sending();
                if (notify && alive &&
                    std::chrono::steady_clock::now() - lastPing > std::chrono::microseconds(watchdog / 2)) {
                    sd_notify(0, "WATCHDOG=1");
                    lastPing = std::chrono::steady_clock::now();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    broadcaster.Run(until ? static_cast<double>(*until) : 1e18);
    done = true;
    if (watcher.joinable())
        watcher.join();
    if (!simulated)
        sd_notify(0, "STOPPING=1");
    std::cout << broadcaster.Sends() << " émission" << (broadcaster.Sends() > 1 ? "s" : "")
              << (simulated ? ", écrites dans « " + *wavDir + " »" : std::string()) << ".\n";
    std::cout.flush();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Refuse("une sous-commande est attendue : station, slots, add, list, cancel ou run.");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h")
        return cli::Print(PROGRAM, HELP);
    // The subcommand's own options, as if it were the program.
    const int subArgc = argc - 1;
    char** subArgv = argv + 1;
    if (command == "run")
        return RunCommand(subArgc, subArgv);
    if (command != "station" && command != "slots" && command != "add" && command != "list" && command != "cancel")
        return Refuse("sous-commande inconnue « " + Printable(command) +
                      " » : station, slots, add, list, cancel ou run.");
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")
            return cli::Print(PROGRAM, HELP);
    try {
        Journal journal(Journal::DefaultPath());
        MessageStore store(journal);
        if (command == "station")
            return StationCommand(subArgc, subArgv, journal);
        if (command == "slots")
            return SlotsCommand(subArgc, subArgv, journal);
        if (command == "add")
            return AddCommand(subArgc, subArgv, journal, store);
        if (command == "list")
            return ListCommand(subArgc, subArgv, journal, store);
        return CancelCommand(subArgc, subArgv, journal, store);
    } catch (const JournalError& e) {
        return Fail(e.what());
    }
}
