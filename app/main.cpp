// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-station: the window in which an operator prepares and sends one
// NAVTEX message; with --simulate, as sound on a simulated line, beside the
// printout of a ship's receiver listening to it.
#include "CommandLine.h"
#include "SystemReason.h"
#include "OutputOptions.h"
#include "TextCheck.h"
#include "Ieee1284Port.h"
#include "OutputMemory.h"
#include "ReceiverWindow.h"
#include "SoundLine.h"
#include "StationOutputs.h"
#include "TForm1.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

namespace {

constexpr const char* HELP = R"(Usage : navtex-station [SORTIE] [options audio]

Ouvre la fenêtre d'émission de message NAVTEX. La sortie choisie est
rappelée en bas de la fenêtre. Chaque émission est inscrite au journal des
émissions de la station (bouton « Journal des émissions », ou
navtex-journal), dans $XDG_DATA_HOME/navtex-station/journal.sqlite.

Sortie (une seule ; par défaut le port parallèle parport0) :
  --port NOM        émet sur le port parallèle NOM
  --port list       affiche les ports parallèles, utilisables ou non, et
                    s'arrête
  --audio [PÉRIPH]  émet en audio (FSK 100 bauds, décalage 170 Hz) sur une
                    carte son : la sortie par défaut du système, ou le
                    périphérique PÉRIPH (son nom, ou une partie de son nom)
  --audio list      affiche les périphériques de sortie et s'arrête
  --wav FICHIER     écrit chaque émission dans un fichier son (WAV, ou FLAC
                    si le nom finit par .flac)
  --simulate        émet en audio sur une ligne simulée, sans matériel, et
                    ouvre à côté la fenêtre « Récepteur NAVTEX simulé » qui
                    ajoute le bruit choisi et imprime ce qu'un navire
                    recevrait
  --help            affiche cette aide

Options audio (--audio, --wav) :
)";

// Beside the station window when there is room, and always on the screen.
void PlaceBeside(QWidget& receiver, const QWidget& station)
{
    const QScreen* screen = station.screen();
    if (!screen)
        return;
    const QRect frame = receiver.frameGeometry();
    const QSize margins = frame.size() - receiver.size();
    const int minimumWidth = receiver.minimumSizeHint().width() + margins.width();
    const QRect placed =
        PlaceReceiver(station.frameGeometry(), frame.size(), minimumWidth, screen->availableGeometry());
    receiver.resize(placed.size() - margins);
    receiver.move(placed.topLeft());
}

// A stop signal (SIGTERM, Ctrl-C, the terminal gone) ends the window as a
// close does, but without a question: a send under way is cancelled cleanly
// and journaled. The handler only writes a byte; the window reads it in
// its own loop.
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_stopPipe[1], &byte, 1);
}

