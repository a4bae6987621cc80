// SPDX-License-Identifier: GPL-3.0-or-later
// A sound file as an output: the emission written as FSK audio, at once,
// nothing in real time.
#pragma once

#include "FskModulator.h"
#include "Output.h"

#include <string>

namespace navtex::audio {

class FileOutput : public Output {
public:
    FileOutput(std::string path, const FskSettings& settings);

    std::string Name() const override;
    // A file reaches no ship until someone plays it.
    bool OnAir() const override { return false; }
    // Checks the settings; the file itself is created by Send.
    void Prepare() override;
    // Written in one go: a cancel counts only when asked before.
    TransmissionResult Send(const Emission& emission, SendControl& control) override;

private:
    std::string m_path;
    FskSettings m_settings;
};

} // namespace navtex::audio
