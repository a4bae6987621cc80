// The output a station sends on, as the command line chooses it: the
// parallel port, a sound file or a sound card, and the audio settings.
// navtex-send and navtex-station take the same options.
#pragma once

#include "FskModulator.h"
#include "Output.h"

#include <memory>
#include <string>

namespace navtex {

struct OutputChoice {
    enum class Kind { None, Parallel, File, Device } kind = Kind::None;
    std::string portName;   // Parallel; "list" asks for the list
    std::string filePath;   // File
    std::string deviceName; // Device; empty for the system's default
    bool listDevices = false;

    // Audio (File, Device).
    int sampleRate = 48000;
    double centreHz = 1000;
    double levelDbfs = -6;
    bool reverse = false;
    std::string ptt = "none";
    bool audioOptionGiven = false;

    // Whether the last argument is the message text (navtex-send): then a
    // value right after --audio at the end is the text, not a device.
    bool textLast = true;

    // Takes the option at argv[i] (and its value, moving i on) if it is
    // one of --port, --wav, --audio, --centre, --rate, --level, --reverse,
    // --ptt. Returns 1 if taken, 0 if not one of them, -1 if refused (the
    // French reason in *refusal).
    int TakeOption(int argc, char** argv, int& i, std::string* refusal);
    // What is wrong with the whole choice, in French; empty if nothing.
    std::string Check() const;
    FskSettings Settings() const;
};

// The audio options, as --help shows them (French).
extern const char* const AUDIO_OPTIONS_HELP;

// The output for a File or Device choice that Check() accepted.
std::unique_ptr<Output> MakeAudioOutput(const OutputChoice& choice);

// Prints the sound devices on standard output; the exit status.
int ListSoundDevices(const std::string& program);

} // namespace navtex
