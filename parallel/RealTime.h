// What the sending thread asks of the system so that a busy machine does
// not make it miss clock edges: a real-time priority while it follows a
// slow clock (it sleeps through most of each period, so it never holds a
// processor long enough for the kernel's real-time throttling to stop it).
// It is asked for, never required: without the right to it the send goes
// on at normal priority, and its timing check still reports a disturbed
// line. Memory is not locked: the sending thread took no page fault in a
// send, locked or not, once its stack was touched.
#pragma once

namespace navtex {

// Raises the calling thread to a real-time priority until destroyed.
class RealTimePriority {
public:
    RealTimePriority();
    ~RealTimePriority();
    RealTimePriority(const RealTimePriority&) = delete;
    RealTimePriority& operator=(const RealTimePriority&) = delete;

private:
    bool m_raised = false;
    int m_oldPolicy = 0;
    int m_oldPriority = 0;
};

// Touches this much of the calling thread's stack, so that its pages are
// there before the clock is followed.
void TouchStack();

// Whether the sender may raise its priority; on by default. Figures that
// compare the machine with and without it turn it off.
void AllowRealTimeRemedies(bool allowed);

} // namespace navtex
