// navtex-receive: what a ship's NAVTEX receiver prints, from the bits of a
// line, from a sound file, or from a sound card.
#include "Demodulator.h"
#include "FrenchNumber.h"
#include "Receiver.h"
#include "SoundDevice.h"
#include "SoundInput.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* HELP = R"(Usage : navtex-receive < BITS
        navtex-receive --wav FICHIER [--centre HZ] [--reverse] [--channel N]
        navtex-receive --audio [PÉRIPHÉRIQUE] [--centre HZ] [--reverse]
        navtex-receive --audio list

Affiche ce qu'imprimerait un récepteur NAVTEX en mode B : le message de
ZCZC à la fin de la ligne NNNN. Un caractère perdu dans ses deux
exemplaires s'imprime « * ».

Sans option, lit sur l'entrée standard les bits d'une ligne, sous forme de
caractères 0 et 1 (tout autre caractère est ignoré ; le flux peut commencer
n'importe où, même au milieu d'un caractère). Si un bit se perd ou s'ajoute
sur la ligne, le récepteur retrouve la phase des caractères et poursuit.

  --wav FICHIER   écoute un fichier son (WAV, FLAC, ... ; 16 ou 24 bits ou
                  flottants ; de 4 000 à 384 000 Hz).
  --audio [NOM]   écoute une entrée son (l'entrée par défaut sans nom ; un
                  nom ou une partie de nom ; « list » affiche les entrées).
                  Le message s'imprime au fil de la réception ; Ctrl-C
                  arrête l'écoute.
  --centre HZ     fréquence centrale attendue (1 000 Hz par défaut) ; le
                  signal est cherché jusqu'à 100 Hz de part et d'autre.
  --reverse       tons inversés : B (bit 1) sur la tonalité basse.
  --channel N     voie du fichier à écouter (1 par défaut).

Exemples : navtex-encode --bits "GALE 8" | navtex-receive
           navtex-send --wav x.wav "GALE 8" && navtex-receive --wav x.wav

Codes de retour :
  0  un message a été imprimé (s'il est incomplet, une note le dit sur la
     sortie d'erreur) ;
  1  aucune synchronisation (phasing) trouvée, fichier ou entrée son
     illisible, ou écriture impossible sur la sortie standard ;
  2  option refusée ;
  3  synchronisation trouvée, mais aucun début de message (ZCZC).
)";

// The exit statuses listed in HELP.
constexpr int PRINTED = 0;
constexpr int NO_PHASING = 1;
constexpr int FAILED = 1;
constexpr int REFUSED = 2;
constexpr int NO_MESSAGE = 3;

constexpr const char* PROGRAM = "navtex-receive";

// Writes and flushes standard output; on failure says why and returns false.
bool Write(const std::string& text)
{
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0)
        return true;
    const int error = errno;
    std::cerr << PROGRAM << " : écriture impossible sur la sortie standard : "
              << (error != 0 ? std::strerror(error) : "erreur inconnue") << ".\n";
    return false;
}

int Refuse(const std::string& reason)
{
    std::cerr << PROGRAM << " : " << reason << "\nVoir navtex-receive --help.\n";
    return REFUSED;
}

// How a receiver's reception ended, said the same way for bits and sound.
template <typename R>
int Conclude(const R& receiver, const std::string& alreadyWritten, const char* endOfInput)
{
    if (!receiver.Phased()) {
        std::cerr << PROGRAM << " : aucune synchronisation (phasing) trouvée : rien n'est imprimé.\n";
        return NO_PHASING;
    }
    const std::string printed = receiver.Printed();
    if (printed.empty()) {
        std::cerr << PROGRAM << " : synchronisation trouvée, mais aucun début de message (ZCZC) : "
                                "rien n'est imprimé.\n";
        return NO_MESSAGE;
    }
    if (!Write(printed.substr(std::min(alreadyWritten.size(), printed.size()))))
        return FAILED;
    if (receiver.SignalLost())
        std::cerr << PROGRAM << " : signal perdu avant la fin du message (NNNN).\n";
    else if (!receiver.Finished())
        std::cerr << PROGRAM << " : " << endOfInput << " avant la fin du message (NNNN).\n";
    return PRINTED;
}

