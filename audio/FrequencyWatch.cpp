// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrequencyWatch.h"

#include "Demodulator.h"
#include "SoundDevice.h"

#include <memory>

namespace navtex::audio {

FrequencyWatch::FrequencyWatch(MonitorChoice choice, std::function<double()> now)
    : m_choice(std::move(choice))
    , m_now(std::move(now))
{
}

FrequencyWatch::~FrequencyWatch()
{
    Stop();
}

void FrequencyWatch::Start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_heard = {};
    }
    m_stop = false;
    m_thread = std::thread([this] { Listen(); });
}

void FrequencyWatch::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_heard = {};
}

FrequencyWatch::Heard FrequencyWatch::State() const
{
    std::lock_guard lock(m_mutex);
    return m_heard;
}

void FrequencyWatch::Listen()
{
    try {
        DeviceRecorder recorder(m_choice.input);
        std::unique_ptr<Demodulator> receiver;
        recorder.OnStarted([&](double rate) {
            receiver = std::make_unique<Demodulator>(DemodulatorSettings{rate, m_choice.centreHz, m_choice.reverse});
            std::lock_guard lock(m_mutex);
            m_heard.since = m_now();
        });
        recorder.Record([&](const float* samples, std::size_t n) {
            while (receiver && n > 0) {
                const std::size_t taken = receiver->Push(samples, n);
                const double t = m_now();
                std::lock_guard lock(m_mutex);
                if (receiver->Done()) {
                    // Its end heard: the rest goes to a receiver listening
                    // for the next one.
                    m_heard.last = t;
                    m_heard.open = false;
                    receiver->Reset();
                } else if (receiver->Phased()) {
                    m_heard.last = t;
                    m_heard.open = true;
                }
                samples += taken;
                n -= taken;
                if (taken == 0)
                    break;
            }
            return !m_stop.load();
        });
    } catch (const std::exception& e) {
        std::lock_guard lock(m_mutex);
        m_heard.since.reset();
        m_heard.open = false;
        m_heard.problem = e.what();
    }
}

} // namespace navtex::audio
