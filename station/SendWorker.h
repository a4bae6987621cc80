// SPDX-License-Identifier: GPL-3.0-or-later
// The station's work on its output, off the window's thread: preparing the
// output (opening a port or a device can block) and sending. One job runs
// at a time, in order; the window starts them and polls for their endings,
// so no call ever comes back into the window from another thread.
#pragma once

#include "OffAirMonitor.h"
#include "Output.h"
#include "Station.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace navtex::station {

struct JobEnding {
    enum class Kind { Prepared, Sent } kind = Kind::Prepared;
    // Prepared: whether the output is ready, and if not, why (French).
    bool ready = false;
    std::string reason;
    // Sent: how the send ended. An output that could not be prepared ends
    // the send before any character, with its reason.
    TransmissionResult result;
    // Sent: why the journal could not take the send's end (French), if so.
    std::string journalError;
};

class SendWorker {
public:
    // `program` names the sender to those it keeps off the output.
    explicit SendWorker(Output& output, std::string program = "navtex-station");
    // Cancels a send and waits for the jobs to end.
    ~SendWorker();
    SendWorker(const SendWorker&) = delete;
    SendWorker& operator=(const SendWorker&) = delete;

    void StartPrepare();
    // With a station and an entry, completes the entry (written by
    // Station::Begin before anything goes out) once the send has ended.
    // With a monitor, the station listens to this send (the off-air check).
    void StartSend(Emission emission, Station* station = nullptr, std::optional<std::int64_t> entry = {},
                   std::optional<audio::MonitorChoice> monitor = {});

    bool Busy() const { return m_jobs > 0; }
    // Of the latest send.
    long CharactersSent() const;
    // Cancels the latest send, whatever stage it is at: waiting for the job
    // before it, preparing the output, or sending.
    void RequestCancel();

    // The endings of finished jobs, oldest first.
    std::optional<JobEnding> TakeEnding();

private:
    void Start(std::function<JobEnding()> job);

    Output& m_output;
    std::string m_program;
    std::atomic<int> m_jobs{0};
    std::thread m_thread;
    mutable std::mutex m_mutex; // m_endings, m_control
    std::deque<JobEnding> m_endings;
    std::shared_ptr<SendControl> m_control;
};

} // namespace navtex::station
