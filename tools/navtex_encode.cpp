// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-encode: the displays of the station window on the command line.
#include "FonctionsC.h"
#include "NavtexCodes.h"
#include "CommandLine.h"
#include "Emission.h"
#include "TextCheck.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* HELP = R"(Usage : navtex-encode [--id B1B2B3B4] [--bits] TEXTE
        navtex-encode [--id B1B2B3B4] [--bits] -
        navtex-encode [--id B1B2B3B4] [--bits] -- TEXTE

Code un message NAVTEX comme la fenêtre de la station et affiche sur la
sortie standard exactement trois lignes :
  ASCII: les codes des caractères du texte
  NAVTEX: les codes NAVTEX du texte, inversions lettres/chiffres comprises
  MODE B: la partie du flux mode B (FEC) que la fenêtre affiche
les octets en hexadécimal, séparés par une espace.

  --id EA12   l'identité du message après ZCZC : la station (B1, une
              lettre), l'objet (B2, une lettre) et le numéro (B3 B4, deux
              chiffres) ; YA00 par défaut. 00 : message que les récepteurs
              impriment à chaque réception
  --bits      affiche à la place les bits de l'émission, les mêmes sur le
              port parallèle (ligne D0) et en audio : sept caractères 0/1
              par ligne, une ligne par caractère émis (synchronisation, flux
              mode B et caractère de fin)
  -           lit le texte sur l'entrée standard, jusqu'à sa fin (Ctrl-D au
              clavier) : une seule ligne, non vide, suivie ou non d'un saut
              de ligne
  --          termine les options : l'argument suivant est le texte, même
              s'il commence par un tiret (navtex-encode -- "-5 DEGRES")
  --help, -h  affiche cette aide

Le texte est lu en UTF-8. Il compte au plus 100 caractères : lettres non
accentuées (les minuscules prennent le code des majuscules), chiffres,
espace et ponctuation. Un message vide ne se demande que par un argument
vide : navtex-encode "".

Codes de retour :
  0  message codé et affiché
  1  écriture impossible sur la sortie standard
  2  texte refusé, ou options incorrectes : rien n'est affiché sur la
     sortie standard et la raison est écrite sur la sortie d'erreur
)";

std::string Joined(const std::string& entries)
{
    // Display entries each end with a space; the line separates them by one.
    return entries.empty() ? entries : entries.substr(0, entries.size() - 1);
}

int Refuse(const std::string& reason)
{
    return navtex::cli::Refuse("navtex-encode", reason);
}

int Print(const std::string& out)
{
    return navtex::cli::Print("navtex-encode", out);
}

// The bits of one emission, the same whatever output carries them.
int PrintLineBits(const navtex::Emission& emission)
{
    std::string out;
    out.reserve(emission.bits.size() / navtex::BITS_PER_CHARACTER * (navtex::BITS_PER_CHARACTER + 1));
    for (std::size_t i = 0; i < emission.bits.size(); ++i) {
        out += emission.bits[i] ? '1' : '0';
        if (i % navtex::BITS_PER_CHARACTER == navtex::BITS_PER_CHARACTER - 1)
            out += '\n';
    }
    return Print(out);
}

} // namespace

int main(int argc, char** argv)
{
    // The system's reasons (a full disk...) in the operator's language.
    std::setlocale(LC_MESSAGES, "");

    bool bits = false;
    navtex::Identity id;
    navtex::cli::Parser parser("navtex-encode");
    parser.Help().UnknownHint("Pour un texte qui commence par un tiret, mettez -- devant : navtex-encode -- TEXTE.");
    parser.Flag("--bits", [&bits] { bits = true; });
    navtex::cli::IdentityOption(parser, &id);
    const navtex::cli::Parser::Result parsed = parser.Parse(argc, argv);
    if (parsed.help)
        return Print(HELP);
    if (!parsed.refusal.empty())
        return Refuse(parsed.refusal + "\nVoir navtex-encode --help.");
    if (parsed.arguments.size() > 1)
        return Refuse("un seul texte est attendu ; mettez-le entre guillemets.\n"
                      "Voir navtex-encode --help.");
    const bool haveText = !parsed.arguments.empty();
    const std::string text = haveText ? parsed.arguments[0].text : std::string();
    // After --, "-" is the text itself: the only way to send a lone hyphen.
    const bool fromStandardInput = haveText && !parsed.arguments[0].afterDashes && text == "-";
    if (!haveText)
        return Refuse("aucun texte à coder.\nVoir navtex-encode --help.");
    const navtex::cli::MessageText message = navtex::cli::TakeText("navtex-encode", text, fromStandardInput);
    if (!message.refusal.empty())
        return Refuse(message.refusal);

    navtex::WorkingBuffers buffers;
    const navtex::Generation g = navtex::Generate(buffers, message.ascii, id);
    if (bits)
        return PrintLineBits(navtex::MakeEmission(id, message.ascii));
    return Print("ASCII: " + Joined(g.ascii) + "\nNAVTEX: " + Joined(g.navtex) + "\nMODE B: " + Joined(g.modeB) +
                 "\n");
}
