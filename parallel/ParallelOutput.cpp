#include "ParallelOutput.h"

#include <exception>

namespace navtex {

ParallelOutput::ParallelOutput(port::PortIO& port, Transmitter::TimeSource now)
    : m_port(port)
    , m_now(std::move(now))
{
}

std::string ParallelOutput::Name() const
{
    return "port parallèle « " + m_port.DriverPath + " »";
}

void ParallelOutput::Prepare()
{
    m_ready = false;
    PreparePort(m_port);
    m_ready = true;
}

TransmissionResult ParallelOutput::Send(const ModeBStream& stream)
{
    auto transmitter = std::make_shared<Transmitter>(m_port, m_now);
    {
        std::lock_guard lock(m_mutex);
        m_transmitter = transmitter;
    }
    TransmissionResult result;
    result.total = static_cast<long>(EmissionCharacters(stream).size());
    if (!m_ready) {
        try {
            Prepare();
        } catch (const std::exception& e) {
            result.outcome = Outcome::OutputFailed;
            result.reason = e.what();
            return result;
        }
    }
    result = transmitter->Send(stream);
    // A port that failed is prepared again before the next send.
    if (result.outcome == Outcome::OutputFailed)
        m_ready = false;
    return result;
}

void ParallelOutput::RequestCancel()
{
    std::lock_guard lock(m_mutex);
    if (m_transmitter)
        m_transmitter->RequestCancel();
}

long ParallelOutput::CharactersSent() const
{
    std::lock_guard lock(m_mutex);
    return m_transmitter ? m_transmitter->CharactersSent() : 0;
}

} // namespace navtex
