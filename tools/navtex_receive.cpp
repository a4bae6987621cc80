// navtex-receive: what a ship's NAVTEX receiver prints from the bits of a line.
#include "Receiver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr const char* HELP = R"(Usage : navtex-receive < BITS

Lit sur l'entrée standard les bits d'une ligne NAVTEX en mode B, sous forme
de caractères 0 et 1 (tout autre caractère est ignoré ; le flux peut
commencer n'importe où, même au milieu d'un caractère), et affiche ce
qu'imprimerait un récepteur NAVTEX : le message de ZCZC à la fin de la
ligne NNNN. Un caractère perdu dans ses deux exemplaires s'imprime « * ».
Si un bit se perd ou s'ajoute sur la ligne, le récepteur retrouve la phase
des caractères et poursuit le message.

Exemple : navtex-encode --bits "GALE 8" | navtex-receive

Codes de retour :
  0  un message a été imprimé (s'il est incomplet, une note le dit sur la
     sortie d'erreur) ;
  1  aucune synchronisation (phasing) trouvée, ou écriture impossible sur
     la sortie standard ;
  2  option refusée ;
  3  synchronisation trouvée, mais aucun début de message (ZCZC).
)";

// The exit statuses listed in HELP.
constexpr int PRINTED = 0;
constexpr int NO_PHASING = 1;
constexpr int WRITE_FAILED = 1;
constexpr int REFUSED = 2;
constexpr int NO_MESSAGE = 3;

// Writes and flushes standard output; on failure says why and returns false.
bool Write(const std::string& text)
{
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0)
        return true;
    const int error = errno;
    std::cerr << "navtex-receive : écriture impossible sur la sortie standard : "
              << (error != 0 ? std::strerror(error) : "erreur inconnue") << ".\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return Write(HELP) ? PRINTED : WRITE_FAILED;
        std::cerr << "navtex-receive : option inconnue « " << arg << " ».\nVoir navtex-receive --help.\n";
        return REFUSED;
    }
    navtex::Receiver receiver;
    char buffer[65536];
    std::size_t n;
    while (!receiver.Finished() && !receiver.SignalLost() && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        for (std::size_t i = 0; i < n; ++i)
            if (buffer[i] == '0' || buffer[i] == '1')
                receiver.PushBit(buffer[i] == '1');
    if (!receiver.Phased()) {
        std::cerr << "navtex-receive : aucune synchronisation (phasing) trouvée dans les bits reçus.\n";
        return NO_PHASING;
    }
    const std::string printed = receiver.Printed();
    if (printed.empty()) {
        std::cerr << "navtex-receive : synchronisation trouvée, mais aucun début de message (ZCZC) : "
                     "rien n'est imprimé.\n";
        return NO_MESSAGE;
    }
    if (receiver.SignalLost())
        std::cerr << "navtex-receive : signal perdu avant la fin du message (NNNN).\n";
    else if (!receiver.Finished())
        std::cerr << "navtex-receive : fin des bits avant la fin du message (NNNN).\n";
    return Write(printed) ? PRINTED : WRITE_FAILED;
}
