// SPDX-License-Identifier: GPL-3.0-or-later
#include "StationOutputs.h"

#include "DeviceOutput.h"
#include "FileOutput.h"
#include "OffAirMonitor.h"
#include "Ieee1284Port.h"
#include "ParallelOutput.h"
#include "Ptt.h"
#include "SoundDevice.h"
#include "SoundLine.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace navtex {

namespace {

// A sound file is written as WAV or FLAC, and its name must say which.
std::string FileNameRefusal(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wav" || extension == ".flac")
        return {};
    if (name.empty())
        return "--wav demande un nom de fichier, pas un dossier : par exemple --wav message.wav.";
    return "le fichier « " + path + " » serait écrit en WAV ou en FLAC : son nom doit finir par .wav ou .flac " +
           "(par exemple --wav message.wav).";
}

} // namespace

std::string OutputChoice::Check() const
{
    if (monitor && kind != Kind::Device && kind != Kind::Parallel && kind != Kind::None)
        return "--monitor ne vaut que pour une émission sur l'air, --audio ou --port : un fichier ou la ligne "
               "simulée ne s'écoutent pas.";
    const bool audio = kind == Kind::File || kind == Kind::Device;
    if (audioOptionGiven && !audio)
        return "les options --centre, --rate, --level, --reverse et --ptt ne valent que pour --wav et --audio.";
    if (!audio)
        return {};
    if (const auto reason = CheckFskSettings(Settings()))
        return *reason;
    if (kind == Kind::File && ptt != "none")
        return "--ptt ne vaut que pour --audio : un fichier ne commande pas d'émetteur.";
    if (kind == Kind::File) {
        if (const std::string refusal = FileNameRefusal(filePath); !refusal.empty())
            return refusal;
    }
    if (kind == Kind::Device) {
        try {
            audio::ParsePttConfig(ptt);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    return {};
}

namespace {

std::unique_ptr<Output> MakeBareOutput(const OutputChoice& choice, audio::SoundLine* line)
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

} // namespace

int OutputChoice::PhasingCharacters() const
{
    return phasingSeconds > 0 ? navtex::PhasingCharacters(phasingSeconds) : PHASING_CHARACTERS;
}

std::unique_ptr<Output> MakeOutput(const OutputChoice& choice, audio::SoundLine* line)
{
    auto output = MakeBareOutput(choice, line);
    if (!choice.monitor)
        return output;
    // The station's own receiver listens where the tones are.
    const FskSettings settings = choice.Settings();
    return std::make_unique<audio::MonitoredOutput>(
        std::move(output), audio::MonitorChoice{choice.monitorDevice, settings.centreHz, settings.reverse});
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

std::string SoundInputList()
{
    audio::PortAudioSession session;
    const auto devices = audio::ListInputDevices();
    if (devices.empty())
        return "Aucune entrée son trouvée : ni carte son, ni serveur de son (PulseAudio, PipeWire) "
               "joignable. Vérifiez que la carte est reconnue (arecord -l) et que le serveur de son "
               "tourne dans cette session.\n";
    return audio::DescribeInputDevices(devices);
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
