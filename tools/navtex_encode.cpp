// navtex-encode: the displays of the station window on the command line.
#include "FonctionsC.h"
#include "NavtexCodes.h"
#include "TextCheck.h"
#include "Emission.h"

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

constexpr int EXIT_WRITE_FAILED = 1;
constexpr int EXIT_REFUSED = 2;

// The most "-" reads: a full-length text of four-byte characters and CR LF.
// Past it the line is too long whatever it holds, so memory stays bounded
// whatever comes in.
constexpr std::size_t MOST_TEXT_BYTES = 4 * navtex::MAX_TEXT_LENGTH;
constexpr std::size_t MOST_READ = MOST_TEXT_BYTES + 2;

constexpr const char* HELP = R"(Usage : navtex-encode [--bits] TEXTE
        navtex-encode [--bits] -
        navtex-encode [--bits] -- TEXTE

Code un message NAVTEX comme la fenêtre de la station et affiche sur la
sortie standard exactement trois lignes :
  ASCII: les codes des caractères du texte
  NAVTEX: les codes NAVTEX du texte, inversions lettres/chiffres comprises
  MODE B: la partie du flux mode B (FEC) que la fenêtre affiche
les octets en hexadécimal, séparés par une espace.

  --bits      affiche à la place les bits que l'émission met sur la ligne
              D0, sur un modulateur simulé : sept caractères 0/1 par ligne,
              une ligne par caractère émis (synchronisation, flux mode B et
              caractère de fin)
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
    std::cerr << "navtex-encode : " << reason << '\n';
    return EXIT_REFUSED;
}

// Everything goes out at once, and a full disk or a closed file must not
// pass for a success.
int Print(const std::string& out)
{
    errno = 0;
    std::cout << out;
    if (std::cout.flush() && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::string why = "écriture impossible sur la sortie standard";
    if (errno != 0)
        why += std::string(" : ") + std::strerror(errno);
    std::cerr << "navtex-encode : " << why << ".\n";
    return EXIT_WRITE_FAILED;
}

// The text "-" stands for: the one line of standard input, or why not.
struct StandardInputText {
    std::string text;
    std::string refusal;
};

StandardInputText ReadStandardInput()
{
    // One byte past the most a line may take tells a longer input from one
    // that ends just there.
    std::string in;
    char buffer[MOST_READ + 1];
    while (in.size() <= MOST_READ) {
        const std::size_t n = std::fread(buffer, 1, MOST_READ + 1 - in.size(), stdin);
        if (n == 0)
            break;
        in.append(buffer, n);
    }
    if (std::ferror(stdin))
        return {{}, std::string("impossible de lire l'entrée standard : ") + std::strerror(errno) + "."};
    const bool wholeInput = in.size() <= MOST_READ;
    const std::size_t lineEnd = in.find('\n');
    std::string line = in.substr(0, lineEnd);
    if (lineEnd != std::string::npos && !line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > MOST_TEXT_BYTES)
        return {{}, "Le message ne peut pas être généré.\nLa ligne lue compte plus de " +
                        std::to_string(navtex::MAX_TEXT_LENGTH) + " caractères, pour " +
                        std::to_string(navtex::MAX_TEXT_LENGTH) + " au maximum."};
    if (lineEnd != std::string::npos && (lineEnd + 1 < in.size() || !wholeInput))
        return {{}, "l'entrée standard compte plusieurs lignes, le message tient sur une seule."};
    // An empty message is asked for in so many words, never by a producer
    // that wrote nothing.
    if (line.empty())
        return {{}, "aucun texte sur l'entrée standard.\n"
                    "Pour un message vide, donnez un argument vide : navtex-encode \"\"."};
    return {line, {}};
}

// The same transmission steps as the window, on a modulator whose clock
// steps with each poll.
// The bits of one emission, the same whatever output carries them.
int PrintLineBits(const navtex::WorkingBuffers& buffers)
{
    const std::vector<std::uint8_t> line = navtex::EmissionBits(navtex::EmissionCharacters(buffers.ModeBBuffer));
    std::string out;
    out.reserve(line.size() / 7 * 8);
    for (std::size_t i = 0; i < line.size(); ++i) {
        out += line[i] ? '1' : '0';
        if (i % 7 == 6)
            out += '\n';
    }
    return Print(out);
}

} // namespace

int main(int argc, char** argv)
{
    // The system's reasons (a full disk...) in the operator's language.
    std::setlocale(LC_MESSAGES, "");

    std::string text;
    bool haveText = false;
    bool fromStandardInput = false;
    bool bits = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && (arg == "--help" || arg == "-h"))
            return Print(HELP);
        if (options && arg == "--bits") {
            bits = true;
            continue;
        }
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.size() > 1 && arg[0] == '-')
            return Refuse("option inconnue « " + navtex::Printable(arg) +
                          " ».\nPour un texte qui commence par un tiret, mettez -- devant : "
                          "navtex-encode -- TEXTE.\nVoir navtex-encode --help.");
        if (haveText)
            return Refuse("un seul texte est attendu ; mettez-le entre guillemets.\n"
                          "Voir navtex-encode --help.");
        // After --, "-" is the text itself: the only way to send a lone hyphen.
        fromStandardInput = options && arg == "-";
        text = arg;
        haveText = true;
    }
    if (!haveText)
        return Refuse("aucun texte à coder.\nVoir navtex-encode --help.");
    if (fromStandardInput) {
        StandardInputText read = ReadStandardInput();
        if (!read.refusal.empty())
            return Refuse(read.refusal);
        text = std::move(read.text);
    }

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
    return Print("ASCII: " + Joined(g.ascii) + "\nNAVTEX: " + Joined(g.navtex) + "\nMODE B: " + Joined(g.modeB) +
                 "\n");
}
