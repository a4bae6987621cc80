// A sound file as an output: the emission written as FSK audio, at once,
// nothing in real time.
#pragma once

#include "FskModulator.h"
#include "Output.h"

#include <atomic>
#include <string>

namespace navtex {

class FileOutput : public Output {
public:
    FileOutput(std::string path, const FskSettings& settings);

    std::string Name() const override;
    // Checks the settings; the file itself is created by Send.
    void Prepare() override;
    bool Ready() const override { return m_ready; }
    TransmissionResult Send(const ModeBStream& stream) override;
    // A file is written in one go: there is nothing to cancel.
    void RequestCancel() override {}
    long CharactersSent() const override { return m_sent; }

private:
    std::string m_path;
    FskSettings m_settings;
    std::atomic<bool> m_ready{false};
    std::atomic<long> m_sent{0};
};

} // namespace navtex
