// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-broadcast: the station's time slots, the messages in force, and
// the broadcaster that sends them at every slot, unattended, as a systemd
// service or for a simulated day written to sound files.
#include "Broadcaster.h"
#include "Bulletin.h"
#include "CommandLine.h"
#include "Emission.h"
#include "FileOutput.h"
#include "FrenchNumber.h"
#include "FrequencyWatch.h"
#include "Journal.h"
#include "MessageStore.h"
#include "OutputLock.h"
#include "OutputOptions.h"
#include "Plan.h"
#include "Schedule.h"
#include "Service.h"
#include "SharedClock.h"
#include "StationSettings.h"
#include "StationOutputs.h"
#include "TextCheck.h"
#include "WarningText.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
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
// It broadcast, but the station's file did not take every record.
constexpr int EXIT_UNRECORDED = 3;

constexpr const char* COMMANDS =
    "station, slots, phasing, subjects, output, series, add, check, list, cancel, bulletin ou run";

constexpr const char* HELP = R"(Usage : navtex-broadcast station [B1 [--renumber]] [--frequency F]
        navtex-broadcast slots [B1] [--set HH:MM,HH:MM,… | --reset] [--frequency F]
        navtex-broadcast phasing [SECONDES] [--frequency F]
        navtex-broadcast output [--frequency F] [SORTIE | --reset]
        navtex-broadcast subjects [--allow B2 | --reset]
        navtex-broadcast series [NOM]
        navtex-broadcast add [--frequency F] [--version-of B1B2B3B4|N]
                             [--priority vital|important|routine]
                             [--subject B2] [--number NN] [--at DATE]
                             [--until DATE] [--series] [--relay]
                             [--replace-accents] TEXTE|-
        navtex-broadcast check [--frequency F] [--subject B2] [--version-of ID]
                               [--replace-accents] TEXTE|-
        navtex-broadcast list [--frequency F]
        navtex-broadcast cancel B1B2B3B4|--id N [--frequency F]
                                [--at DATE | --now]
        navtex-broadcast bulletin [--frequency F] [--show]
        navtex-broadcast bulletin --weekly JOUR [--slot N] | --weekly off
        navtex-broadcast run [SORTIE [--frequency F]] [--monitor [ENTRÉE]]
                             [--standby] [options audio]
        navtex-broadcast run --wav-dir DOSSIER --from DATE --until DATE
                             [--frequency F]

La diffusion programmée d'une station côtière NAVTEX : ses créneaux, les
messages en vigueur, et le diffuseur qui les émet à chacun de ses créneaux,
sans opérateur, jusqu'à ce qu'ils soient annulés ou expirés.

Une station tient un à trois services : 518 kHz, le service international,
en anglais (celui par défaut), 490 kHz et 4209,5 kHz, les services
nationaux, en français. Chacun a sa lettre et donc ses créneaux, sa
numérotation, son phasage, sa sortie. --frequency F (518, 490 ou 4209,5)
choisit le service d'une sous-commande ; sans elle, 518 kHz, ou, pour list
et run, tous les services.

  station [B1]   affiche la lettre de la station (B1), ou la choisit : la
                 même que dans la fenêtre de la station ; refusé tant que
                 des messages sont en vigueur sous l'ancienne lettre, sauf
    --renumber   qui les renumérote sous la nouvelle (00 reste 00)
  slots [B1]     les créneaux de la journée, un par ligne, HH:MM-HH:MM UTC :
                 ceux de la station, ou ceux de la lettre B1 ; la lettre
                 fixe les créneaux (10 minutes toutes les 4 heures, A à
                 00:00, B à 00:10 … X à 03:50) ; --set en donne d'autres
                 (services nationaux), --reset revient à ceux de la lettre
  phasing [SECONDES]
                 le phasage émis avant chaque message, ou le choisit : de
                 10 s (par défaut, le minimum pour que les récepteurs se
                 calent) à 60 s
  output SORTIE  garde la sortie du service et son écoute (--audio [PÉRIPH]
                 ou --port NOM, avec --monitor et les options audio) : run
                 sans sortie diffuse chaque service sur la sienne. Deux
                 services ne partagent un émetteur que si leurs créneaux ne
                 se chevauchent jamais ; --reset l'oublie
  subjects       les objets (B2) permis : ceux en usage (A à H, J, K, L,
                 V à Z) ; --allow en permet un que le Manuel NAVTEX marque
                 « non utilisé » (I, M à U), donné à la station pour ses
                 essais ; --reset revient aux seuls objets en usage
  series [NOM]   la série d'avis côtiers de la station (CROSS ETEL),
                 numérotée 001/AA, 002/AA… et de nouveau 001 chaque année
  add TEXTE      met un message en vigueur et affiche son identité et sa
                 prochaine émission ; le texte peut compter plusieurs lignes
                 (- : l'entrée standard), tant qu'il tient avec son phasage
                 dans un créneau de 10 minutes ; NNNN et ZCZC y sont refusés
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
    --version-of le même avis dans une autre langue, sur un autre service
                 (par exemple --frequency 490 --version-of AA12) : ils sont
                 annulés ensemble et valables jusqu'au même moment
    --series     met en première ligne le prochain numéro de la série de la
                 station, quand le texte n'en a pas
    --replace-accents
                 remplace les accents et les signes français, que l'alphabet
                 NAVTEX n'a pas, par leur forme NAVTEX (é → E, « → ") ; sans
                 elle, un tel texte est refusé et le texte remplacé montré
    --relay      un message reçu que l'on relaie : son en-tête ZCZC et sa
                 fin NNNN sont retirés, la station met les siens
                 Les remarques du Manuel de renseignements sur la sécurité
                 maritime (voir check) sont dites sur la sortie d'erreur. Un
                 texte qui dit CANCEL THIS MSG JJHHMM UTC MMM AA prend cette
                 fin de validité ; CANCEL SÉRIE N/AA annule cet avis, sur tous
                 les services, à sa première émission
  check TEXTE    ce que le Manuel demande d'un avis, sans rien mettre en
                 vigueur : la première ligne (la série, son numéro et
                 l'année), les positions JJ-MM.mmN JJJ-MM.mmW, les groupes
                 date-heure JJHHMM UTC MMM AA, les lignes de plus de 32
                 caractères, la durée sur l'air et la part du créneau ; ce
                 sont des remarques, l'opérateur peut passer outre
  list           les messages en vigueur, avec leur prochaine émission et
                 la dernière (résultat et contrôle à l'écoute), et ce que
                 les créneaux portent quand ils ne les portent pas tous
  cancel ID      arrête les émissions du message B1B2B3B4 ; --id N désigne
                 un message parmi plusieurs de même identité (deux VITAL
                 en 00). Une émission de lui en cours va jusqu'à son NNNN ;
    --now        l'arrête tout de suite (caractère de fin compris)
  bulletin       met en vigueur le bulletin des avis en vigueur (leurs
                 numéros de série), en anglais sur 518 kHz et en français sur
                 les autres, pour le prochain créneau de chaque service ; il
                 remplace le précédent et dit, au moment où il part, ce qui
                 est en vigueur ; --show le montre seulement
    --weekly JOUR [--slot N]
                 le compose chaque semaine, le JOUR (lundi … dimanche) au
                 N-ième créneau du jour de chaque service (1 par défaut) ;
                 --weekly off l'arrête
  run [SORTIE]   diffuse jusqu'à l'arrêt (Ctrl-C, SIGTERM ou SIGHUP, qui
                 terminent proprement l'émission en cours). SORTIE :
                 --audio [PÉRIPH], --port NOM, ou --wav-dir DOSSIER (un
                 fichier par émission) ; sans sortie, chaque service sur
                 celle que output a gardée. Un seul diffuseur par station :
                 un second refuse de démarrer et nomme le premier
    --monitor    écoute une entrée son : contrôle à l'écoute de chaque
                 émission, et avant un message VITAL ou IMPORTANT, attend
                 que la fréquence soit libre (aucun signal NAVTEX entendu)
    --standby    attend, sans émettre, que le diffuseur en place s'arrête,
                 puis prend la suite
    --from, --until
                 avec --wav-dir : une journée simulée, jouée sans attendre,
                 chaque émission de chaque service écrite dans
                 DOSSIER/AAAAMMJJTHHMMSSZ-FFF-B1B2B3B4.wav, à l'heure
                 simulée (FFF : 518, 490 ou 4209) ;
                 le fichier de la station n'est pas touché : la journée
                 joue sur une copie, DOSSIER/journal.sqlite

Les dates sont en UTC : 2026-12-16T10:17Z (les secondes sont permises).
Le fichier de la station est $NAVTEX_STATION_FILE s'il est donné, sinon
$XDG_DATA_HOME/navtex-station/journal.sqlite.

Codes de retour :
  0  fait
  1  le fichier de la station ou la sortie est inutilisable
  2  sous-commande, option ou texte refusés, ou un autre diffuseur tourne
     déjà sur la station : la raison est sur la sortie d'erreur
  3  run a diffusé, mais le fichier de la station n'a pas pris toutes ses
     inscriptions (disque plein, fichier tenu) : elles sont sur la sortie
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

// --frequency: the service a subcommand works on.
// A subject (B2): one letter, A to Z, taken as a capital; `into` is a char
// or an optional one.
template <typename Into>
cli::Parser::Take SubjectInto(Into& into)
{
    return [&into](const std::string& value) {
        if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0])))
            return "objet « " + Printable(value) + " » refusé : une lettre de A à Z (B2).";
        into = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
        return std::string();
    };
}

