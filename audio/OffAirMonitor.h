// SPDX-License-Identifier: GPL-3.0-or-later
// The station listening to itself: a sound card's input (the monitor of its
// own output, or the audio of a receiver tuned to the frequency) recorded
// and decoded live by the receiver on audio while the station sends, then
// compared with what went out.
#pragma once

#include "Demodulator.h"
#include "OffAirCheck.h"
#include "Output.h"
#include "SoundDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace navtex::audio {

class OffAirMonitor {
public:
    // An empty name is the system's default input. Throws
    // std::runtime_error, in French, when no input matches.
    OffAirMonitor(const std::string& inputName, double centreHz, bool reverse);
    ~OffAirMonitor();
    OffAirMonitor(const OffAirMonitor&) = delete;
    OffAirMonitor& operator=(const OffAirMonitor&) = delete;

    const DeviceInfo& Input() const { return m_recorder->Device(); }

    // Starts listening; returns once the input runs, so that nothing sent
    // after it is missed. Throws std::runtime_error, in French, when the
    // input cannot be opened.
    void Start();
    // Stops listening once the message has been heard to its end, or
    // `after` has passed with nothing more to hear, then compares.
    OffAirCheck Stop(const std::string& expected, std::chrono::milliseconds after);

private:
    DemodulatorSettings m_settings;
    std::unique_ptr<DeviceRecorder> m_recorder;
    std::thread m_thread;
    std::mutex m_mutex; // all below
    std::condition_variable m_changed;
    std::unique_ptr<Demodulator> m_receiver;
    std::string m_printed;
    bool m_running = false;
    bool m_finished = false;
    std::string m_failure;
};

// Where and how the station listens to itself.
struct MonitorChoice {
    std::string input; // empty for the system's default input
    double centreHz = 1000;
    bool reverse = false;
};

// Any output, listened to while it sends: the monitor starts before the
// output keys its transmitter and stops after the fall; the send's result
// carries the check.
class MonitoredOutput : public Output {
public:
    MonitoredOutput(std::unique_ptr<Output> output, MonitorChoice choice);
    // Around an output that outlives it.
    MonitoredOutput(Output& output, MonitorChoice choice);

    std::string Name() const override;
    bool OnAir() const override { return m_output->OnAir(); }
    std::string LockKey() const override { return m_output->LockKey(); }
    // Prepares the output, and finds the input.
    void Prepare() override;
    TransmissionResult Send(const Emission& emission, SendControl& control) override;

private:
    std::unique_ptr<Output> m_owned;
    Output* m_output;
    MonitorChoice m_choice;
    std::unique_ptr<OffAirMonitor> m_monitor;
};

} // namespace navtex::audio
