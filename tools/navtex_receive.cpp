// navtex-receive: what a ship's NAVTEX receiver prints from the bits of a line.
#include "Receiver.h"

#include <cstdio>
#include <iostream>
#include <string_view>

namespace {

constexpr const char* HELP = R"(Usage : navtex-receive < BITS

Lit sur l'entrée standard les bits d'une ligne NAVTEX en mode B, sous forme
de caractères 0 et 1 (tout autre caractère est ignoré ; le flux peut
commencer n'importe où, même au milieu d'un caractère), et affiche ce
qu'imprimerait un récepteur NAVTEX : le message de ZCZC à la fin de la
ligne NNNN. Un caractère perdu dans ses deux exemplaires s'imprime « * ».

Exemple : navtex-encode --bits "GALE 8" | navtex-receive

Code de retour : 0, ou 1 si aucune synchronisation (phasing) n'a été trouvée.
)";

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        }
        std::cerr << "navtex-receive : option inconnue « " << arg << " ».\nVoir navtex-receive --help.\n";
        return 2;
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
        return 1;
    }
    const std::string printed = receiver.Printed();
    if (printed.empty())
        std::cerr << "navtex-receive : synchronisation trouvée, mais aucun début de message (ZCZC).\n";
    else if (receiver.SignalLost())
        std::cerr << "navtex-receive : signal perdu avant la fin du message (NNNN).\n";
    else if (!receiver.Finished())
        std::cerr << "navtex-receive : fin des bits avant la fin du message (NNNN).\n";
    std::cout << printed;
    return std::cout.flush() ? 0 : 1;
}
