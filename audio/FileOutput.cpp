// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileOutput.h"

#include "SoundFile.h"

#include <stdexcept>

namespace navtex::audio {

FileOutput::FileOutput(std::string path, const FskSettings& settings)
    : m_path(std::move(path))
    , m_settings(settings)
{
}

std::string FileOutput::Name() const
{
    return "fichier son « " + m_path + " »";
}

void FileOutput::Prepare()
{
    if (const auto reason = CheckFskSettings(m_settings))
        throw std::runtime_error(*reason);
}

TransmissionResult FileOutput::Send(const Emission& emission, SendControl& control)
{
    control.SetSent(0);
    if (control.CancelRequested())
        return CancelledBeforeStart(emission);
    TransmissionResult result;
    result.total = emission.Total();
    try {
        Prepare();
        WriteEmissionFile(m_path, m_settings, emission.bits);
        result.charactersSent = result.total;
        control.SetSent(result.total);
    } catch (const std::exception& e) {
        result.outcome = Outcome::OutputFailed;
        result.reason = e.what();
    }
    return result;
}

} // namespace navtex::audio
