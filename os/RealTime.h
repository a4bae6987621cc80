// SPDX-License-Identifier: GPL-3.0-or-later
// What a sending thread asks of the system so that a busy machine does not
// make it late: a real-time priority while it follows a slow clock (the
// port's sender sleeps through most of each period, the sound card's waits
// on the device, so neither holds a processor long enough for the kernel's
// real-time throttling to stop it). It is asked for, never required:
// without the right to it the send goes on at normal priority, and its own
// check still reports a disturbed line. The thread that reads a sound
// card for the receiver asks for it too: it waits on the device as well,
// and a loss it could not avoid is said. Memory is not locked: the port's
// sending thread took no page fault in a send, locked or not, once its
// stack was touched.
#pragma once

namespace navtex {

// Raises the calling thread to a real-time priority until destroyed.
class RealTimePriority {
public:
    RealTimePriority();
    ~RealTimePriority();
    RealTimePriority(const RealTimePriority&) = delete;
    RealTimePriority& operator=(const RealTimePriority&) = delete;

    // Whether the system granted it.
    bool Raised() const { return m_raised; }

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
