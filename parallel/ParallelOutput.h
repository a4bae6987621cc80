// The parallel port and the external modulator on it as an output: the
// port is opened and prepared once (and again after it failed), and each
// emission goes out bit by bit on the modulator's clock.
#pragma once

#include "Output.h"
#include "PortIO.h"
#include "Transmitter.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace navtex {

class ParallelOutput : public Output {
public:
    // Without a time source, the port's own clock times the sends.
    explicit ParallelOutput(port::PortIO& port, Transmitter::TimeSource now = {});

    std::string Name() const override;
    void Prepare() override;
    bool Ready() const override { return m_ready; }
    TransmissionResult Send(const ModeBStream& stream) override;
    void RequestCancel() override;
    long CharactersSent() const override;

    // Between sends only.
    void SetTimeSource(Transmitter::TimeSource now) { m_now = std::move(now); }
    port::PortIO& Port() { return m_port; }

private:
    port::PortIO& m_port;
    Transmitter::TimeSource m_now;
    std::atomic<bool> m_ready{false};
    mutable std::mutex m_mutex; // m_transmitter, replaced at each send
    std::shared_ptr<Transmitter> m_transmitter;
};

} // namespace navtex
