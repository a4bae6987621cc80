// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealTime.h"

#include <atomic>
#include <cstring>

#include <pthread.h>
#include <sched.h>

namespace navtex {

namespace {

std::atomic<bool> g_allowed{true};

// Above ordinary real-time helpers, below the kernel's own threads (50).
constexpr int SENDER_PRIORITY = 40;

} // namespace

void AllowRealTimeRemedies(bool allowed)
{
    g_allowed = allowed;
}

RealTimePriority::RealTimePriority()
{
    if (!g_allowed)
        return;
    sched_param old{};
    if (pthread_getschedparam(pthread_self(), &m_oldPolicy, &old) != 0)
        return;
    m_oldPriority = old.sched_priority;
    sched_param raised{};
    raised.sched_priority = SENDER_PRIORITY;
    m_raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0;
}

RealTimePriority::~RealTimePriority()
{
    if (!m_raised)
        return;
    sched_param old{};
    old.sched_priority = m_oldPriority;
    pthread_setschedparam(pthread_self(), m_oldPolicy, &old);
}

void TouchStack()
{
    volatile char room[64 * 1024];
    std::memset(const_cast<char*>(room), 0, sizeof room);
}

} // namespace navtex
