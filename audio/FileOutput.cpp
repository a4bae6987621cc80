#include "FileOutput.h"

#include "SoundFile.h"

#include <stdexcept>

namespace navtex {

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
    m_ready = true;
}

TransmissionResult FileOutput::Send(const ModeBStream& stream)
{
    const auto characters = EmissionCharacters(stream);
    TransmissionResult result;
    result.total = static_cast<long>(characters.size());
    m_sent = 0;
    try {
        if (!m_ready)
            Prepare();
        WriteEmissionFile(m_path, m_settings, EmissionBits(characters));
        m_sent = result.total;
        result.charactersSent = result.total;
    } catch (const std::exception& e) {
        result.outcome = Outcome::OutputFailed;
        result.reason = e.what();
    }
    return result;
}

} // namespace navtex
