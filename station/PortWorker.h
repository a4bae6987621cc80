// The station's work on the parallel port, off the window's thread: opening
// and preparing the port (which can block on a ppdev device) and sending.
// One job runs at a time, in order; the window starts them and polls for
// their endings, so no call ever comes back into the window from another
// thread.
#pragma once

#include "FonctionsC.h"
#include "PortIO.h"
#include "Transmitter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace navtex::station {

struct JobEnding {
    enum class Kind { Prepared, Sent } kind = Kind::Prepared;
    // Prepared: whether the port is ready, and if not, why (French).
    bool ready = false;
    std::string reason;
    // Sent: how the send ended. A port that could not be prepared ends the
    // send as PortFailed before any character.
    TransmissionResult result;
};

class PortWorker {
public:
    explicit PortWorker(port::PortIO& port);
    // Cancels a send and waits for the jobs to end.
    ~PortWorker();
    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    void StartPrepare();
    // Sends the stream, preparing the port first if it is not ready.
    // Without a time source the port's own clock is used.
    void StartSend(const std::array<std::uint8_t, MODE_B_BUFFER_SIZE>& stream,
                   Transmitter::TimeSource now = {});

    bool Busy() const { return m_jobs > 0; }
    // Of the latest send; safe while it runs.
    long CharactersSent() const;
    void RequestCancel();

    // The endings of finished jobs, oldest first.
    std::optional<JobEnding> TakeEnding();

private:
    void Start(std::function<JobEnding()> job);
    // Opens and prepares the port; the reason if it failed.
    std::optional<std::string> Prepare();

    port::PortIO& m_port;
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_jobs{0};
    std::thread m_thread;
    // Replaced only while no send runs, read by the window meanwhile.
    std::shared_ptr<Transmitter> m_transmitter;
    mutable std::mutex m_mutex; // m_transmitter and m_endings
    std::deque<JobEnding> m_endings;
};

} // namespace navtex::station