void FrequencyOption(cli::Parser& parser, std::optional<Frequency>& into)
{
    parser.Value("--frequency", "une fréquence", "490", [&into](const std::string& value) {
        into = ParseFrequency(value);
        if (!into)
            return FrequencyRefusal(value);
        return std::string();
    });
}

// « --frequency 490 » after a command, for a service other than 518 kHz.
std::string On(Frequency f)
{
    return f == Frequency::F518 ? std::string() : " --frequency " + std::to_string(FrequencyCode(f));
}

// ---- station, slots ------------------------------------------------------

int StationCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    bool renumber = false;
    std::optional<Frequency> frequency;
    cli::Parser parser(PROGRAM);
    parser.Flag("--renumber", [&] { renumber = true; });
    FrequencyOption(parser, frequency);
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.size() > 1)
        return Refuse("une seule lettre de station est attendue.");
    if (parsed.arguments.empty()) {
        if (renumber)
            return Refuse("--renumber va avec la nouvelle lettre : navtex-broadcast station B1 --renumber.");
        if (frequency) {
            const auto letter = StationLetter(journal, *frequency);
            if (!letter)
                return Say("Aucune lettre de station (B1) sur " + FrequencyName(*frequency) +
                           " : navtex-broadcast station B1" + On(*frequency) + " la choisit.\n");
            return Say(std::string("Station ") + *letter + " sur " + FrequencyName(*frequency) + ".\n");
        }
        // A station of one service, 518 kHz, reads as it always has.
        if (StationServices(journal) == std::vector<Frequency>{Frequency::F518})
            if (const auto letter = StationLetter(journal))
                return Say(std::string("Station ") + *letter + ".\n");
        std::string said;
        for (Frequency f : FREQUENCIES)
            if (const auto letter = StationLetter(journal, f))
                said += std::string("Station ") + *letter + " sur " + FrequencyName(f) + " (" + FrequencyLanguage(f) +
                        ").\n";
        if (said.empty())
            return Say("Aucune lettre de station (B1) n'est choisie : navtex-broadcast station B1 la choisit.\n");
        return Say(said);
    }
    const Frequency f = frequency.value_or(Frequency::F518);
    const std::string& value = parsed.arguments[0].text;
    if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return Refuse("lettre de station « " + Printable(value) + " » refusée : une lettre de A à Z (B1).");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    // Two services on one transmitter must not meet.
    if (!journal.Setting(ServiceSetting(SLOT_TABLE_SETTING, f)))
        if (const auto table = SlotTable::ForStation(letter))
            if (const std::string refusal = SharedTransmitterRefusal(journal, std::pair(f, *table)); !refusal.empty())
                return Refuse(refusal);
    std::vector<Renumbered> renumbered;
    try {
        renumbered = ChangeStationLetter(journal, store, letter, renumber, f);
    } catch (const MessageRefused& e) {
        return Refuse(std::string(e.what()) + " navtex-broadcast station " + letter + On(f) + " --renumber le fait.");
    }
    const bool alone = StationServices(journal) == std::vector<Frequency>{Frequency::F518};
    std::string said = std::string("Station ") + letter + " choisie" + (alone ? "" : " sur " + FrequencyName(f)) + ".\n";
    for (const Renumbered& r : renumbered)
        said += r.was.Text() + " devient " + r.now.Text() + ".\n";
    if (!SlotTable::ForStation(letter) && !journal.Setting(ServiceSetting(SLOT_TABLE_SETTING, f)))
        said += std::string("La lettre ") + letter +
                " n'a pas de créneaux publiés : donnez-les avec navtex-broadcast slots" + On(f) + " --set HH:MM,….\n";
    return Say(said);
}

int SubjectsCommand(int argc, char** argv, Journal& journal)
{
    std::optional<char> allow;
    bool reset = false;
    cli::Parser parser(PROGRAM);
    parser.Value("--allow", "un objet", "T", SubjectInto(allow));
    parser.Flag("--reset", [&] { reset = true; });
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (!parsed.arguments.empty())
        return Refuse("subjects ne prend pas d'argument : --allow B2 ou --reset.");
    if (allow && reset)
        return Refuse("--allow ou --reset, pas les deux.");
    if (reset)
        SetTestSubjects(journal, "");
    if (allow) {
        std::string tests = journal.Setting(TEST_SUBJECTS_SETTING).value_or("");
        if (tests.find(*allow) == std::string::npos)
            tests += *allow;
        SetTestSubjects(journal, tests);
    }
    std::string listed;
    for (char c : AllowedSubjects(journal))
        listed += (listed.empty() ? "" : " ") + std::string(1, c);
    return Say("Objets permis : " + listed + ".\n");
}

int PhasingCommand(int argc, char** argv, Journal& journal)
{
    std::optional<Frequency> frequency;
    cli::Parser parser(PROGRAM);
    FrequencyOption(parser, frequency);
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.size() > 1)
        return Refuse("une seule durée est attendue, en secondes.");
    if (!parsed.arguments.empty()) {
        const auto seconds = cli::ParseNumber(parsed.arguments[0].text);
        if (!seconds)
            return Refuse("durée « " + Printable(parsed.arguments[0].text) + " » illisible : des secondes, par "
                          "exemple 10 ou 12,5.");
        try {
            SetStationPhasing(journal, *seconds, frequency.value_or(Frequency::F518));
        } catch (const std::invalid_argument& e) {
            return Refuse(e.what());
        }
    }
    const int characters = StationPhasing(journal, frequency.value_or(Frequency::F518));
    return Say("Phasage avant chaque message" +
               (frequency ? " sur " + FrequencyName(*frequency) : std::string()) + " : " + FrenchNumber(PhasingSeconds(characters)) + " s (" +
               std::to_string(characters) + " caractères).\n");
}

int SlotsCommand(int argc, char** argv, Journal& journal)
{
    std::optional<std::string> set;
    bool reset = false;
    std::optional<Frequency> frequency;
    cli::Parser parser(PROGRAM);
    FrequencyOption(parser, frequency);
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
    const Frequency f = frequency.value_or(Frequency::F518);
    if (set) {
        std::string refusal;
        const auto table = SlotTable::Parse(*set, &refusal);
        if (!table)
            return Refuse(refusal);
        if (const std::string shared = SharedTransmitterRefusal(journal, std::pair(f, *table)); !shared.empty())
            return Refuse(shared);
        journal.SetSetting(ServiceSetting(SLOT_TABLE_SETTING, f), table->Text());
        std::string said = "Créneaux de la station sur " + FrequencyName(f) + " :\n" + table->Lines();
        if (const auto weekly = WeeklyBulletin(journal);
            weekly && static_cast<int>(table->Starts().size()) < weekly->slot)
            said += "Attention : le bulletin hebdomadaire part au " + std::to_string(weekly->slot) +
                    "e créneau du jour, que " + FrequencyName(f) +
                    " n'a plus : il n'y partira pas. navtex-broadcast bulletin --weekly JOUR --slot N le règle.\n";
        return Say(said);
    }
    if (reset) {
        if (const auto letter = StationLetter(journal, f))
            if (const auto table = SlotTable::ForStation(*letter))
                if (const std::string shared = SharedTransmitterRefusal(journal, std::pair(f, *table)); !shared.empty())
                    return Refuse(shared);
        journal.ClearSetting(ServiceSetting(SLOT_TABLE_SETTING, f));
    }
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
    const auto table = StationSlots(journal, &why, f);
    if (!table)
        return Refuse(why + ".");
    return Say(table->Lines());
}

// ---- add, list, cancel ---------------------------------------------------

