// SPDX-License-Identifier: GPL-3.0-or-later
// One simulated time for several broadcasters (a station's services) and
// the tasks beside them, played at full speed: each runs in its own thread,
// but only one at a time, the one whose next moment comes first, so that
// what one does (a warning cancelled by another's first broadcast) is seen
// by the others at the simulated moment it happened, as on the air.
#pragma once

#include "Broadcaster.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace navtex::station {

class SharedClock {
public:
    // For `participants` threads, starting at `start`.
    SharedClock(int participants, double start);

    double Now() const;
    // The clock participant `i` gives its broadcaster: waiting or sending
    // lets the others run until their moments come.
    BroadcastClock For(int i);
    // Participant `i` waits until `t` (ties go to the lower index).
    void WaitUntil(int i, double t);
    // Participant `i` starts: it waits for its turn.
    void Start(int i);
    // Participant `i` is done: the others go on without it.
    void Finish(int i);

private:
    void PassOn(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    double m_now;
    std::vector<double> m_wake; // each one's next moment; +inf when done
    int m_running = 0;
};

} // namespace navtex::station