int FromBits()
{
    navtex::Receiver receiver;
    char buffer[65536];
    std::size_t n;
    while (!receiver.Finished() && !receiver.SignalLost() && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        for (std::size_t i = 0; i < n; ++i)
            if (buffer[i] == '0' || buffer[i] == '1')
                receiver.PushBit(buffer[i] == '1');
    return Conclude(receiver, {}, "fin des bits");
}

int FromFile(const std::string& path, navtex::DemodulatorSettings settings, int channel)
{
    std::unique_ptr<navtex::Demodulator> demodulator;
    navtex::SoundFileInfo info;
    try {
        info = navtex::ReadSoundFile(
            path, channel,
            [&](const navtex::SoundFileInfo& file) {
                settings.sampleRate = file.sampleRate;
                if (const auto reason = navtex::CheckDemodulatorSettings(settings))
                    throw std::invalid_argument("« " + path + " » : " + *reason);
                demodulator = std::make_unique<navtex::Demodulator>(settings);
            },
            [&](const float* samples, std::size_t n) {
                demodulator->Push(samples, n);
                return !demodulator->Done();
            });
    } catch (const std::invalid_argument& e) {
        std::cerr << PROGRAM << " : " << e.what() << "\n";
        return REFUSED;
    } catch (const std::exception& e) {
        std::cerr << PROGRAM << " : " << e.what() << "\n";
        if (!demodulator || !demodulator->Phased())
            return FAILED;
    }
    if (info.framesRead == 0 && !info.stoppedEarly) {
        std::cerr << PROGRAM << " : le fichier son « " << path << " » ne contient aucun échantillon.\n";
        return FAILED;
    }
    demodulator->Flush();
    if (!info.stoppedEarly && info.framesRead < info.frames)
        std::cerr << PROGRAM << " : le fichier son « " << path << " » est tronqué : "
                  << navtex::FrenchNumber(static_cast<double>(info.framesRead)) << " échantillons lus sur "
                  << navtex::FrenchNumber(static_cast<double>(info.frames)) << " annoncés.\n";
    return Conclude(*demodulator, {}, "fin du fichier");
}

std::atomic<navtex::audio::DeviceRecorder*> g_recorder{nullptr};

extern "C" void StopListening(int)
{
    if (auto* recorder = g_recorder.load())
        recorder->RequestStop();
}

int FromDevice(const std::string& device, navtex::DemodulatorSettings settings)
{
    try {
        if (device == "list") {
            return Write(navtex::audio::DescribeInputDevices(navtex::audio::ListInputDevices())) ? PRINTED : FAILED;
        }
        navtex::audio::DeviceRecorder recorder(device);
        std::unique_ptr<navtex::Demodulator> demodulator;
        std::string written;
        bool writeFailed = false;
        recorder.OnStarted([&](double rate) {
            settings.sampleRate = rate;
            demodulator = std::make_unique<navtex::Demodulator>(settings);
            std::cerr << PROGRAM << " : écoute de « " << recorder.Device().name << " » à "
                      << navtex::FrenchNumber(rate) << " Hz ; Ctrl-C pour arrêter.\n";
        });
        g_recorder = &recorder;
        std::signal(SIGINT, StopListening);
        std::signal(SIGTERM, StopListening);
        recorder.Record([&](const float* samples, std::size_t n) {
            demodulator->Push(samples, n);
            // The message as it comes, for an operator watching the air.
            const std::string printed = demodulator->Printed();
            if (printed.size() > written.size()) {
                if (!Write(printed.substr(written.size()))) {
                    writeFailed = true;
                    return false;
                }
                written = printed;
            }
            return !demodulator->Done();
        });
        g_recorder = nullptr;
        if (writeFailed)
            return FAILED;
        return Conclude(*demodulator, written, "écoute arrêtée");
    } catch (const std::exception& e) {
        g_recorder = nullptr;
        std::cerr << PROGRAM << " : " << e.what() << "\n";
        return FAILED;
    }
}

// A number written with a comma or a point.
std::optional<double> Number(std::string text)
{
    for (char& c : text)
        if (c == ',')
            c = '.';
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size())
            return v;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> wav;
    std::optional<std::string> device;
    navtex::DemodulatorSettings settings;
    int channel = 1;
    bool soundOption = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc && argv[i + 1][0] != '-';
        if (arg == "--help" || arg == "-h")
            return Write(HELP) ? PRINTED : FAILED;
        if (arg == "--wav") {
            if (i + 1 >= argc)
                return Refuse("--wav demande un nom de fichier.");
            wav = argv[++i];
        } else if (arg == "--audio") {
            device = hasValue ? argv[++i] : "";
        } else if (arg == "--centre") {
            if (i + 1 >= argc)
                return Refuse("--centre demande une fréquence en Hz.");
            const auto v = Number(argv[++i]);
            if (!v)
                return Refuse(std::string("fréquence centrale invalide « ") + argv[i] + " ».");
            settings.centreHz = *v;
            soundOption = true;
        } else if (arg == "--reverse") {
            settings.reverse = true;
            soundOption = true;
        } else if (arg == "--channel") {
            const auto v = i + 1 < argc ? Number(argv[++i]) : std::nullopt;
            if (!v || *v != static_cast<int>(*v) || *v < 1 || *v > 1024)
                return Refuse("--channel demande un numéro de voie, à partir de 1.");
            channel = static_cast<int>(*v);
            soundOption = true;
        } else {
            return Refuse("option inconnue « " + std::string(arg) + " ».");
        }
    }
    if (wav && device)
        return Refuse("--wav et --audio ne vont pas ensemble : écoutez un fichier ou une entrée son.");
    if (soundOption && !wav && !device)
        return Refuse("--centre, --reverse et --channel ne valent que pour --wav ou --audio.");
    if (wav || device) {
        // Checked once before any file or device is opened; the rate is checked with the sound.
        navtex::DemodulatorSettings probe = settings;
        probe.sampleRate = 48000;
        if (const auto reason = navtex::CheckDemodulatorSettings(probe); reason && probe.centreHz + 300 < 24000)
            return Refuse(*reason);
    }
    if (wav)
        return FromFile(*wav, settings, channel);
    if (device)
        return FromDevice(*device, settings);
    return FromBits();
}