// The message's text: the argument, or standard input for "-", several
// lines allowed; with `relay`, a relayed message's frame taken off.
std::optional<std::string> ReadText(const cli::Argument& argument, bool relay, std::string* refusal,
                                    bool replaceAccents = false, std::string* replacedNote = nullptr)
{
    std::string raw = argument.text;
    if (!argument.afterDashes && raw == "-") {
        raw.clear();
        // Kept no further than a slot could hold; the rest only counted, to
        // say how long it was.
        constexpr std::size_t MOST = 64 * 1024;
        std::size_t length = 0;
        char buffer[4096];
        for (;;) {
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
            if (n == 0)
                break;
            length += n;
            if (raw.size() <= MOST)
                raw.append(buffer, n);
        }
        if (length > MOST) {
            *refusal = "le texte lu compte " + FrenchNumber(static_cast<double>(length)) + " octets, pour " +
                       FrenchNumber(static_cast<double>(MOST)) +
                       " au plus : un créneau de 10 minutes en tient bien moins (environ 4 000 caractères).";
            return std::nullopt;
        }
        // The last line's break is not a line of its own.
        while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r'))
            raw.pop_back();
    }
    Utf8Error bad{};
    auto decoded = DecodeUtf8(raw, &bad);
    if (!decoded) {
        *refusal = "le texte n'est pas de l'UTF-8 valide (octet " + std::to_string(bad.byte) + " à la position " +
                   std::to_string(bad.offset) + ").";
        return std::nullopt;
    }
    if (relay) {
        if (auto bare = WithoutRelayFrame(*decoded))
            decoded = std::move(bare);
    }
    if (Blank(*decoded)) {
        *refusal = decoded->empty() ? "aucun texte : un message en vigueur a un texte."
                                    : "le texte ne compte que des espaces : un message en vigueur a un texte.";
        return std::nullopt;
    }
    // French typed with its accents and signs: their NAVTEX forms, shown
    // before anything goes, and taken only when asked for.
    const bool uncoded = std::any_of(decoded->begin(), decoded->end(),
                                     [](char32_t c) { return c != '\n' && c != '\r' && !HasNavtexCode(c); });
    if (uncoded) {
        const NavtexForms forms = ToNavtexForms(*decoded);
        if (forms.left.empty()) {
            std::string replaced;
            for (const auto& [typed, form] : forms.replaced)
                replaced += (replaced.empty() ? "" : ", ") + Printable(typed) + " → " + (form == " " ? "espace" : form);
            if (!replaceAccents) {
                // Shown as ships print it.
                *refusal = "le texte compte des caractères que l'alphabet NAVTEX n'a pas (" + replaced +
                           ") ; avec --replace-accents, les navires l'imprimeraient ainsi :\n" +
                           HowShipsPrint(forms.text).printed;
                return std::nullopt;
            }
            decoded = DecodeUtf8(forms.text);
            if (replacedNote)
                *replacedNote = "remplacés par leur forme NAVTEX : " + replaced + ".";
        }
    }
    const TextCheck check = CheckText(*decoded, TextRules{true, SIZE_MAX});
    if (!check.Accepted()) {
        *refusal = check.FrenchReason();
        if (check.framing && !relay)
            *refusal += "\n--relay retire l'en-tête et la fin d'un message relayé.";
        return std::nullopt;
    }
    return check.ascii;
}

std::string When(std::optional<std::int64_t> t)
{
    return t ? FormatTime(*t).substr(0, 16) + " UTC" : std::string("aucune");
}

// The plan the broadcaster follows, as the messages stand now.
PlanInput PlanNow(const Journal& journal, const MessageStore& store, const SlotTable& table, Frequency f)
{
    PlanInput in;
    in.now = static_cast<double>(journal.Now());
    in.table = table;
    in.messages = store.All();
    std::erase_if(in.messages, [f](const Message& m) { return m.frequency != f; });
    return in;
}

std::string NextText(const std::map<std::int64_t, double>& next, std::int64_t id, double now)
{
    const auto at = next.find(id);
    if (at == next.end())
        return "aucune";
    if (at->second < now + 1)
        return "tout de suite";
    return When(static_cast<std::int64_t>(std::floor(at->second)));
}

// What the station says of a warning being written, one note a line.
std::string Notes(const Journal& journal, const MessageStore& store, const WarningDraft& draft)
{
    std::string said;
    for (const std::string& note : WarningNotes(journal, store, draft))
        said += note + "\n";
    return said;
}

// The message --version-of names: its number (n° 12) or an identity in
// force on another service.
std::optional<Message> VersionOf(const MessageStore& store, const std::string& value, Frequency f, std::int64_t now,
                                 std::string* refusal)
{
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
        auto m = value.size() <= 18 ? store.Find(std::stoll(value)) : std::nullopt;
        if (!m || !m->InForceOrToCome(now)) {
            *refusal = "le message n° " + Printable(value) + " n'est pas en vigueur : navtex-broadcast list montre "
                       "ceux qui le sont.";
            return std::nullopt;
        }
        return m;
    }
    const auto identity = ParseIdentity(value);
    if (!identity) {
        *refusal = IdentityRefusal(value);
        return std::nullopt;
    }
    std::vector<Message> found;
    for (const Message& m : store.InForceOrToCome(now))
        if (m.identity == *identity && m.frequency != f)
            found.push_back(m);
    if (found.empty()) {
        const std::vector<Message> inForce = store.InForceOrToCome(now);
        const bool here = std::any_of(inForce.begin(), inForce.end(),
                                      [&](const Message& m) { return m.identity == *identity; });
        *refusal = here ? identity->Text() + " part sur " + FrequencyName(f) +
                              " : sa version dans une autre langue va sur un autre service (--frequency 490, par "
                              "exemple)."
                        : identity->Text() + " n'est en vigueur sur aucun autre service que " + FrequencyName(f) +
                              " : navtex-broadcast list montre ceux qui le sont.";
        return std::nullopt;
    }
    if (found.size() > 1) {
        *refusal = identity->Text() + " désigne plusieurs messages en vigueur : donnez son numéro, --version-of N "
                   "(navtex-broadcast list le montre).";
        return std::nullopt;
    }
    return found.front();
}

int AddCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    std::optional<Priority> priority;
    std::optional<char> subject;
    std::optional<int> number;
    std::optional<std::int64_t> at;
    std::optional<std::int64_t> until;
    std::optional<Frequency> frequency;
    std::optional<std::string> versionOf;
    bool relay = false;
    bool series = false;
    bool replaceAccents = false;
    cli::Parser parser(PROGRAM);
    parser.UnknownHint("Pour un texte qui commence par un tiret, mettez -- devant.");
    parser.Value("--priority", "une priorité", "vital", [&](const std::string& v) {
        priority = ParsePriority(v);
        if (!priority)
            return "priorité « " + Printable(v) + " » refusée : vital, important ou routine.";
        return std::string();
    });
    parser.Value("--subject", "un objet", "A", SubjectInto(subject));
    parser.Value("--number", "un numéro", "12", [&](const std::string& v) {
        if (v.empty() || v.size() > 2 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
            return "numéro « " + Printable(v) + " » refusé : de 00 à 99 (B3 B4).";
        number = std::stoi(v);
        return std::string();
    });
    parser.Value("--at", "une date", "2026-12-16T10:17Z", DateInto(at, "--at"));
    parser.Value("--until", "une date", "2026-12-17T00:00Z", DateInto(until, "--until"));
    FrequencyOption(parser, frequency);
    parser.Value("--version-of", "un message", "AA12", [&](const std::string& v) {
        versionOf = v;
        return std::string();
    });
    parser.Flag("--relay", [&] { relay = true; });
    parser.Flag("--series", [&] { series = true; });
    parser.Flag("--replace-accents", [&] { replaceAccents = true; });
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.empty())
        return Refuse("aucun texte à mettre en vigueur.");
    if (parsed.arguments.size() > 1)
        return Refuse("un seul texte est attendu ; mettez-le entre guillemets, ou donnez - pour l'entrée standard.");
    std::string refusal;
    std::string replaced;
    auto text = ReadText(parsed.arguments[0], relay, &refusal, replaceAccents, &replaced);
    if (!text)
        return Refuse(refusal);
    const Frequency f = frequency.value_or(Frequency::F518);
    const auto letter = StationLetter(journal, f);
    if (!letter)
        return Refuse(f == Frequency::F518
                          ? std::string("la station n'a pas de lettre (B1) : choisissez-la avec navtex-broadcast "
                                        "station B1.")
                          : "la station n'a pas de lettre (B1) sur " + FrequencyName(f) +
                                " : choisissez-la avec navtex-broadcast station B1" + On(f) + ".");
    const std::int64_t from = at.value_or(journal.Now());
    std::optional<Message> original;
    if (versionOf) {
        original = VersionOf(store, *versionOf, f, from, &refusal);
        if (!original)
            return Refuse(refusal);
    }
    std::string added;
    if (series) {
        if (ParseSeriesNumber(text->substr(0, text->find('\n'))))
            return Refuse("le texte a déjà son identifiant de série en première ligne : --series n'en ajoute pas un "
                          "second.");
        // A version carries its warning's number, and no other.
        if (original && !original->series.empty()) {
            added = original->series;
        } else if (original) {
            return Refuse(original->identity.Text() + " n'a pas de numéro de série lisible en première ligne : sa "
                          "version n'en prend pas un autre. Sans --series, elle part comme elle est écrite.");
        } else {
            const auto next = NextSeriesNumber(journal, store, from);
            if (!next)
                return Refuse("la station n'a pas de série d'avis : nommez-la avec navtex-broadcast series NOM.");
            added = next->Text();
        }
        *text = added + "\n" + *text;
    }
    MessageRequest request{*letter, subject.value_or(original ? original->identity.subject : 'A'), number,
                           priority.value_or(original ? original->priority : Priority::Routine), *text, from, until};
    request.frequency = f;
    if (original)
        request.versionOf = original->id;
    // Said of the text as written, before it takes its number.
    const std::string notes = Notes(journal, store, {*text, request.subject, f, request.versionOf, from});
    PutInForce put;
    try {
        put = PutMessageInForce(journal, store, request);
    } catch (const MessageRefused& e) {
        return Refuse(e.what());
    }
    const auto stored = store.Find(put.id);
    std::string said = put.identity.Text() + " mis en vigueur sur " + FrequencyName(f) + " (" +
                       PriorityName(request.priority) + ", " + std::to_string(text->size()) + " caractères, " +
                       FrenchNumber(put.seconds) + " s sur l'air)";
    if (put.overflowed)
        said += std::string(", sous l'objet L : les 99 numéros de l'objet ") + request.subject + " sont pris";
    said += ".\n";
    if (original)
        said += "Version en " + FrequencyLanguage(f) + " de " + original->identity.Text() + " (" +
                FrequencyName(original->frequency) + ") : ils sont annulés ensemble et valables jusqu'au même moment.\n";
    if (!added.empty())
        said += "Numéro de série : " + added + ".\n";
    if (!replaced.empty())
        said += "Caractères " + replaced + "\n";
    if (stored && stored->until && !until)
        said += "Valable jusqu'au " + When(stored->until) + (original ? ", comme " + original->identity.Text()
                                                                      : std::string(", comme le dit le texte")) +
                ".\n";
    if (stored && !stored->cancels.empty()) {
        std::string names;
        for (const SeriesNumber& c : ReviewWarning(stored->text).cancels)
            if (c.Text() != stored->series)
                names += (names.empty() ? "" : ", ") + c.Text();
        if (!names.empty())
            said += "Annulera " + names + " à sa première émission, sur tous les services.\n";
    }
    std::string why;
    const auto table = StationSlots(journal, &why, f);
    if (table) {
        const PlanInput plan = PlanNow(journal, store, *table, f);
        said += "Prochaine émission : " + NextText(NextBroadcasts(plan), put.id, plan.now) + ".\n";
        if (const std::string load = SlotLoad(plan); !load.empty())
            said += "Les créneaux ne portent pas tout : " + load + ".\n";
    } else {
        said += "Il ne partira pas tant que " + why + ".\n";
    }
    std::cerr << notes;
    return Say(said);
}

int CheckCommand(int argc, char** argv, Journal& journal)
{
    std::optional<Frequency> frequency;
    std::optional<std::string> versionOf;
    char subject = 'A';
    bool relay = false;
    bool replaceAccents = false;
    cli::Parser parser(PROGRAM);
    parser.UnknownHint("Pour un texte qui commence par un tiret, mettez -- devant.");
    FrequencyOption(parser, frequency);
    parser.Value("--subject", "un objet", "A", SubjectInto(subject));
    parser.Value("--version-of", "un message", "AA12", [&](const std::string& v) {
        versionOf = v;
        return std::string();
    });
    parser.Flag("--relay", [&] { relay = true; });
    parser.Flag("--replace-accents", [&] { replaceAccents = true; });
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.size() != 1)
        return Refuse("check attend un texte, ou - pour l'entrée standard.");
    std::string refusal;
    std::string replaced;
    const auto text = ReadText(parsed.arguments[0], relay, &refusal, replaceAccents, &replaced);
    if (!text)
        return Refuse(refusal);
    const Frequency f = frequency.value_or(Frequency::F518);
    const MessageStore store(journal);
    std::optional<std::int64_t> original;
    if (versionOf) {
        const auto m = VersionOf(store, *versionOf, f, journal.Now(), &refusal);
        if (!m)
            return Refuse(refusal);
        original = m->id;
    }
    std::string said;
    if (!replaced.empty())
        said += "Caractères " + replaced + " Les navires l'imprimeraient ainsi :\n" + HowShipsPrint(*text).printed +
                "\n";
    const WarningReview review = ReviewWarning(*text);
    if (review.cancelThisAt)
        said += "Fin de validité : " + When(review.cancelThisAt) + " (CANCEL THIS MSG).\n";
    for (const SeriesNumber& c : review.cancels)
        said += "Annulera " + c.Text() + " à sa première émission.\n";
    said += Notes(journal, store, {*text, subject, f, original, journal.Now()});
    return Say(said);
}

int ListCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    std::optional<Frequency> frequency;
    cli::Parser parser(PROGRAM);
    FrequencyOption(parser, frequency);
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (!parsed.arguments.empty())
        return Refuse("list ne prend pas d'argument.");
    const std::int64_t now = journal.Now();
    std::vector<Frequency> services = frequency ? std::vector<Frequency>{*frequency} : StationServices(journal);
    // Each service's plan, for each message's next broadcast.
    std::map<Frequency, std::string> whyNot;
    std::map<std::int64_t, double> next;
    std::string load;
    for (Frequency f : FREQUENCIES) {
        std::string why;
        if (const auto table = StationSlots(journal, &why, f)) {
            const PlanInput plan = PlanNow(journal, store, *table, f);
            next.merge(NextBroadcasts(plan));
            if (const std::string l = SlotLoad(plan); !l.empty() && std::count(services.begin(), services.end(), f))
                load += "Les créneaux" + (services.size() > 1 ? " de " + FrequencyName(f) : std::string()) +
                        " ne portent pas tout : " + l + ".\n";
        } else {
            whyNot[f] = why;
        }
    }
    std::vector<Message> shown = store.InForceOrToCome(now);
    std::erase_if(shown, [&](const Message& m) { return !std::count(services.begin(), services.end(), m.frequency); });
    // A warning's versions in other languages side by side, after it.
    std::map<std::int64_t, std::size_t> order;
    for (std::size_t i = 0; i < shown.size(); ++i)
        order[shown[i].id] = i;
    const auto rootOf = [&](const Message& m) {
        const std::int64_t root = m.versionOf.value_or(m.id);
        return order.count(root) ? root : m.id;
    };
    std::stable_sort(shown.begin(), shown.end(), [&](const Message& a, const Message& b) {
        const std::int64_t ra = rootOf(a);
        const std::int64_t rb = rootOf(b);
        if (ra != rb)
            return order[ra] < order[rb];
        return (a.id == ra) > (b.id == rb);
    });
    std::map<std::string, int> sharing;
    for (const Message& m : shown)
        ++sharing[m.identity.Text() + std::to_string(FrequencyCode(m.frequency))];
    const bool several = StationServices(journal).size() > 1 || frequency;
    std::string out;
    for (const Message& m : shown) {
        std::string first = ShownLine(m);
        if (first.size() > 48)
            first = first.substr(0, 47) + "…";
        const bool version = rootOf(m) != m.id;
        out += version ? "  ⇄ " : "";
        out += m.identity.Text();
        if (several)
            out += " " + FrequencyName(m.frequency);
        if (sharing[m.identity.Text() + std::to_string(FrequencyCode(m.frequency))] > 1)
            out += " (n° " + std::to_string(m.id) + ")";
        if (m.bulletin)
            out += "  bulletin des avis en vigueur";
        else if (!m.series.empty())
            out += "  " + m.series;
        const auto why = whyNot.find(m.frequency);
        out += "  " + PriorityName(m.priority) + "  prochaine : " +
               (why == whyNot.end() ? NextText(next, m.id, static_cast<double>(now)) : "aucune (" + why->second + ")");
        if (const auto last = store.LastSend(m.id)) {
            out += "  dernière : " + When(last->startedAt) + ", " + last->OutcomeText();
            if (!last->offAir.empty())
                out += ", " + last->offAir;
        } else {
            out += "  dernière : aucune";
        }
        if (m.inForceFrom > now)
            out += "  en vigueur à partir du " + When(m.inForceFrom);
        if (m.until)
            out += "  valable jusqu'au " + When(m.until);
        if (m.cancelledAt)
            out += "  annulé à partir du " + When(m.cancelledAt);
        out += std::string(version ? "\n      « " : "\n  « ") + Printable(first) + " »\n";
    }
    if (out.empty())
        out = "Aucun message en vigueur.\n";
    else
        out += load;
    return Say(out);
}

int CancelCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    std::optional<std::int64_t> at;
    std::optional<std::int64_t> id;
    std::optional<Frequency> frequency;
    bool now = false;
    cli::Parser parser(PROGRAM);
    FrequencyOption(parser, frequency);
    parser.Flag("--now", [&] { now = true; });
    parser.Value("--at", "une date", "2026-12-16T10:17Z", DateInto(at, "--at"));
    parser.Value("--id", "un numéro de message", "12", [&](const std::string& v) {
        if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
            return "numéro de message « " + Printable(v) + " » refusé : celui que donne navtex-broadcast list (n° 12).";
        id = std::stoll(v);
        return std::string();
    });
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (now && at)
        return Refuse("--now arrête l'émission en cours : pas avec --at.");
    const std::int64_t when = at.value_or(journal.Now());
    std::optional<Message> message;
    if (id) {
        if (!parsed.arguments.empty())
            return Refuse("--id désigne déjà le message : pas d'identité en plus.");
        message = store.Find(*id);
        if (!message || !message->InForce(when))
            return Refuse("le message n° " + std::to_string(*id) + " n'est pas en vigueur" +
                          (at ? " le " + FormatTime(when) + " UTC" : "") + " : navtex-broadcast list montre ceux qui le sont.");
    } else {
        if (parsed.arguments.size() != 1)
            return Refuse("cancel attend l'identité d'un message, par exemple cancel EA12, ou --id N.");
        const auto identity = ParseIdentity(parsed.arguments[0].text);
        if (!identity)
            return Refuse(IdentityRefusal(parsed.arguments[0].text));
        const Frequency f = frequency.value_or(Frequency::F518);
        const std::vector<Message> found = store.InForceAs(*identity, when, f);
        if (found.empty() && !frequency)
            for (Frequency other : FREQUENCIES)
                if (other != f && !store.InForceAs(*identity, when, other).empty())
                    return Refuse(identity->Text() + " est en vigueur sur " + FrequencyName(other) + " : navtex-broadcast "
                                  "cancel " + identity->Text() + On(other) + ".");
        if (found.empty())
            return Refuse(identity->Text() + " n'est pas en vigueur" +
                          (frequency || StationServices(journal).size() > 1 ? " sur " + FrequencyName(f) : "") +
                          (at ? " le " + FormatTime(when) + " UTC" : "") +
                          " : navtex-broadcast list montre ceux qui le sont.");
        if (found.size() > 1) {
            std::string which = identity->Text() + " désigne " + std::to_string(found.size()) +
                                " messages en vigueur ; dites lequel annuler :";
            for (const Message& m : found) {
                std::string first = m.text.substr(0, m.text.find('\n'));
                if (first.size() > 40)
                    first = first.substr(0, 39) + "…";
                which += "\n  navtex-broadcast cancel --id " + std::to_string(m.id) + "   (" + PriorityName(m.priority) +
                         ", en vigueur depuis le " + When(m.inForceFrom) + ", « " + Printable(first) + " »)";
            }
            return Refuse(which);
        }
        message = found.front();
    }
    if (!store.Cancel(message->id, when))
        return Refuse(message->identity.Text() + " n'est pas en vigueur : navtex-broadcast list montre ceux qui le sont.");
    const std::string name = message->identity.Text();
    std::string said = name + " annulé : il ne part plus à partir du " + FormatTime(when) + " UTC (" +
                       std::to_string(message->broadcasts) + " émission" + (message->broadcasts > 1 ? "s" : "") +
                       " en entier).\n";
    for (const Message& v : store.Versions(message->id))
        if (v.id != message->id && v.cancelledAt == when)
            said += "Sa version " + v.identity.Text() + " sur " + FrequencyName(v.frequency) + " est annulée avec lui.\n";
    // A send of it under way: what becomes of it, said as it is.
    const auto last = store.LastSend(message->id);
    const bool underWay = !at && last && last->state == JournalEntry::State::Running;
    if (underWay && !now) {
        said += "Son émission commencée le " + FormatTime(last->startedAt) +
                " UTC se poursuit jusqu'à son NNNN ; il ne repartira plus ensuite. cancel --now l'arrête tout de "
                "suite.\n";
    } else if (underWay) {
        store.AskCut(message->id);
        // The broadcaster looks once a second: its ending is waited for.
        std::optional<JournalEntry> ended;
        for (int i = 0; i < 100 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (auto e = store.LastSend(message->id); e && e->id == last->id && e->state != JournalEntry::State::Running)
                ended = e;
        }
        said += ended ? "Son émission en cours est arrêtée : " + ended->OutcomeText() + ", " +
                            std::to_string(ended->charactersSent) + " caractères sur " + std::to_string(ended->total) +
                            " (caractère de fin compris).\n"
                      : "L'arrêt de son émission en cours est demandé au diffuseur, qui n'a pas encore répondu : "
                        "navtex-journal dira où elle s'est arrêtée.\n";
    } else if (now) {
        said += "Aucune émission de " + name + " n'était en cours.\n";
    }
    return Say(said);
}

// ---- output, series, bulletin --------------------------------------------

// A service's output read from its kept words, as run reads its options.
std::optional<OutputChoice> ChoiceOf(const std::vector<std::string>& words, std::string* refusal)
{
    OutputChoice choice;
    cli::Parser parser(PROGRAM);
    cli::OutputOptions(parser, choice, false);
    std::vector<std::string> args{"run"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    const auto parsed = parser.Parse(static_cast<int>(argv.size()), argv.data());
    if (!parsed.refusal.empty()) {
        *refusal = parsed.refusal;
        return std::nullopt;
    }
    if (!parsed.arguments.empty()) {
        *refusal = "argument inattendu « " + Printable(parsed.arguments[0].text) + " ».";
        return std::nullopt;
    }
    if (choice.kind != OutputChoice::Kind::Device && choice.kind != OutputChoice::Kind::Parallel) {
        *refusal = "la sortie d'un service est un émetteur : --audio [PÉRIPH] ou --port NOM.";
        return std::nullopt;
    }
    if (choice.listDevices || choice.listInputs || choice.portName == "list") {
        *refusal = "« list » montre les périphériques : navtex-broadcast run --audio list.";
        return std::nullopt;
    }
    if (const std::string r = choice.Check(); !r.empty()) {
        *refusal = r;
        return std::nullopt;
    }
    return choice;
}

std::string Words(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + (w.find(' ') != std::string::npos ? "« " + w + " »" : w);
    return text;
}

int OutputCommand(int argc, char** argv, Journal& journal)
{
    std::optional<Frequency> frequency;
    bool reset = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frequency") {
            if (i + 1 >= argc)
                return Refuse("l'option --frequency demande une fréquence (par exemple --frequency 490).");
            frequency = ParseFrequency(argv[++i]);
            if (!frequency)
                return Refuse(FrequencyRefusal(argv[i]));
        } else if (a == "--reset") {
            reset = true;
        } else {
            words.push_back(a);
        }
    }
    const Frequency f = frequency.value_or(Frequency::F518);
    if (reset && !words.empty())
        return Refuse("--reset oublie la sortie : pas de sortie en plus.");
    if (reset) {
        SetStationOutputWords(journal, f, {});
        return Say("Plus de sortie gardée pour " + FrequencyName(f) + ".\n");
    }
    if (words.empty()) {
        std::string said;
        for (Frequency g : frequency ? std::vector<Frequency>{f} : StationServices(journal)) {
            const auto kept = StationOutputWords(journal, g);
            said += "Sortie de " + FrequencyName(g) + " : " +
                    (kept.empty() ? "aucune (navtex-broadcast output" + On(g) + " --audio … la garde)" : Words(kept)) +
                    ".\n";
        }
        return Say(said);
    }
    std::string refusal;
    if (std::any_of(words.begin(), words.end(),
                    [](const std::string& w) { return w.find_first_not_of(" \t") == std::string::npos; }))
        return Refuse("un mot vide dans la sortie : --audio [PÉRIPH] ou --port NOM.");
    if (!ChoiceOf(words, &refusal))
        return Refuse(refusal);
    if (const std::string shared = SharedTransmitterRefusal(journal, {}, std::pair(f, TransmitterOf(words)));
        !shared.empty())
        return Refuse(shared);
    SetStationOutputWords(journal, f, words);
    return Say("Sortie de " + FrequencyName(f) + " : " + Words(words) + ".\n");
}

int SeriesCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    cli::Parser parser(PROGRAM);
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.size() > 1)
        return Refuse("un seul nom de série est attendu ; mettez-le entre guillemets : series \"CROSS ETEL\".");
    if (!parsed.arguments.empty()) {
        try {
            SetStationSeries(journal, parsed.arguments[0].text);
        } catch (const std::invalid_argument& e) {
            return Refuse(e.what());
        }
    }
    const auto next = NextSeriesNumber(journal, store, journal.Now());
    if (!next)
        return Say("La station n'a pas de série d'avis : navtex-broadcast series NOM la nomme.\n");
    return Say("Série de la station : " + next->series + " ; prochain avis : " + next->Text() + ".\n");
}

int BulletinCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    std::optional<Frequency> frequency;
    std::optional<std::string> weekly;
    std::optional<int> slot;
    bool show = false;
    cli::Parser parser(PROGRAM);
    FrequencyOption(parser, frequency);
    parser.Value("--weekly", "un jour", "lundi, ou off", [&](const std::string& v) {
        weekly = v;
        return std::string();
    });
    parser.Value("--slot", "un créneau du jour", "1", [&](const std::string& v) {
        if (v.empty() || v.size() > 2 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoi(v) < 1)
            return "créneau « " + Printable(v) + " » refusé : son rang dans la journée, 1 pour le premier.";
        slot = std::stoi(v);
        return std::string();
    });
    parser.Flag("--show", [&] { show = true; });
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (!parsed.arguments.empty())
        return Refuse("bulletin ne prend pas d'argument.");
    if (slot && !weekly)
        return Refuse("--slot va avec --weekly JOUR.");
    if (weekly) {
        if (show || frequency)
            return Refuse("--weekly règle le bulletin de chaque semaine, pour tous les services : ni --show ni "
                          "--frequency avec lui.");
        if (*weekly == "off") {
            SetWeeklyBulletin(journal, std::nullopt);
            return Say("Plus de bulletin hebdomadaire.\n");
        }
        const auto day = ParseWeekday(*weekly);
        if (!day)
            return Refuse("jour « " + Printable(*weekly) + " » refusé : lundi, mardi … dimanche, ou off.");
        const BulletinSchedule schedule{*day, slot.value_or(1)};
        for (Frequency f : StationServices(journal)) {
            std::string why;
            if (const auto table = StationSlots(journal, &why, f);
                table && static_cast<int>(table->Starts().size()) < schedule.slot)
                return Refuse(FrequencyName(f) + " n'a que " + std::to_string(table->Starts().size()) +
                              " créneaux par jour : --slot de 1 à " + std::to_string(table->Starts().size()) + ".");
        }
        SetWeeklyBulletin(journal, schedule);
        return Say("Bulletin des avis en vigueur chaque semaine, " + BulletinScheduleText(schedule) +
                   ", sur chaque service, en anglais sur 518 kHz et en français sur les autres.\n");
    }
    const std::int64_t now = journal.Now();
    std::vector<Frequency> services = frequency ? std::vector<Frequency>{*frequency} : StationServices(journal);
    if (show) {
        std::string said;
        for (Frequency f : services)
            said += FrequencyName(f) + " :\n" + BulletinText(store.All(), now, f) + "\n";
        return Say(said);
    }
    std::string said;
    for (Frequency f : services) {
        std::string why;
        const auto table = StationSlots(journal, &why, f);
        if (!table)
            return Refuse(why + ".");
        // On demand, it goes at the service's next slot, and there only.
        const Slot next = table->NextFrom(now);
        try {
            const PutInForce put = PutBulletinInForce(journal, store, f, now, next.end);
            said += put.identity.Text() + " : bulletin des avis en vigueur sur " + FrequencyName(f) +
                    ", au créneau de " + When(next.start) + ".\n";
        } catch (const MessageRefused& e) {
            return Refuse(e.what());
        }
    }
    if (const auto schedule = WeeklyBulletin(journal))
        said += "Le bulletin hebdomadaire part " + BulletinScheduleText(*schedule) + ".\n";
    return Say(said);
}

// ---- run -----------------------------------------------------------------

std::atomic<bool> g_stop{false};

void OnStop(int)
{
    g_stop = true;
}

// « 20261216T101700Z-518-EA12.wav »
std::string BroadcastFileName(double start, Frequency f, const Identity& identity)
{
    const auto t = static_cast<std::time_t>(std::floor(start));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(name) + "-" + std::to_string(FrequencyCode(f)) + "-" + identity.Text() + ".wav";
}

// One service of the station on the air: its slots, its output, its
// broadcaster.
struct ServiceRun {
    Frequency frequency = Frequency::F518;
    OutputChoice choice;
    BroadcasterSetup setup;
    std::unique_ptr<Output> transmitter;
    std::unique_ptr<Output> file;
    std::unique_ptr<audio::FrequencyWatch> watch;
    std::unique_ptr<Broadcaster> broadcaster;
};

// The weekly bulletin: composed a minute before each service's chosen
// slot, valid until that slot's end, so that it lists what is in force as
// it goes. `waitUntil` returns false when the run stops.
void WeeklyBulletins(Journal& journal, const std::vector<std::pair<Frequency, SlotTable>>& tables,
                     const std::function<double()>& now, const std::function<bool(double)>& waitUntil, double until,
                     const std::function<void(const std::string&)>& say)
{
    constexpr std::int64_t AHEAD = 60;
    MessageStore store(journal);
    for (;;) {
        std::optional<BulletinSchedule> schedule;
        try {
            schedule = WeeklyBulletin(journal);
        } catch (const JournalError& e) {
            say(e.what());
        }
        if (!schedule)
            return;
        const auto t = static_cast<std::int64_t>(std::floor(now()));
        std::optional<std::pair<Frequency, Slot>> next;
        for (const auto& [f, table] : tables)
            if (const auto slot = NextBulletinSlot(table, *schedule, t + AHEAD))
                if (!next || slot->start < next->second.start)
                    next = std::pair(f, *slot);
        if (!next || static_cast<double>(next->second.start - AHEAD) >= until)
            return;
        if (!waitUntil(static_cast<double>(next->second.start - AHEAD)))
            return;
        try {
            const PutInForce put = PutBulletinInForce(journal, store, next->first, next->second.start - AHEAD,
                                                      next->second.end);
            say(FormatTime(next->second.start - AHEAD) + " UTC : bulletin des avis en vigueur " + put.identity.Text() +
                " sur " + FrequencyName(next->first));
        } catch (const std::exception& e) {
            say("Le bulletin des avis en vigueur sur " + FrequencyName(next->first) + " n'a pas pu être composé : " +
                e.what());
        }
    }
}

