// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "OutputLock.h"
#include "OutputOptions.h"
#include "Plan.h"
#include "Schedule.h"
#include "StationSettings.h"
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

constexpr const char* HELP = R"(Usage : navtex-broadcast station [B1 [--renumber]]
        navtex-broadcast slots [B1] [--set HH:MM,HH:MM,… | --reset]
        navtex-broadcast phasing [SECONDES]
        navtex-broadcast subjects [--allow B2 | --reset]
        navtex-broadcast add [--priority vital|important|routine]
                             [--subject B2] [--number NN] [--at DATE]
                             [--until DATE] [--relay] TEXTE|-
        navtex-broadcast list
        navtex-broadcast cancel B1B2B3B4|--id N [--at DATE | --now]
        navtex-broadcast run SORTIE [--monitor [ENTRÉE]] [--standby]
                             [options audio]
        navtex-broadcast run --wav-dir DOSSIER --from DATE --until DATE

La diffusion programmée d'une station côtière NAVTEX : ses créneaux, les
messages en vigueur, et le diffuseur qui les émet à chacun de ses créneaux,
sans opérateur, jusqu'à ce qu'ils soient annulés ou expirés.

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
  subjects       les objets (B2) permis : ceux en usage (A à H, J, K, L,
                 V à Z) ; --allow en permet un que le Manuel NAVTEX marque
                 « non utilisé » (I, M à U), donné à la station pour ses
                 essais ; --reset revient aux seuls objets en usage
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
    --relay      un message reçu que l'on relaie : son en-tête ZCZC et sa
                 fin NNNN sont retirés, la station met les siens
  list           les messages en vigueur, avec leur prochaine émission et
                 la dernière (résultat et contrôle à l'écoute), et ce que
                 les créneaux portent quand ils ne les portent pas tous
  cancel ID      arrête les émissions du message B1B2B3B4 ; --id N désigne
                 un message parmi plusieurs de même identité (deux VITAL
                 en 00). Une émission de lui en cours va jusqu'à son NNNN ;
    --now        l'arrête tout de suite (caractère de fin compris)
  run SORTIE     diffuse jusqu'à l'arrêt (Ctrl-C, SIGTERM ou SIGHUP, qui
                 terminent proprement l'émission en cours). SORTIE :
                 --audio [PÉRIPH], --port NOM, ou --wav-dir DOSSIER (un
                 fichier par émission). Un seul diffuseur par station : un
                 second refuse de démarrer et nomme le premier
    --monitor    écoute une entrée son : contrôle à l'écoute de chaque
                 émission, et avant un message VITAL ou IMPORTANT, attend
                 que la fréquence soit libre (aucun signal NAVTEX entendu)
    --standby    attend, sans émettre, que le diffuseur en place s'arrête,
                 puis prend la suite
    --from, --until
                 avec --wav-dir : une journée simulée, jouée sans attendre,
                 chaque émission écrite dans
                 DOSSIER/AAAAMMJJTHHMMSSZ-B1B2B3B4.wav, à l'heure simulée ;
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

// The station's table, or why there is none.
std::optional<SlotTable> Table(const Journal& journal, std::string* why)
{
    return StationSlots(journal, why);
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

int StationCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    bool renumber = false;
    cli::Parser parser(PROGRAM);
    parser.Flag("--renumber", [&] { renumber = true; });
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.size() > 1)
        return Refuse("une seule lettre de station est attendue.");
    if (parsed.arguments.empty()) {
        if (renumber)
            return Refuse("--renumber va avec la nouvelle lettre : navtex-broadcast station B1 --renumber.");
        const auto letter = StationLetter(journal);
        if (!letter)
            return Say("Aucune lettre de station (B1) n'est choisie : navtex-broadcast station B1 la choisit.\n");
        return Say(std::string("Station ") + *letter + ".\n");
    }
    const std::string& value = parsed.arguments[0].text;
    if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return Refuse("lettre de station « " + Printable(value) + " » refusée : une lettre de A à Z (B1).");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    std::vector<Renumbered> renumbered;
    try {
        renumbered = ChangeStationLetter(journal, store, letter, renumber);
    } catch (const MessageRefused& e) {
        return Refuse(std::string(e.what()) + " navtex-broadcast station " + letter + " --renumber le fait.");
    }
    std::string said = std::string("Station ") + letter + " choisie.\n";
    for (const Renumbered& r : renumbered)
        said += r.was.Text() + " devient " + r.now.Text() + ".\n";
    if (!SlotTable::ForStation(letter) && !journal.Setting(SLOT_TABLE_SETTING))
        said += std::string("La lettre ") + letter +
                " n'a pas de créneaux publiés : donnez-les avec navtex-broadcast slots --set HH:MM,….\n";
    return Say(said);
}

int SubjectsCommand(int argc, char** argv, Journal& journal)
{
    std::optional<char> allow;
    bool reset = false;
    cli::Parser parser(PROGRAM);
    parser.Value("--allow", "un objet", "T", [&](const std::string& v) {
        if (v.size() != 1 || !std::isalpha(static_cast<unsigned char>(v[0])))
            return "objet « " + Printable(v) + " » refusé : une lettre de A à Z (B2).";
        allow = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
        return std::string();
    });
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
    cli::Parser parser(PROGRAM);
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
            SetStationPhasing(journal, *seconds);
        } catch (const std::invalid_argument& e) {
            return Refuse(e.what());
        }
    }
    const int characters = StationPhasing(journal);
    return Say("Phasage avant chaque message : " + FrenchNumber(PhasingSeconds(characters)) + " s (" +
               std::to_string(characters) + " caractères).\n");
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
// lines allowed; with `relay`, a relayed message's frame taken off.
std::optional<std::string> ReadText(const cli::Argument& argument, bool relay, std::string* refusal)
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
PlanInput PlanNow(const Journal& journal, const MessageStore& store, const SlotTable& table)
{
    PlanInput in;
    in.now = static_cast<double>(journal.Now());
    in.table = table;
    in.messages = store.All();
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

int AddCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    Priority priority = Priority::Routine;
    char subject = 'A';
    std::optional<int> number;
    std::optional<std::int64_t> at;
    std::optional<std::int64_t> until;
    bool relay = false;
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
    parser.Flag("--relay", [&] { relay = true; });
    const auto parsed = parser.Parse(argc, argv);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal);
    if (parsed.arguments.empty())
        return Refuse("aucun texte à mettre en vigueur.");
    if (parsed.arguments.size() > 1)
        return Refuse("un seul texte est attendu ; mettez-le entre guillemets, ou donnez - pour l'entrée standard.");
    std::string refusal;
    const auto text = ReadText(parsed.arguments[0], relay, &refusal);
    if (!text)
        return Refuse(refusal);
    const auto letter = StationLetter(journal);
    if (!letter)
        return Refuse("la station n'a pas de lettre (B1) : choisissez-la avec navtex-broadcast station B1.");
    PutInForce put;
    try {
        put = PutMessageInForce(journal, store, {*letter, subject, number, priority, *text, at.value_or(journal.Now()), until});
    } catch (const MessageRefused& e) {
        return Refuse(e.what());
    }
    std::string why;
    const auto table = Table(journal, &why);
    std::string said = put.identity.Text() + " mis en vigueur (" + PriorityName(priority) + ", " +
                       std::to_string(text->size()) + " caractères, " + FrenchNumber(put.seconds) + " s sur l'air)";
    if (put.overflowed)
        said += std::string(", sous l'objet L : les 99 numéros de l'objet ") + subject + " sont pris";
    said += ".\n";
    if (table) {
        const PlanInput plan = PlanNow(journal, store, *table);
        said += "Prochaine émission : " + NextText(NextBroadcasts(plan), put.id, plan.now) + ".\n";
        if (const std::string load = SlotLoad(plan); !load.empty())
            said += "Les créneaux ne portent pas tout : " + load + ".\n";
    } else {
        said += "Il ne partira pas tant que " + why + ".\n";
    }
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
    std::map<std::int64_t, double> next;
    std::string load;
    if (table) {
        const PlanInput plan = PlanNow(journal, store, *table);
        next = NextBroadcasts(plan);
        load = SlotLoad(plan);
    }
    const std::vector<Message> shown = store.InForceOrToCome(now);
    std::map<std::string, int> sharing;
    for (const Message& m : shown)
        ++sharing[m.identity.Text()];
    std::string out;
    for (const Message& m : shown) {
        std::string first = m.text.substr(0, m.text.find('\n'));
        if (first.size() > 48)
            first = first.substr(0, 47) + "…";
        out += m.identity.Text();
        if (sharing[m.identity.Text()] > 1)
            out += " (n° " + std::to_string(m.id) + ")";
        out += "  " + PriorityName(m.priority) + "  prochaine : " +
               (table ? NextText(next, m.id, static_cast<double>(now)) : "aucune (" + why + ")");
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
        out += "\n  « " + Printable(first) + " »\n";
    }
    if (out.empty())
        out = "Aucun message en vigueur.\n";
    else if (!load.empty())
        out += "Les créneaux ne portent pas tout : " + load + ".\n";
    return Say(out);
}