// From the start: a signal that comes before the window is up waits in
// the pipe for it.
void CatchStopSignals()
{
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void StopOnSignals(TForm1& form)
{
    if (g_stopPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
        char bytes[16];
        while (read(g_stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        form.endAndClose();
    });
}

int ListThePorts()
{
    try {
        const auto ports = navtex::port::ListPorts();
        int usable = 0;
        for (const auto& p : ports) {
            char base[16];
            std::snprintf(base, sizeof base, "0x%lX", p.base);
            std::cout << p.name << "  base " << base << (p.device.empty() ? "" : "  " + p.device) << "  "
                      << (p.usable ? "utilisable" : "inutilisable : " + p.whyNot) << '\n';
            usable += p.usable;
        }
        if (ports.empty())
            std::cout << "Aucun port parallèle trouvé.\n";
        if (usable == 0)
            std::cout << "Aucun port utilisable.\n" << navtex::port::PortRemedy() << '\n';
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "navtex-station : écriture impossible sur la sortie standard : " << navtex::SystemReason(errno)
                      << ".\n";
            return 1;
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
    constexpr const char* PROGRAM = "navtex-station";
    bool simulate = false;
    navtex::OutputChoice choice;
    navtex::cli::Parser parser(PROGRAM);
    parser.Help().Flag("--simulate", [&simulate] { simulate = true; });
    navtex::cli::OutputOptions(parser, choice, false);
    const navtex::cli::Parser::Result parsed = parser.Parse(argc, argv);
    if (parsed.help)
        return navtex::cli::Print(PROGRAM, std::string(HELP) + navtex::cli::AUDIO_OPTIONS_HELP);
    if (parsed.refusal.empty() && !parsed.arguments.empty())
        return navtex::cli::Refuse(PROGRAM, "argument inattendu « " + navtex::Printable(parsed.arguments[0].text) +
                                                " » : le message se tape dans la fenêtre.\n"
                                                "Voir navtex-station --help.");
    if (!parsed.refusal.empty())
        return navtex::cli::Refuse(PROGRAM, parsed.refusal + "\nVoir navtex-station --help.");
    if (choice.kind == navtex::OutputChoice::Kind::Parallel && choice.portName == "list")
        return ListThePorts();
    if (const auto listed = navtex::cli::ListDevicesIfAsked(PROGRAM, choice))
        return *listed;
    if (simulate && choice.kind != navtex::OutputChoice::Kind::None)
        return navtex::cli::Refuse(PROGRAM, "--simulate ne va avec aucune autre sortie : choisissez la ligne "
                                            "simulée, un port parallèle, une carte son ou un fichier.");
    if (const std::string refusal = choice.Check(); !refusal.empty())
        return navtex::cli::Refuse(PROGRAM, refusal + "\nVoir navtex-station --help.");
    if (simulate)
        choice.kind = navtex::OutputChoice::Kind::Line;

    CatchStopSignals();
    QApplication application(argc, argv);
    // Qt's own words (file dialogs, standard buttons) in French, whatever
    // the system's language: the operator reads only French.
    QTranslator qtFrench;
    if (qtFrench.load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        application.installTranslator(&qtFrench);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    try {
        // Declared first, so that the line outlives both ends.
        navtex::audio::SoundLine line;
        std::unique_ptr<ReceiverWindow> receiver;
        if (simulate) {
            receiver = std::make_unique<ReceiverWindow>(line);
            // Closing the station ends the program; the receiver alone does not.
            receiver->setAttribute(Qt::WA_QuitOnClose, false);
        }
        // Without a choice, the output chosen last time in the window; the
        // first time, the port the window's description names.
        // The window listens by its own check box: --monitor ticks it.
        const bool monitor = choice.monitor;
        choice.monitor = false;
        if (choice.kind == navtex::OutputChoice::Kind::None)
            if (const auto last = LastOutput())
                choice = *last;
        const auto form = choice.kind == navtex::OutputChoice::Kind::None
                              ? std::make_unique<TForm1>(std::unique_ptr<navtex::port::PortIO>())
                              : std::make_unique<TForm1>(navtex::MakeOutput(choice, &line));
        TForm1& Form1 = *form;
        if (choice.kind != navtex::OutputChoice::Kind::None)
            Form1.setOutputChoice(choice);
        // "Autre sortie…" keeps the audio settings given here, and offers
        // the simulated line to a simulated station.
        Form1.makeOutput = [&line](const navtex::OutputChoice& chosen) { return navtex::MakeOutput(chosen, &line); };
        if (simulate) {
            Form1.listOutputs = [machine = Form1.listOutputs] {
                OutputDialog::Lists lists = machine();
                lists.line = true;
                return lists;
            };
        }
        Form1.setMonitorTones(choice.centreHz, choice.reverse);
        if (monitor)
            Form1.listenWith(QString::fromStdString(choice.monitorDevice));
        StopOnSignals(Form1);
        Form1.show();
        if (receiver) {
            PlaceBeside(*receiver, Form1);
            receiver->show();
            Form1.setReceiverOpener([&receiver] {
                receiver->show();
                receiver->raise();
                receiver->activateWindow();
            });
        }
        application.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Station NAVTEX"), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Station NAVTEX"),
                              QStringLiteral("Une erreur inattendue, sans explication, a arrêté la station. Relancez-la ; "
                                             "si elle revient, notez ce que vous faisiez et signalez-la."));
    }
    return 0;
}
