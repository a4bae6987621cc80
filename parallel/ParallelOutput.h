// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel port and the external modulator on it as an output: the
// port is opened and prepared once (and again after it failed), and each
// emission goes out bit by bit on the modulator's clock.
#pragma once

#include "Output.h"
#include "PortIO.h"
#include "Transmitter.h"

#include <atomic>
#include <memory>

namespace navtex {

class ParallelOutput : public Output {
public:
    // Without a time source, the port's own clock times the sends.
    explicit ParallelOutput(std::unique_ptr<port::PortIO> port, Transmitter::TimeSource now = {});

    std::string Name() const override;
    bool OnAir() const override { return true; }
    std::string LockKey() const override { return "port-" + m_port->DriverPath; }
    void Prepare() override;
    TransmissionResult Send(const Emission& emission, SendControl& control) override;

    // The port, for the window that shows its component. Between sends only.
    port::PortIO& Port() { return *m_port; }
    void SetTimeSource(Transmitter::TimeSource now) { m_now = std::move(now); }

private:
    std::unique_ptr<port::PortIO> m_port;
    Transmitter::TimeSource m_now;
    std::atomic<bool> m_ready{false};
};

} // namespace navtex
