#include "StationOutputs.h"

#include "DeviceOutput.h"
#include "FileOutput.h"
#include "Ieee1284Port.h"
#include "ParallelOutput.h"
#include "Ptt.h"
#include "SoundDevice.h"
#include "SoundLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace navtex {

namespace {

// A number as an operator types it: "-6", "-6,5" or "-6.5".
bool ParseNumber(std::string text, double* value)
{
    for (char& c : text)
        if (c == ',')
            c = '.';
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace

const char* const AUDIO_OPTIONS_HELP =
    "  --centre HZ       fréquence centrale des deux tons, de 300 à 3000 Hz\n"
    "                    (1000 par défaut) ; le décalage est de 170 Hz\n"
    "  --rate HZ         fréquence d'échantillonnage : 8000, 11025, 22050,\n"
    "                    44100 ou 48000 (48000 par défaut)\n"
    "  --level DBFS      niveau crête en dB sous la pleine échelle, négatif\n"
    "                    (-6 par défaut) ; virgule ou point décimal\n"
    "  --reverse         échange les tons, pour un émetteur en bande latérale\n"
    "                    inférieure (par défaut, le bit 1, état B, est sur le\n"
    "                    ton haut, comme il faut en bande latérale supérieure)\n"
    "  --ptt FORME       commande d'émission : none (VOX, par défaut),\n"
    "                    rts:PORT ou dtr:PORT (ligne RTS ou DTR d'un port\n"
    "                    série, par exemple rts:/dev/ttyUSB0),\n"
    "                    cat:MODELE:PORT[:DEBIT] (commande CAT d'un\n"
    "                    émetteur-récepteur, MODELE étant son numéro Hamlib,\n"
    "                    rigctl --list les donne), ou dummy (émetteur simulé)\n";

int OutputChoice::TakeOption(int argc, char** argv, int& i, std::string* refusal)
{
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string next = hasValue ? argv[i + 1] : std::string();
    auto setKind = [&](Kind k) {
        if (kind != Kind::None && kind != k) {
            *refusal = "une seule sortie à la fois : --port, --wav ou --audio.";
            return false;
        }
        kind = k;
        return true;
    };
    auto needValue = [&](const std::string& example) {
        if (!hasValue || (next.size() > 1 && next[0] == '-' && !std::isdigit(static_cast<unsigned char>(next[1])))) {
            *refusal = "l'option " + arg + " demande une valeur (par exemple " + arg + " " + example + ").";
            return false;
        }
        ++i;
        return true;
    };
    if (arg == "--port") {
        if (!setKind(Kind::Parallel) || !needValue("parport0"))
            return -1;
        portName = argv[i];
        return 1;
    }
    if (arg == "--wav") {
        if (!setKind(Kind::File) || !needValue("message.wav"))
            return -1;
        filePath = argv[i];
        return 1;
    }
    if (arg == "--audio") {
        if (!setKind(Kind::Device))
            return -1;
        // The device is optional: a value that is not an option is its name.
        if (hasValue && !(next.size() > 0 && next[0] == '-')) {
            // Where the text is the last argument, a lone value at the end
            // after --audio is the text.
            if (!textLast || i + 2 < argc) {
                ++i;
                if (next == "list")
                    listDevices = true;
                else
                    deviceName = next;
            } else if (next == "list") {
                ++i;
                listDevices = true;
            }
        }
        return 1;
    }
    if (arg == "--centre" || arg == "--level") {
        if (!needValue(arg == "--centre" ? "1000" : "-6"))
            return -1;
        double v = 0;
        if (!ParseNumber(argv[i], &v)) {
            *refusal = "valeur invalide « " + std::string(argv[i]) + " » pour " + arg + " : un nombre est attendu.";
            return -1;
        }
        (arg == "--centre" ? centreHz : levelDbfs) = v;
        audioOptionGiven = true;
        return 1;
    }
    if (arg == "--rate") {
        if (!needValue("48000"))
            return -1;
        double v = 0;
        if (!ParseNumber(argv[i], &v) || v != std::floor(v) || v < 1 || v > 1e6) {
            *refusal = "valeur invalide « " + std::string(argv[i]) + " » pour --rate : un nombre entier de hertz "
                       "est attendu (8000, 11025, 22050, 44100 ou 48000).";
            return -1;
        }
        sampleRate = static_cast<int>(v);
        audioOptionGiven = true;
        return 1;
    }
    if (arg == "--reverse") {
        reverse = true;
        audioOptionGiven = true;
        return 1;
    }
    if (arg == "--ptt") {
        if (!needValue("rts:/dev/ttyUSB0"))
            return -1;
        ptt = argv[i];
        audioOptionGiven = true;
        return 1;
    }
    return 0;
}

std::string OutputChoice::Check() const
{
    const bool audio = kind == Kind::File || kind == Kind::Device;
    if (audioOptionGiven && !audio)
        return "les options --centre, --rate, --level, --reverse et --ptt ne valent que pour --wav et --audio.";
    if (!audio)
        return {};
    if (const auto reason = CheckFskSettings(Settings()))
        return *reason;
    if (kind == Kind::File && ptt != "none")
        return "--ptt ne vaut que pour --audio : un fichier ne commande pas d'émetteur.";
    if (kind == Kind::Device) {
        try {
            audio::ParsePttConfig(ptt);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    return {};
}

std::unique_ptr<Output> MakeOutput(const OutputChoice& choice, audio::SoundLine* line)
{
    switch (choice.kind) {
    case OutputChoice::Kind::Parallel:
        return MakeParallelOutput(std::make_unique<port::Ieee1284Port>(choice.portName));
    case OutputChoice::Kind::File:
        return std::make_unique<audio::FileOutput>(choice.filePath, choice.Settings());
    case OutputChoice::Kind::Device:
        return std::make_unique<audio::DeviceOutput>(choice.deviceName, choice.Settings(), audio::ParsePttConfig(choice.ptt));
    case OutputChoice::Kind::Line:
        if (line)
            return std::make_unique<audio::LineOutput>(*line);
        break;
    case OutputChoice::Kind::None:
        break;
    }
    throw std::logic_error("MakeOutput: no output chosen");
}

std::unique_ptr<Output> MakeParallelOutput(std::unique_ptr<port::PortIO> port)
{
    return std::make_unique<ParallelOutput>(std::move(port));
}

std::string SoundDeviceList()
{
    audio::PortAudioSession session;
    const auto devices = audio::ListOutputDevices();
    if (devices.empty())
        return "Aucune sortie son trouvée : ni carte son, ni serveur de son (PulseAudio, PipeWire) "
               "joignable. Vérifiez que la carte est reconnue (aplay -l) et que le serveur de son "
               "tourne dans cette session.\n";
    return audio::DescribeOutputDevices(devices);
}

FskSettings OutputChoice::Settings() const
{
    FskSettings settings;
    settings.sampleRate = sampleRate;
    settings.centreHz = centreHz;
    settings.levelDbfs = levelDbfs;
    settings.reverse = reverse;
    return settings;
}

} // namespace navtex
