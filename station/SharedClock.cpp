// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedClock.h"

#include <algorithm>
#include <limits>

namespace navtex::station {

namespace {
constexpr double DONE = std::numeric_limits<double>::infinity();
}

SharedClock::SharedClock(int participants, double start)
    : m_now(start)
    , m_wake(static_cast<std::size_t>(std::max(participants, 1)), start)
{
}

double SharedClock::Now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void SharedClock::PassOn(std::unique_lock<std::mutex>& lock)
{
    (void)lock;
    const auto next = std::min_element(m_wake.begin(), m_wake.end());
    if (*next == DONE)
        return;
    m_running = static_cast<int>(next - m_wake.begin());
    m_now = std::max(m_now, *next);
    m_turn.notify_all();
}

void SharedClock::Start(int i)
{
    std::unique_lock lock(m_mutex);
    m_turn.wait(lock, [&] { return m_running == i; });
}

void SharedClock::WaitUntil(int i, double t)
{
    std::unique_lock lock(m_mutex);
    m_wake[static_cast<std::size_t>(i)] = std::max(t, m_now);
    PassOn(lock);
    m_turn.wait(lock, [&] { return m_running == i; });
}

void SharedClock::Finish(int i)
{
    std::unique_lock lock(m_mutex);
    m_wake[static_cast<std::size_t>(i)] = DONE;
    if (m_running == i) {
        m_running = -1;
        PassOn(lock);
    }
}

BroadcastClock SharedClock::For(int i)
{
    BroadcastClock clock;
    clock.now = [this] { return Now(); };
    clock.waitUntil = [this, i](double t) { WaitUntil(i, t); };
    clock.sent = [this, i](double seconds) { WaitUntil(i, Now() + seconds); };
    clock.pollSeconds = 1e12;
    return clock;
}

} // namespace navtex::station