int CancelCommand(int argc, char** argv, Journal& journal, MessageStore& store)
{
    std::optional<std::int64_t> at;
    std::optional<std::int64_t> id;
    bool now = false;
    cli::Parser parser(PROGRAM);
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
        const std::vector<Message> found = store.InForceAs(*identity, when);
        if (found.empty())
            return Refuse(identity->Text() + " n'est pas en vigueur" + (at ? " le " + FormatTime(when) + " UTC" : "") +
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
    if (wavDir && standby)
        return Refuse("--standby prend la suite d'un diffuseur en service : pas pour une journée simulée.");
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
    Station station(PROGRAM, path, [&] { return static_cast<std::int64_t>(std::floor(clock.now())); });
    // Live, nothing waits for the file before a send: what it cannot take
    // at once is kept and written later.
    station.SetPatience(simulated ? 10000 : 200);
    std::string why;
    std::optional<SlotTable> table;
    int phasing = 0;
    try {
        table = station.Slots(&why);
        phasing = station.Phasing();
    } catch (const JournalError& e) {
        return Fail(e.what());
    }
    if (!table)
        return Refuse(why + ".");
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

    BroadcasterSetup setup;
    setup.program = PROGRAM;
    setup.slots = *table;
    setup.phasing = phasing;
    if (!simulated)
        setup.recording = [](bool recording, const std::string& problem) {
            // The service's status line says it too (systemctl status).
            sd_notify(0, recording ? "STATUS=Diffusion en cours"
                                   : ("STATUS=Diffusion en cours, SANS INSCRIPTION au fichier de la station : " + problem)
                                         .c_str());
            if (!recording)
                std::cerr << PROGRAM << " : ATTENTION, les émissions ne sont plus inscrites : " << problem << '\n';
        };
    setup.say = [](const std::string& line) {
        std::cout << line << '\n';
        std::cout.flush();
    };
    std::unique_ptr<Output> transmitter;
    std::unique_ptr<Output> file;
    std::unique_ptr<audio::FrequencyWatch> watch;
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
            watch = std::make_unique<audio::FrequencyWatch>(*setup.monitor, systemNow);
            setup.listen = [&watch](bool on) {
                if (on)
                    watch->Start();
                else
                    watch->Stop();
            };
            setup.heard = [&watch, &setup, problemSaid = std::string()]() mutable {
                const audio::FrequencyWatch::Heard heard = watch->State();
                Air air;
                // An input that cannot be listened to hears nothing: the
                // broadcast at once keeps the rules of a station without a
                // monitor, and that is said.
                air.monitored = heard.problem.empty();
                air.listeningSince = heard.since;
                air.lastHeard = heard.last;
                air.messageOpen = heard.open;
                if (!heard.problem.empty() && heard.problem != problemSaid)
                    setup.say("L'écoute de la fréquence est impossible : " + heard.problem);
                problemSaid = heard.problem;
                return air;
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
    Broadcaster broadcaster(station, setup, clock);

    std::atomic<bool> done{false};
    std::thread watcher;
    if (!simulated) {
        if (!SystemClockSynchronised()) {
            const std::string said = "l'horloge du système n'est pas synchronisée (NTP) : les créneaux peuvent être "
                                     "manqués, ou déborder sur ceux d'une autre station";
            std::cerr << PROGRAM << " : attention, " << said << ".\n";
            station.Note("horloge non synchronisée", said);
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
    const long sends = broadcaster.Sends();
    std::cout << sends << (sends > 1 ? " émissions" : " émission")
              << (simulated ? std::string(sends > 1 ? ", écrites" : ", écrite") + " dans « " + *wavDir +
                                  " », son journal dans « " + path + " »"
                            : std::string())
              << ".\n";
    std::cout.flush();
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
        return Refuse("une sous-commande est attendue : station, slots, phasing, subjects, add, list, cancel ou run.");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h")
        return cli::Print(PROGRAM, HELP);
    // The subcommand's own options, as if it were the program.
    const int subArgc = argc - 1;
    char** subArgv = argv + 1;
    if (command == "run")
        return RunCommand(subArgc, subArgv);
    if (command != "station" && command != "slots" && command != "phasing" && command != "subjects" &&
        command != "add" && command != "list" && command != "cancel")
        return Refuse("sous-commande inconnue « " + Printable(command) +
                      " » : station, slots, phasing, subjects, add, list, cancel ou run.");
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")
            return cli::Print(PROGRAM, HELP);
    try {
        // Reading never needs the right to write nor free space: a command
        // that only shows reads the file as it stands when it cannot open
        // it to write.
        const bool showing =
            command == "list" ||
            ((command == "station" || command == "slots" || command == "phasing" || command == "subjects") && argc <= 2);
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
        if (command == "add")
            return AddCommand(subArgc, subArgv, journal, store);
        if (command == "list")
            return ListCommand(subArgc, subArgv, journal, store);
        return CancelCommand(subArgc, subArgv, journal, store);
    } catch (const JournalError& e) {
        return Fail(e.what());
    }
}
