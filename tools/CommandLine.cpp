#include "CommandLine.h"

#include "NavtexCodes.h"
#include "TextCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace navtex::cli {

namespace {

// The most "-" reads: a full-length text of four-byte characters and CR LF.
// Past it the line is too long whatever it holds, so memory stays bounded
// whatever comes in.
constexpr std::size_t MOST_TEXT_BYTES = 4 * navtex::MAX_TEXT_LENGTH;
constexpr std::size_t MOST_READ = MOST_TEXT_BYTES + 2;

// Everything goes out at once, and a full disk or a closed file must not
// pass for a success.
int PrintImpl(const std::string& program, const std::string& out)
{
    errno = 0;
    std::cout << out;
    if (std::cout.flush() && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::string why = "écriture impossible sur la sortie standard";
    if (errno != 0)
        why += std::string(" : ") + std::strerror(errno);
    std::cerr << program << " : " << why << ".\n";
    return EXIT_WRITE_FAILED;
}

// The text "-" stands for: the one line of standard input, or why not.
struct StandardInputText {
    std::string text;
    std::string refusal;
};

StandardInputText ReadStandardInput(const std::string& program)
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
                    "Pour un message vide, donnez un argument vide : " + program + " \"\"."};
    return {line, {}};
}

} // namespace

MessageText TakeText(const std::string& program, const std::string& text, bool fromStandardInput)
{
    std::string raw = text;
    if (fromStandardInput) {
        StandardInputText read = ReadStandardInput(program);
        if (!read.refusal.empty())
            return {{}, read.refusal};
        raw = std::move(read.text);
    }
    Utf8Error bad{};
    const auto decoded = DecodeUtf8(raw, &bad);
    if (!decoded) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "octet 0x%02X à la position %zu", bad.byte, bad.offset);
        return {{}, std::string("le texte n'est pas de l'UTF-8 valide (") + detail + ")."};
    }
    const TextCheck check = CheckText(*decoded);
    if (!check.Accepted())
        return {{}, check.FrenchReason()};
    return {check.ascii, {}};
}

bool TakeIdentity(int argc, char** argv, int& i, Identity* id, std::string* refusal)
{
    if (i + 1 >= argc) {
        *refusal = "l'option --id demande une identité : deux lettres et deux chiffres, par exemple --id EA12.";
        return false;
    }
    const std::string value = argv[++i];
    const auto parsed = ParseIdentity(value);
    if (!parsed) {
        *refusal = IdentityRefusal(value);
        return false;
    }
    *id = *parsed;
    return true;
}

int Refuse(const std::string& program, const std::string& reason)
{
    std::cerr << program << " : " << reason << '\n';
    return EXIT_REFUSED;
}

int Print(const std::string& program, const std::string& out)
{
    return PrintImpl(program, out);
}

} // namespace navtex::cli
