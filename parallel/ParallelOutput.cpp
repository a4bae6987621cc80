// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParallelOutput.h"

#include <exception>

namespace navtex {

ParallelOutput::ParallelOutput(std::unique_ptr<port::PortIO> port, Transmitter::TimeSource now)
    : m_port(std::move(port))
    , m_now(std::move(now))
{
}

std::string ParallelOutput::Name() const
{
    return "port parallèle « " + m_port->DriverPath + " »";
}

void ParallelOutput::Prepare()
{
    m_ready = false;
    PreparePort(*m_port);
    m_ready = true;
}

TransmissionResult ParallelOutput::Send(const Emission& emission, SendControl& control)
{
    control.SetSent(0);
    if (!m_ready) {
        try {
            Prepare();
        } catch (const std::exception& e) {
            TransmissionResult result;
            result.outcome = Outcome::OutputFailed;
            result.total = emission.Total();
            result.reason = Interrupted(emission, 0, e.what());
            return result;
        }
    }
    // Made per send around the caller's control: a cancel asked while the
    // port was still being prepared is the transmitter's from its start.
    Transmitter transmitter(*m_port, m_now, &control);
    TransmissionResult result = transmitter.Send(emission);
    // A port that failed is prepared again before the next send.
    if (result.outcome == Outcome::OutputFailed)
        m_ready = false;
    return result;
}

} // namespace navtex
