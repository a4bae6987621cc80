// navtex-station: the window in which an operator prepares and sends one
// NAVTEX message.
#include "Ieee1284Port.h"
#include "TForm1.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

namespace {

constexpr const char* HELP = R"(Usage : navtex-station [--port NOM | --port list]

Ouvre la fenêtre d'émission de message NAVTEX.

  --port NOM    émet sur le port parallèle NOM (par défaut parport0)
  --port list   affiche les ports parallèles trouvés et s'arrête
  --help        affiche cette aide
)";

int ListThePorts()
{
    try {
        const auto ports = navtex::port::ListPorts();
        if (ports.empty())
            std::cout << "Aucun port parallèle trouvé.\n" << navtex::port::PortRemedy() << '\n';
        for (const auto& p : ports) {
            char base[16];
            std::snprintf(base, sizeof base, "0x%lX", p.base);
            std::cout << p.name << "  base " << base << (p.device.empty() ? "" : "  " + p.device) << '\n';
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "navtex-station : " << e.what() << '\n';
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<navtex::port::PortIO> port;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        }
        if (arg == "--port" && i + 1 < argc) {
            const std::string_view name = argv[++i];
            if (name == "list")
                return ListThePorts();
            port = std::make_unique<navtex::port::Ieee1284Port>(std::string(name));
            continue;
        }
        std::cerr << "navtex-station : option inconnue « " << arg << " ».\nVoir navtex-station --help.\n";
        return 2;
    }

    QApplication application(argc, argv);
    try {
        TForm1 Form1(std::move(port));
        Form1.show();
        application.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QString(), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QString(), QString());
    }
    return 0;
}
