// SPDX-License-Identifier: GPL-3.0-or-later
// Listening to the frequency while a VITAL or IMPORTANT message waits to go
// at once: whether another station's NAVTEX signal is on it, found as the
// station's receiver finds one (its phasing, or its text, on the 170 Hz
// pair at 100 baud), not by loudness alone, and when that signal ended (its
// NNNN, or the signal gone).
#pragma once

#include "OffAirMonitor.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace navtex::audio {

class FrequencyWatch {
public:
    // `now` gives the time the heard moments are told in (Unix seconds).
    FrequencyWatch(MonitorChoice choice, std::function<double()> now);
    ~FrequencyWatch();
    FrequencyWatch(const FrequencyWatch&) = delete;
    FrequencyWatch& operator=(const FrequencyWatch&) = delete;

    // Starts listening, on a thread of its own; nothing when it listens
    // already.
    void Start();
    // Stops listening; what was heard is forgotten.
    void Stop();

    struct Heard {
        // Listening, since then; nothing while the input opens, or when it
        // cannot be listened to.
        std::optional<double> since;
        std::optional<double> last; // the last moment a NAVTEX signal was heard
        bool open = false;          // a signal heard now, its end not yet
        // Why the input cannot be listened to (French); empty when it can.
        std::string problem;
    };
    Heard State() const;

private:
    void Listen();

    MonitorChoice m_choice;
    std::function<double()> m_now;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex; // m_heard
    Heard m_heard;
};

} // namespace navtex::audio
