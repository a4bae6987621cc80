// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendWorker.h"

#include "OutputLock.h"

#include <chrono>

#include <exception>

namespace navtex::station {

SendWorker::SendWorker(Output& output, std::string program)
    : m_output(output)
    , m_program(std::move(program))
{
}

SendWorker::~SendWorker()
{
    RequestCancel();
    if (m_thread.joinable())
        m_thread.join();
}

void SendWorker::Start(std::function<JobEnding()> job)
{
    ++m_jobs;
    // A job started while another runs waits for it on its own thread, so
    // that the window never blocks on the output.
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

void SendWorker::StartPrepare()
{
    Start([this] {
        JobEnding ending;
        ending.kind = JobEnding::Kind::Prepared;
        try {
            m_output.Prepare();
            ending.ready = true;
        } catch (const std::exception& e) {
            ending.reason = e.what();
        } catch (...) {
            ending.reason = "Erreur inattendue à l'ouverture de la sortie " + m_output.Name() + ".";
        }
        return ending;
    });
}

void SendWorker::StartSend(Emission emission, Station* station, std::optional<std::int64_t> entry,
                           std::optional<audio::MonitorChoice> monitor)
{
    // Made here, on the caller's thread: a cancel asked from now on reaches
    // this send, even before its job runs.
    auto control = std::make_shared<SendControl>();
    {
        std::lock_guard lock(m_mutex);
        m_control = control;
    }
    Start([this, emission = std::move(emission), station, entry, control, monitor = std::move(monitor)] {
        JobEnding ending;
        ending.kind = JobEnding::Kind::Sent;
        ending.result.total = emission.Total();
        // Send() ends every way it can in its result; anything else is a
        // fault of ours, still an ending with its reason.
        try {
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            std::optional<ProgressTicker> ticker;
            if (station && entry)
                ticker.emplace([station, entry](long sent) { station->Progress(*entry, sent); }, *control);
            if (monitor) {
                audio::MonitoredOutput monitored(m_output, *monitor);
                ending.result = SendHoldingTheOutput(monitored, emission, *control, m_program, now);
            } else {
                ending.result = SendHoldingTheOutput(m_output, emission, *control, m_program, now);
            }
        } catch (const std::exception& e) {
            ending.result.outcome = Outcome::OutputFailed;
            ending.result.reason = std::string("Émission interrompue par une erreur inattendue : ") + e.what();
        } catch (...) {
            ending.result.outcome = Outcome::OutputFailed;
            ending.result.reason = "Émission interrompue par une erreur inattendue.";
        }
        if (station && entry) {
            try {
                station->Complete(*entry, ending.result);
            } catch (const JournalError& e) {
                ending.journalError = e.what();
            }
        }
        return ending;
    });
}

long SendWorker::CharactersSent() const
{
    std::lock_guard lock(m_mutex);
    return m_control ? m_control->Sent() : 0;
}

void SendWorker::RequestCancel()
{
    std::lock_guard lock(m_mutex);
    if (m_control)
        m_control->RequestCancel();
}

std::optional<JobEnding> SendWorker::TakeEnding()
{
    std::lock_guard lock(m_mutex);
    if (m_endings.empty())
        return std::nullopt;
    JobEnding ending = std::move(m_endings.front());
    m_endings.pop_front();
    return ending;
}

} // namespace navtex::station
