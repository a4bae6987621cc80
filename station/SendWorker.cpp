#include "SendWorker.h"

#include <exception>

namespace navtex::station {

SendWorker::SendWorker(Output& output)
    : m_output(output)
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

void SendWorker::StartSend(const ModeBStream& stream, Journal* journal, std::int64_t entry)
{
    Start([this, stream, journal, entry] {
        JobEnding ending;
        ending.kind = JobEnding::Kind::Sent;
        ending.result.total = static_cast<long>(EmissionCharacters(stream).size());
        // Send() ends every way it can in its result; anything else is a
        // fault of ours, still an ending with its reason.
        try {
            ending.result = m_output.Send(stream);
        } catch (const std::exception& e) {
            ending.result.outcome = Outcome::OutputFailed;
            ending.result.reason = std::string("Émission interrompue par une erreur inattendue : ") + e.what();
        } catch (...) {
            ending.result.outcome = Outcome::OutputFailed;
            ending.result.reason = "Émission interrompue par une erreur inattendue.";
        }
        if (journal) {
            try {
                journal->Complete(entry, ending.result);
            } catch (const JournalError& e) {
                ending.journalError = e.what();
            }
        }
        return ending;
    });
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