int RunCommand(int argc, char** argv)
{
    OutputChoice choice;
    std::optional<std::string> wavDir;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> until;
    std::optional<Frequency> frequency;
    cli::Parser parser(PROGRAM);
    cli::OutputOptions(parser, choice, false);
    FrequencyOption(parser, frequency);
    parser.Value("--wav-dir", "un dossier", "emissions", [&](const std::string& v) {
        wavDir = v;
        return std::string();
    });
    parser.Value("--from", "une date", "2026-12-16T00:00Z", DateInto(from, "--from"));
    parser.Value("--until", "une date", "2026-12-17T00:00Z", DateInto(until, "--until"));
    bool standby = false;
    parser.Flag("--standby", [&] { standby = true; });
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
    if (from && !wavDir)
        return Refuse("--from simule une journée, écrite dans des fichiers : il va avec --wav-dir.");
    if (wavDir && (!from || !until))
        return Refuse("--wav-dir simule une journée : donnez-en le début et la fin, --from et --until.");
    if (from && until && *until <= *from)
        return Refuse("--until doit venir après --from.");
    if (wavDir && choice.monitor)
        return Refuse("--monitor écoute un émetteur : une journée simulée dans des fichiers ne s'écoute pas.");
    if (wavDir && standby)
        return Refuse("--standby prend la suite d'un diffuseur en service : pas pour une journée simulée.");
    if (!wavDir && choice.kind == OutputChoice::Kind::None && (choice.monitor || choice.audioOptionGiven))
        return Refuse(std::string(choice.monitor ? "--monitor écoute" : "les options audio règlent") +
                      " la sortie choisie : donnez-la, --audio [PÉRIPH] ou --port NOM, ou gardez-les avec elle "
                      "(navtex-broadcast output --audio … " + (choice.monitor ? "--monitor" : "--level …") + ").");
    if (wavDir) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*wavDir, ec))
            return Refuse("le dossier « " + Printable(*wavDir) + " » n'existe pas : créez-le d'abord.");
        // The file's settings: those given, as for --wav.
        choice.kind = OutputChoice::Kind::File;
        choice.filePath = "x.wav";
    }
    if (choice.kind != OutputChoice::Kind::None)
        if (const std::string refusal = choice.Check(); !refusal.empty())
            return Refuse(refusal);

    // The clock: the system's, or a simulated day played at full speed.
    const bool simulated = from.has_value();
    std::atomic<double> heartbeat{0};
    const auto systemNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const auto liveWait = [&](double t) {
        while (!g_stop && systemNow() < t) {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.2, t - systemNow())));
            heartbeat = systemNow();
        }
        return !g_stop;
    };
    std::unique_ptr<SharedClock> shared;
    const std::function<double()> now = [&]() -> double { return shared ? shared->Now() : systemNow(); };

    // A simulated day never writes the station's file: it plays on a copy,
    // left beside its sound files as that day's journal.
    const std::string stationPath = Journal::DefaultPath();
    std::string path = stationPath;
    if (simulated) {
        path = (std::filesystem::path(*wavDir) / "journal.sqlite").string();
        try {
            Journal(stationPath, {}, JournalAccess::ReadOnly).CopyTo(path);
        } catch (const JournalError& e) {
            return Fail(e.what());
        }
    }
    Station station(PROGRAM, path, [&] { return static_cast<std::int64_t>(std::floor(now())); });
    // Live, nothing waits for the file before a send: what it cannot take
    // at once is kept and written later.
    station.SetPatience(simulated ? 10000 : 200);
    if (simulated)
        station.SimulateTheAir();

    // The services on the air: the one named, or each of the station's.
    std::vector<Frequency> services;
    std::vector<std::pair<Frequency, SlotTable>> tables;
    std::vector<ServiceRun> runs;
    bool weekly = false;
    try {
        std::unique_ptr<Journal> settings = std::make_unique<Journal>(path, Journal::Clock{}, JournalAccess::ReadOnly);
        const std::vector<Frequency> all = StationServices(*settings);
        if (frequency)
            services = {*frequency};
        else if (choice.kind != OutputChoice::Kind::None && !wavDir && all.size() > 1)
            return Refuse("la station a " + std::to_string(all.size()) +
                          " services : une sortie nommée va avec --frequency, ou, sans sortie, chacun part sur la "
                          "sienne (navtex-broadcast output --frequency F …).");
        else
            services = all;
        for (Frequency f : services) {
            ServiceRun run;
            run.frequency = f;
            std::string why;
            const auto table = station.Slots(&why, f);
            if (!table)
                return Refuse(why + ".");
            tables.emplace_back(f, *table);
            run.setup.frequency = f;
            run.setup.slots = *table;
            run.setup.phasing = station.Phasing(f);
            if (choice.kind != OutputChoice::Kind::None) {
                run.choice = choice;
            } else {
                const std::vector<std::string> words = StationOutputWords(*settings, f);
                if (words.empty())
                    return Refuse("aucune sortie pour " + FrequencyName(f) + " : nommez-la (--audio [PÉRIPH], --port "
                                  "NOM ou --wav-dir DOSSIER), ou gardez-la avec navtex-broadcast output" + On(f) +
                                  " --audio ….");
                std::string refusal;
                const auto kept = ChoiceOf(words, &refusal);
                if (!kept)
                    return Refuse("la sortie gardée pour " + FrequencyName(f) + " (" + Words(words) +
                                  ") est refusée : " + refusal);
                run.choice = *kept;
            }
            runs.push_back(std::move(run));
        }
        if (choice.kind == OutputChoice::Kind::None)
            if (const std::string meet = SharedTransmitterRefusal(*settings); !meet.empty())
                return Refuse(meet);
        weekly = WeeklyBulletin(*settings).has_value();
    } catch (const JournalError& e) {
        return Fail(e.what());
    }
    if (const std::string note = station.TakeOpeningNote(); !note.empty())
        std::cerr << PROGRAM << " : attention, " << note << '\n';

    struct sigaction action {};
    action.sa_handler = OnStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    // One broadcaster on the air for a station: a second would send every
    // slot's messages again. A simulated day sends nothing.
    std::optional<BroadcasterLock> only;
    if (!simulated) {
        bool said = false;
        while (!g_stop) {
            std::string holder;
            try {
                only = BroadcasterLock::TryTake(stationPath, static_cast<std::int64_t>(systemNow()), &holder);
            } catch (const std::runtime_error& e) {
                return Fail(e.what());
            }
            if (only)
                break;
            if (!standby)
                return Refuse("un diffuseur tourne déjà sur cette station : " + holder +
                              ". Un seul diffuseur par station ; --standby attend qu'il s'arrête pour prendre la "
                              "suite.");
            if (!said)
                std::cout << "En attente : " << holder << " diffuse ; celui-ci prendra la suite quand il s'arrêtera.\n"
                          << std::flush;
            said = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (!only)
            return 0;
    }

    // Several services speak at once: each line says which.
    std::mutex sayMutex;
    const bool named = runs.size() > 1;
    const auto sayFor = [&sayMutex](std::string prefix) {
        return [&sayMutex, prefix](const std::string& line) {
            std::lock_guard lock(sayMutex);
            std::cout << prefix << line << '\n';
            std::cout.flush();
        };
    };
    // One participant of the simulated clock for each service, and one
    // before them for the weekly bulletin.
    const int bulletinIndex = weekly ? 0 : -1;
    const int first = weekly ? 1 : 0;
    if (simulated)
        shared = std::make_unique<SharedClock>(static_cast<int>(runs.size()) + first, static_cast<double>(*from));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ServiceRun& run = runs[i];
        BroadcasterSetup& setup = run.setup;
        setup.program = PROGRAM;
        if (!simulated)
            setup.recording = [](bool recording, const std::string& problem) {
                // The service's status line says it too (systemctl status).
                sd_notify(0, recording
                                 ? "STATUS=Diffusion en cours"
                                 : ("STATUS=Diffusion en cours, SANS INSCRIPTION au fichier de la station : " + problem)
                                       .c_str());
                if (!recording)
                    std::cerr << PROGRAM << " : ATTENTION, les émissions ne sont plus inscrites : " << problem << '\n';
            };
        setup.say = sayFor(named ? FrequencyName(run.frequency) + " : " : std::string());
        if (wavDir) {
            const FskSettings settings = run.choice.Settings();
            setup.outputFor = [&run, &wavDir, settings](const Emission& emission, double start) -> Output& {
                run.file = std::make_unique<audio::FileOutput>(
                    (std::filesystem::path(*wavDir) / BroadcastFileName(start, run.frequency, emission.identity))
                        .string(),
                    settings);
                return *run.file;
            };
        } else {
            if (run.choice.monitor) {
                const FskSettings settings = run.choice.Settings();
                setup.monitor = audio::MonitorChoice{run.choice.monitorDevice, settings.centreHz, settings.reverse};
                run.watch = std::make_unique<audio::FrequencyWatch>(*setup.monitor, systemNow);
                setup.listen = [&run](bool on) {
                    if (on)
                        run.watch->Start();
                    else
                        run.watch->Stop();
                };
                setup.heard = [&run, problemSaid = std::string()]() mutable {
                    const audio::FrequencyWatch::Heard heard = run.watch->State();
                    Air air;
                    // An input that cannot be listened to hears nothing: the
                    // broadcast at once keeps the rules of a station without a
                    // monitor, and that is said.
                    air.monitored = heard.problem.empty();
                    air.listeningSince = heard.since;
                    air.lastHeard = heard.last;
                    air.messageOpen = heard.open;
                    if (!heard.problem.empty() && heard.problem != problemSaid)
                        run.setup.say("L'écoute de la fréquence est impossible : " + heard.problem);
                    problemSaid = heard.problem;
                    return air;
                };
            }
            OutputChoice transmitterChoice = run.choice;
            transmitterChoice.monitor = false;
            run.transmitter = MakeOutput(transmitterChoice);
            setup.outputFor = [&run](const Emission&, double) -> Output& { return *run.transmitter; };
            try {
                run.transmitter->Prepare();
            } catch (const std::exception& e) {
                // Each broadcast tries again: a transmitter switched on later is taken.
                setup.say("La sortie « " + run.transmitter->Name() + " » ne s'ouvre pas encore : " + e.what());
            }
        }
        BroadcastClock clock;
        if (simulated) {
            clock = shared->For(static_cast<int>(i) + first);
        } else {
            clock.now = systemNow;
            clock.waitUntil = [&liveWait](double t) { liveWait(t); };
            clock.sent = [](double) {};
        }
        run.broadcaster = std::make_unique<Broadcaster>(station, setup, clock);
    }

    std::atomic<bool> done{false};
    std::thread watcher;
    if (!simulated) {
        if (!SystemClockSynchronised()) {
            const std::string said = "l'horloge du système n'est pas synchronisée (NTP) : les créneaux peuvent être "
                                     "manqués, ou déborder sur ceux d'une autre station";
            std::cerr << PROGRAM << " : attention, " << said << ".\n";
            station.Note("horloge non synchronisée", said);
        }
        for (const ServiceRun& run : runs)
            std::cout << "Diffusion" << (named ? " de " + FrequencyName(run.frequency) : std::string()) << " sur « "
                      << run.transmitter->Name() << " », créneaux " << run.setup.slots.Text()
                      << " UTC. Ctrl-C ou SIGTERM l'arrête.\n";
        std::cout.flush();
        heartbeat = systemNow();
        std::uint64_t watchdog = 0;
        const bool notify = sd_watchdog_enabled(0, &watchdog) > 0;
        sd_notify(0, "READY=1\nSTATUS=Diffusion en cours");
        watcher = std::thread([&done, &runs, &heartbeat, &systemNow, notify, watchdog] {
            auto lastPing = std::chrono::steady_clock::now();
            while (!done) {
                bool sending = false;
                for (ServiceRun& run : runs) {
                    if (g_stop)
                        run.broadcaster->Stop();
                    sending = sending || run.broadcaster->Sending();
                }
                // Alive while the loops turn or a send goes on.
                const bool alive = systemNow() - heartbeat < 30 || sending;
                if (notify && alive &&
                    std::chrono::steady_clock::now() - lastPing > std::chrono::microseconds(watchdog / 2)) {
                    sd_notify(0, "WATCHDOG=1");
                    lastPing = std::chrono::steady_clock::now();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    const double end = until ? static_cast<double>(*until) : 1e18;
    // Each service in its own thread; the first here.
    std::vector<std::thread> threads;
    // A service that stops on a fault stops the others: one clock, one run.
    std::mutex faultMutex;
    std::string fault;
    const auto runService = [&](std::size_t i) {
        if (shared)
            shared->Start(static_cast<int>(i) + first);
        try {
            runs[i].broadcaster->Run(end);
        } catch (const std::exception& e) {
            std::lock_guard lock(faultMutex);
            fault = FrequencyName(runs[i].frequency) + " : " + e.what();
            g_stop = true;
            for (ServiceRun& other : runs)
                other.broadcaster->Stop();
        }
        if (shared)
            shared->Finish(static_cast<int>(i) + first);
    };
    if (weekly)
        threads.emplace_back([&] {
            // Its own connection to the station's file, on the run's clock.
            try {
                Journal journal(path, [&] { return static_cast<std::int64_t>(std::floor(now())); });
                if (shared) {
                    shared->Start(bulletinIndex);
                    WeeklyBulletins(
                        journal, tables, now,
                        [&](double t) {
                            shared->WaitUntil(bulletinIndex, t);
                            return true;
                        },
                        end, sayFor(""));
                } else {
                    WeeklyBulletins(journal, tables, now, liveWait, end, sayFor(""));
                }
            } catch (const std::exception& e) {
                sayFor("")(std::string("Les bulletins hebdomadaires s'arrêtent : ") + e.what());
            }
            if (shared)
                shared->Finish(bulletinIndex);
        });
    for (std::size_t i = 1; i < runs.size(); ++i)
        threads.emplace_back(runService, i);
    runService(0);
    for (std::thread& t : threads)
        t.join();
    done = true;
    if (watcher.joinable())
        watcher.join();
    if (!simulated)
        sd_notify(0, "STOPPING=1");
    if (!fault.empty())
        std::cerr << PROGRAM << " : la diffusion s'arrête sur une erreur, " << fault << '\n';
    long sends = 0;
    for (const ServiceRun& run : runs)
        sends += run.broadcaster->Sends();
    std::cout << sends << (sends > 1 ? " émissions" : " émission")
              << (simulated ? std::string(sends > 1 ? ", écrites" : ", écrite") + " dans « " + *wavDir +
                                  " », son journal dans « " + path + " »"
                            : std::string())
              << ".\n";
    std::cout.flush();
    if (!fault.empty())
        return EXIT_FAILED;
    // What the file never took is not lost: said here, for the system's
    // journal to keep.
    if (const std::vector<std::string> kept = station.UnwrittenLines(); !kept.empty()) {
        std::cerr << PROGRAM << " : " << kept.size()
                  << " inscriptions n'ont pas pu être écrites dans le fichier de la station (" << station.WriteProblem()
                  << ") :\n";
        for (const std::string& line : kept)
            std::cerr << "  " << line << '\n';
        return EXIT_UNRECORDED;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Refuse("une sous-commande est attendue : " + std::string(COMMANDS) + ".");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h")
        return cli::Print(PROGRAM, HELP);
    // The subcommand's own options, as if it were the program.
    const int subArgc = argc - 1;
    char** subArgv = argv + 1;
    if (command == "run")
        return RunCommand(subArgc, subArgv);
    static const std::vector<std::string> known{"station", "slots", "phasing", "subjects", "output", "series",
                                                "add", "check", "list", "cancel", "bulletin"};
    if (std::find(known.begin(), known.end(), command) == known.end())
        return Refuse("sous-commande inconnue « " + Printable(command) + " » : " + COMMANDS + ".");
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")
            return cli::Print(PROGRAM, HELP);
    try {
        // Reading never needs the right to write nor free space: a command
        // that only shows reads the file as it stands when it cannot open
        // it to write.
        bool onlyOptions = true;
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) != "--frequency" && (i == 2 || std::string(argv[i - 1]) != "--frequency"))
                onlyOptions = false;
        const bool showing =
            command == "list" || command == "check" ||
            ((command == "station" || command == "slots" || command == "phasing" || command == "subjects" ||
              command == "output" || command == "series") &&
             onlyOptions);
        std::unique_ptr<Journal> opened;
        try {
            opened = std::make_unique<Journal>(Journal::DefaultPath());
        } catch (const JournalError&) {
            if (!showing)
                throw;
            opened = std::make_unique<Journal>(Journal::DefaultPath(), Journal::Clock{}, JournalAccess::ReadOnly);
        }
        Journal& journal = *opened;
        // What the opening found and did (an empty file made the station's,
        // a damaged one): said, never done silently.
        if (!journal.OpeningNote().empty())
            std::cerr << PROGRAM << " : attention, " << journal.OpeningNote() << '\n';
        MessageStore store(journal);
        if (command == "station")
            return StationCommand(subArgc, subArgv, journal, store);
        if (command == "phasing")
            return PhasingCommand(subArgc, subArgv, journal);
        if (command == "subjects")
            return SubjectsCommand(subArgc, subArgv, journal);
        if (command == "slots")
            return SlotsCommand(subArgc, subArgv, journal);
        if (command == "output")
            return OutputCommand(subArgc, subArgv, journal);
        if (command == "series")
            return SeriesCommand(subArgc, subArgv, journal, store);
        if (command == "add")
            return AddCommand(subArgc, subArgv, journal, store);
        if (command == "check")
            return CheckCommand(subArgc, subArgv, journal);
        if (command == "list")
            return ListCommand(subArgc, subArgv, journal, store);
        if (command == "bulletin")
            return BulletinCommand(subArgc, subArgv, journal, store);
        return CancelCommand(subArgc, subArgv, journal, store);
    } catch (const JournalError& e) {
        return Fail(e.what());
    }
}
