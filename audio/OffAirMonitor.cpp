// SPDX-License-Identifier: GPL-3.0-or-later
#include "OffAirMonitor.h"

#include <stdexcept>

namespace navtex::audio {

OffAirMonitor::OffAirMonitor(const std::string& inputName, double centreHz, bool reverse)
    : m_recorder(std::make_unique<DeviceRecorder>(inputName))
{
    m_settings.centreHz = centreHz;
    m_settings.reverse = reverse;
    // Ships' receivers do not turn the tones round: a transmitter on the
    // wrong sideband must fail its check, not be heard the other way.
    m_settings.detectSense = false;
}

OffAirMonitor::~OffAirMonitor()
{
    m_recorder->RequestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void OffAirMonitor::Start()
{
    if (m_thread.joinable()) {
        m_recorder->RequestStop();
        m_thread.join();
    }
    m_recorder = std::make_unique<DeviceRecorder>(m_recorder->Device().name);
    {
        std::lock_guard lock(m_mutex);
        m_receiver.reset();
        m_printed.clear();
        m_running = false;
        m_finished = false;
        m_failure.clear();
    }
    m_recorder->OnStarted([this](double rate) {
        DemodulatorSettings settings = m_settings;
        settings.sampleRate = rate;
        std::lock_guard lock(m_mutex);
        try {
            m_receiver = std::make_unique<Demodulator>(settings);
        } catch (const std::exception& e) {
            m_failure = e.what();
        }
        m_running = true;
        m_changed.notify_all();
    });
    // What the input lost is no part of what went out: the receiver is
    // told of it rather than fed a splice.
    m_recorder->OnLoss([this](const InputLoss& loss) {
        std::lock_guard lock(m_mutex);
        if (m_receiver && !m_finished)
            m_receiver->Gap(loss.seconds, loss.exact);
    });
    m_thread = std::thread([this] {
        try {
            m_recorder->Record([this](const float* samples, std::size_t n) {
                std::lock_guard lock(m_mutex);
                if (!m_receiver || m_finished)
                    return !m_finished;
                m_receiver->Push(samples, n);
                // The first message heard is the station's own.
                if (!m_receiver->Printed().empty())
                    m_printed = m_receiver->Printed();
                if (m_receiver->Finished()) {
                    m_finished = true;
                    m_changed.notify_all();
                }
                return !m_finished;
            });
        } catch (const std::exception& e) {
            std::lock_guard lock(m_mutex);
            m_failure = e.what();
        }
        std::lock_guard lock(m_mutex);
        m_running = true; // no longer starting, whatever happened
        m_finished = true;
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_running; });
    if (!m_failure.empty())
        throw std::runtime_error(m_failure);
}

OffAirCheck OffAirMonitor::Stop(const std::string& expected, std::chrono::milliseconds after)
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, after, [this] { return m_finished; });
    }
    m_recorder->RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    if (!m_failure.empty()) {
        OffAirCheck failed;
        failed.outcome = OffAirCheck::Outcome::Failed;
        failed.why = m_failure;
        return failed;
    }
    return CompareHeard(expected, m_printed, m_recorder->Overflows());
}

MonitoredOutput::MonitoredOutput(std::unique_ptr<Output> output, MonitorChoice choice)
    : m_owned(std::move(output))
    , m_output(m_owned.get())
    , m_choice(std::move(choice))
{
}

MonitoredOutput::MonitoredOutput(Output& output, MonitorChoice choice)
    : m_output(&output)
    , m_choice(std::move(choice))
{
}

std::string MonitoredOutput::Name() const
{
    return m_output->Name() + ", contrôle à l'écoute sur l'entrée « " +
           (m_choice.input.empty() ? std::string("entrée par défaut") : m_choice.input) + " »";
}

void MonitoredOutput::Prepare()
{
    m_output->Prepare();
    if (!m_monitor)
        m_monitor = std::make_unique<OffAirMonitor>(m_choice.input, m_choice.centreHz, m_choice.reverse);
}

TransmissionResult MonitoredOutput::Send(const Emission& emission, SendControl& control)
{
    std::optional<OffAirCheck> failed;
    try {
        if (!m_monitor)
            m_monitor = std::make_unique<OffAirMonitor>(m_choice.input, m_choice.centreHz, m_choice.reverse);
        m_monitor->Start();
    } catch (const std::exception& e) {
        // The message goes out all the same: a safety broadcast does not
        // wait for its check.
        failed.emplace();
        failed->outcome = OffAirCheck::Outcome::Failed;
        failed->why = e.what();
        m_monitor.reset();
    }
    TransmissionResult result = m_output->Send(emission, control);
    if (failed) {
        result.offAir = failed;
    } else if (result.charactersSent > 0) {
        // The input lags the output by its own latency: what was still on
        // its way is waited for, up to a bound.
        result.offAir = m_monitor->Stop(ExpectedPrintout(emission, result.charactersSent), std::chrono::seconds(3));
    } else {
        m_monitor->Stop({}, std::chrono::milliseconds(0));
    }
    return result;
}

} // namespace navtex::audio
