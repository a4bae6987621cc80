// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputOptions.h"

#include "TextCheck.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace navtex::cli {

const char* const MONITOR_OPTIONS_HELP =
    "  --monitor [ENTRÉE] contrôle à l'écoute : pendant l'émission, la station\n"
    "                    écoute l'entrée son ENTRÉE (son nom, ou une partie\n"
    "                    de son nom ; l'entrée par défaut sans nom), qui porte\n"
    "                    le retour de sa propre sortie ou le son d'un\n"
    "                    récepteur accordé sur la fréquence, et compare ce\n"
    "                    qu'elle entend avec ce qu'elle a émis\n"
    "  --monitor list    affiche les entrées son et s'arrête\n";

const char* const AUDIO_OPTIONS_HELP =
    "  --centre HZ       fréquence centrale des deux tons, de 300 à 3000 Hz\n"
    "                    (1000 par défaut) ; le décalage est de 170 Hz\n"
    "  --rate HZ         fréquence d'échantillonnage : 8000, 11025, 22050,\n"
    "                    44100 ou 48000 (48000 par défaut)\n"
    "  --level DBFS      niveau crête en dB sous la pleine échelle, de -60 à 0\n"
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

std::optional<double> ParseNumber(std::string text)
{
    // The typographic minus, as a French text editor or a copy from a
    // document gives it.
    static const std::string MINUS = "\u2212";
    if (text.compare(0, MINUS.size(), MINUS) == 0)
        text.replace(0, MINUS.size(), "-");
    for (char& c : text)
        if (c == ',')
            c = '.';
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void OutputOptions(Parser& parser, OutputChoice& choice, bool textLast)
{
    // One output at a time, whichever came first.
    const auto setKind = [&choice](OutputChoice::Kind kind) {
        if (choice.kind != OutputChoice::Kind::None && choice.kind != kind)
            return std::string("une seule sortie à la fois : --port, --wav ou --audio.");
        choice.kind = kind;
        return std::string();
    };
    parser.Value("--port", "un nom de port", "parport0, ou « list » pour afficher les ports",
                 [&choice, setKind](const std::string& value) {
                     choice.portName = value;
                     return setKind(OutputChoice::Kind::Parallel);
                 });
    parser.Value("--wav", "une valeur", "message.wav", [&choice, setKind](const std::string& value) {
        choice.filePath = value;
        return setKind(OutputChoice::Kind::File);
    });
    parser.OptionalValue("--audio", textLast, [&choice, setKind](const std::optional<std::string>& value) {
        if (value && *value == "list")
            choice.listDevices = true;
        else if (value)
            choice.deviceName = *value;
        return setKind(OutputChoice::Kind::Device);
    });
    const auto number = [&choice](const char* option, const char* range, double* into) {
        return [&choice, option, range, into](const std::string& value) {
            const auto v = ParseNumber(value);
            if (!v)
                return "valeur invalide « " + Printable(value) + " » pour " + option + " : un nombre est attendu, " +
                       range + ".";
            *into = *v;
            choice.audioOptionGiven = true;
            return std::string();
        };
    };
    parser.Value("--centre", "une valeur", "1000", number("--centre", "de 300 à 3000 Hz", &choice.centreHz), true);
    parser.Value("--level", "une valeur", "-6", number("--level", "de -60 à 0 dBFS", &choice.levelDbfs), true);
    parser.Value("--rate", "une valeur", "48000", [&choice](const std::string& value) {
        const auto v = ParseNumber(value);
        if (!v || *v != std::floor(*v) || *v < 1 || *v > 1e6)
            return "valeur invalide « " + Printable(value) +
                   " » pour --rate : un nombre entier de hertz est attendu (8000, 11025, 22050, 44100 ou 48000).";
        choice.sampleRate = static_cast<int>(*v);
        choice.audioOptionGiven = true;
        return std::string();
    }, true);
    parser.OptionalValue("--monitor", textLast, [&choice](const std::optional<std::string>& value) {
        if (value && *value == "list")
            choice.listInputs = true;
        else if (value)
            choice.monitorDevice = *value;
        choice.monitor = true;
        return std::string();
    });
    parser.Flag("--reverse", [&choice] {
        choice.reverse = true;
        choice.audioOptionGiven = true;
    });
    parser.Value("--ptt", "une valeur", "rts:/dev/ttyUSB0", [&choice](const std::string& value) {
        choice.ptt = value;
        choice.audioOptionGiven = true;
        return std::string();
    });
}

std::optional<int> ListDevicesIfAsked(const std::string& program, const OutputChoice& choice)
{
    if (!choice.listDevices && !choice.listInputs)
        return std::nullopt;
    try {
        std::string out;
        if (choice.listDevices)
            out += (choice.listInputs ? "Sorties son :\n" : "") + SoundDeviceList();
        if (choice.listInputs)
            out += (choice.listDevices ? "Entrées son :\n" : "") + SoundInputList();
        return Print(program, out);
    } catch (const std::exception& e) {
        std::cerr << program << " : " << e.what() << '\n';
        return EXIT_WRITE_FAILED;
    }
}

} // namespace navtex::cli
