// SPDX-License-Identifier: GPL-3.0-or-later
// The output a station sends on, as the command line chooses it: the
// parallel port, a sound file, a sound card or the simulated line, and the
// audio settings. navtex-send and navtex-station take the same options, and
// every output is built here.
#pragma once

#include "Emission.h"
#include "FskModulator.h"
#include "Output.h"

#include <memory>
#include <string>

namespace navtex {

struct OutputChoice {
    enum class Kind { None, Parallel, File, Device, Line } kind = Kind::None;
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

    // Seconds of phasing before the message; 0 for the window's own 40
    // characters (2,8 s).
    double phasingSeconds = 0;
    int PhasingCharacters() const;

    // The off-air check: listen to an input while sending.
    bool monitor = false;
    std::string monitorDevice; // empty for the system's default input
    bool listInputs = false;

    // What is wrong with the whole choice, in French; empty if nothing.
    std::string Check() const;
    FskSettings Settings() const;
};

namespace audio {
class SoundLine;
}
namespace port {
class PortIO;
}

// The output for a choice that Check() accepted. A Line choice sends onto
// `line`; a Parallel one opens its port by name. Throws std::logic_error for
// Kind::None or a Line choice without a line.
std::unique_ptr<Output> MakeOutput(const OutputChoice& choice, audio::SoundLine* line = nullptr);
// The parallel port's output on a port already made (a simulated modulator).
std::unique_ptr<Output> MakeParallelOutput(std::unique_ptr<port::PortIO> port);

// The sound outputs, one a line (French), for « --audio list »; what to
// check when there is none. Throws std::runtime_error, in French, when
// PortAudio cannot start.
std::string SoundDeviceList();
// The same for the inputs, for « --monitor list ».
std::string SoundInputList();

} // namespace navtex
