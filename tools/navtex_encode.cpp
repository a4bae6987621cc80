// navtex-encode: the displays of the station window on the command line.
#include "FonctionsC.h"
#include "SimulatedModulator.h"
#include "TextCheck.h"
#include "Transmitter.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr int EXIT_REFUSED = 2;

constexpr const char* HELP = R"(Usage : navtex-encode [--bits] TEXTE
        navtex-encode [--bits] -

Code un message NAVTEX comme la fenêtre de la station et affiche sur la
sortie standard exactement trois lignes :
  ASCII: les codes des caractères du texte
  NAVTEX: les codes NAVTEX du texte, inversions lettres/chiffres comprises
  MODE B: la partie du flux mode B (FEC) que la fenêtre affiche
chaque octet en hexadécimal, séparés par une espace.

  --bits   affiche à la place les bits que l'émission met sur la ligne D0,
           sur un modulateur simulé : sept caractères 0/1 par ligne, une
           ligne par caractère émis (synchronisation, flux mode B et
           caractère de fin)
  -        lit le texte sur l'entrée standard (une ligne)
  --help   affiche cette aide

Le texte est lu en UTF-8. Il compte au plus 100 caractères : lettres non
accentuées (les minuscules prennent le code des majuscules), chiffres,
espace et ponctuation. Un texte refusé n'affiche rien sur la sortie
standard ; la raison est écrite sur la sortie d'erreur et le code de
retour est 2.
)";

std::string Joined(const std::string& entries)
{
    // Display entries each end with a space; the line separates them by one.
    return entries.empty() ? entries : entries.substr(0, entries.size() - 1);
}

int Refuse(const std::string& reason)
{
    std::cerr << "navtex-encode : " << reason << '\n';
    return EXIT_REFUSED;
}

// The same transmission steps as the window, on a modulator whose clock
// steps with each poll.
int PrintLineBits(const navtex::WorkingBuffers& buffers)
{
    navtex::port::SimulatedModulator modulator;
    modulator.UseSteppedClock(true);
    navtex::PreparePort(modulator);
    navtex::Transmitter transmitter(modulator, [&] { return modulator.SteppedTime(); });
    const navtex::TransmissionResult result = transmitter.Send(buffers.ModeBBuffer);
    if (result.outcome != navtex::Outcome::Completed)
        return Refuse(result.reason);
    const std::vector<int> line = modulator.WrittenBits();
    std::string out;
    out.reserve(line.size() / 7 * 8);
    for (std::size_t i = 0; i < line.size(); ++i) {
        out += line[i] ? '1' : '0';
        if (i % 7 == 6)
            out += '\n';
    }
    std::cout << out;
    return std::cout.flush() ? 0 : 1;
}


} // namespace

int main(int argc, char** argv)
{
    std::string text;
    bool haveText = false;
    bool bits = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        }
        if (arg == "--bits") {
            bits = true;
            continue;
        }
        if (haveText)
            return Refuse("un seul texte est attendu ; mettez-le entre guillemets.\n"
                          "Voir navtex-encode --help.");
        if (arg == "-") {
            if (!std::getline(std::cin, text) && !std::cin.eof())
                return Refuse("impossible de lire l'entrée standard.");
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return Refuse("option inconnue « " + std::string(arg) +
                          " ».\nVoir navtex-encode --help.");
        } else {
            text = arg;
        }
        haveText = true;
    }
    if (!haveText)
        return Refuse("aucun texte à coder.\nVoir navtex-encode --help.");

    navtex::Utf8Error bad{};
    const auto decoded = navtex::DecodeUtf8(text, &bad);
    if (!decoded) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "octet 0x%02X à la position %zu", bad.byte, bad.offset);
        return Refuse(std::string("le texte n'est pas de l'UTF-8 valide (") + detail + ").");
    }
    const navtex::TextCheck check = navtex::CheckText(*decoded);
    if (!check.Accepted())
        return Refuse(check.FrenchReason());

    navtex::WorkingBuffers buffers;
    const navtex::Generation g = navtex::Generate(buffers, check.ascii);
    if (bits)
        return PrintLineBits(buffers);
    std::cout << "ASCII: " << Joined(g.ascii) << '\n'
              << "NAVTEX: " << Joined(g.navtex) << '\n'
              << "MODE B: " << Joined(g.modeB) << '\n';
    return std::cout.flush() ? 0 : 1;
}
