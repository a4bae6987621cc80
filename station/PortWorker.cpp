#include "PortWorker.h"

#include <exception>
#include <functional>

namespace navtex::station {

PortWorker::PortWorker(port::PortIO& port)
    : m_port(port)
{
}

PortWorker::~PortWorker()
{
    RequestCancel();
    if (m_thread.joinable())
        m_thread.join();
}

void PortWorker::Start(std::function<JobEnding()> job)
{
    ++m_jobs;
    // A job started while another runs waits for it on its own thread, so
    // that the window never blocks on the port.
    std::thread previous = std::move(m_thread);
    m_thread = std::thread([this, previous = std::move(previous), job = std::move(job)]() mutable {
        if (previous.joinable())
            previous.join();
        JobEnding ending = job();
        {
            std::lock_guard lock(m_mutex);
            m_endings.push_back(std::move(ending));
        }
        --m_jobs;
    });
}

std::optional<std::string> PortWorker::Prepare()
{
    try {
        PreparePort(m_port);
        m_ready = true;
        return std::nullopt;
    } catch (const std::exception& e) {
        m_ready = false;
        return std::string(e.what());
    } catch (...) {
        m_ready = false;
        return std::string("Erreur inattendue à l'ouverture du port « " + m_port.DriverPath + " ».");
    }
}

void PortWorker::StartPrepare()
{
    Start([this] {
        JobEnding ending;
        ending.kind = JobEnding::Kind::Prepared;
        const auto failure = Prepare();
        ending.ready = !failure;
        ending.reason = failure.value_or(std::string());
        return ending;
    });
}

void PortWorker::StartSend(const std::array<std::uint8_t, MODE_B_BUFFER_SIZE>& stream, Transmitter::TimeSource now)
{
    auto transmitter = std::make_shared<Transmitter>(m_port, std::move(now));
    {
        std::lock_guard lock(m_mutex);
        m_transmitter = transmitter;
    }
    Start([this, stream, transmitter] {
        JobEnding ending;
        ending.kind = JobEnding::Kind::Sent;
        ending.result.total = CharactersOnTheLine(stream);
        if (!m_ready) {
            if (const auto failure = Prepare()) {
                ending.result.outcome = Outcome::PortFailed;
                ending.result.reason = *failure;
                return ending;
            }
        }
        // Send() ends every way it can in its result; anything else is a
        // fault of ours, still an ending with its reason.
        try {
            ending.result = transmitter->Send(stream);
        } catch (const std::exception& e) {
            ending.result.outcome = Outcome::PortFailed;
            ending.result.reason = std::string("Émission interrompue par une erreur inattendue : ") + e.what();
        } catch (...) {
            ending.result.outcome = Outcome::PortFailed;
            ending.result.reason = "Émission interrompue par une erreur inattendue.";
        }
        // A port that failed is prepared again before the next send.
        if (ending.result.outcome == Outcome::PortFailed)
            m_ready = false;
        return ending;
    });
}

long PortWorker::CharactersSent() const
{
    std::lock_guard lock(m_mutex);
    return m_transmitter ? m_transmitter->CharactersSent() : 0;
}

void PortWorker::RequestCancel()
{
    std::lock_guard lock(m_mutex);
    if (m_transmitter)
        m_transmitter->RequestCancel();
}

std::optional<JobEnding> PortWorker::TakeEnding()
{
    std::lock_guard lock(m_mutex);
    if (m_endings.empty())
        return std::nullopt;
    JobEnding ending = std::move(m_endings.front());
    m_endings.pop_front();
    return ending;
}

} // namespace navtex::station
