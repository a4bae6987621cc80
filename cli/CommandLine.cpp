// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "NavtexCodes.h"
#include "SystemReason.h"
#include "TextCheck.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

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
        why += " : " + SystemReason(errno);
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
        return {{}, "impossible de lire l'entrée standard : " + SystemReason(errno) + "."};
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

Parser::Parser(std::string program)
    : m_program(std::move(program))
{
}

Parser& Parser::Flag(const std::string& name, std::function<void()> seen, const std::string& alias)
{
    Option o;
    o.name = name;
    o.alias = alias;
    o.seen = std::move(seen);
    m_options.push_back(std::move(o));
    return *this;
}

Parser& Parser::Help()
{
    Option o;
    o.name = "--help";
    o.alias = "-h";
    o.kind = Option::Kind::Help;
    m_options.push_back(std::move(o));
    return *this;
}

Parser& Parser::UnknownHint(std::string hint)
{
    m_unknownHint = std::move(hint);
    return *this;
}

Parser& Parser::Value(const std::string& name, const std::string& what, const std::string& example, Take take,
                      bool numeric)
{
    Option o;
    o.name = name;
    o.kind = Option::Kind::Value;
    o.what = what;
    o.example = example;
    o.take = std::move(take);
    o.numeric = numeric;
    m_options.push_back(std::move(o));
    return *this;
}

Parser& Parser::OptionalValue(const std::string& name, bool leaveLast,
                              std::function<std::string(const std::optional<std::string>&)> take)
{
    Option o;
    o.name = name;
    o.kind = Option::Kind::OptionalValue;
    o.leaveLast = leaveLast;
    o.takeOptional = std::move(take);
    m_options.push_back(std::move(o));
    return *this;
}

const Parser::Option* Parser::Find(const std::string& arg) const
{
    for (const Option& o : m_options)
        if (arg == o.name || (!o.alias.empty() && arg == o.alias))
            return &o;
    return nullptr;
}

namespace {

// An argument that reads as an option: a dash and something after it.
bool LooksLikeOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

} // namespace

Parser::Result Parser::Parse(int argc, char** argv) const
{
    Result result;
    std::set<std::string> given;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options || !LooksLikeOption(arg)) {
            result.arguments.push_back({arg, !options});
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        const Option* o = Find(arg);
        if (!o) {
            result.refusal = "option inconnue « " + Printable(arg) + " »." +
                             (m_unknownHint.empty() ? std::string() : "\n" + m_unknownHint);
            return result;
        }
        if (!given.insert(o->name).second) {
            result.refusal = "l'option " + o->name + " est donnée deux fois ; ne la donnez qu'une fois.";
            return result;
        }
        std::string refusal;
        switch (o->kind) {
        case Option::Kind::Help:
            result.help = true;
            return result;
        case Option::Kind::Flag:
            o->seen();
            break;
        case Option::Kind::Value: {
            const bool hasNext = i + 1 < argc;
            const std::string next = hasNext ? argv[i + 1] : std::string();
            if (!hasNext || (!o->numeric && LooksLikeOption(next))) {
                result.refusal = "l'option " + o->name + " demande " + o->what + " (par exemple " + o->name + " " +
                                 o->example + ").";
                return result;
            }
            ++i;
            refusal = o->take(next);
            break;
        }
        case Option::Kind::OptionalValue: {
            std::optional<std::string> value;
            if (i + 1 < argc && !LooksLikeOption(argv[i + 1]) &&
                (!o->leaveLast || i + 2 < argc || std::string(argv[i + 1]) == "list"))
                value = argv[++i];
            refusal = o->takeOptional(value);
            break;
        }
        }
        if (!refusal.empty()) {
            result.refusal = refusal;
            return result;
        }
    }
    return result;
}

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

void IdentityOption(Parser& parser, Identity* id)
{
    parser.Value("--id", "une identité, deux lettres et deux chiffres", "EA12", [id](const std::string& value) {
        const auto parsed = ParseIdentity(value);
        if (!parsed)
            return IdentityRefusal(value);
        *id = *parsed;
        return std::string();
    });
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
