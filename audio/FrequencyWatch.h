// Listening to the frequency before a VITAL or IMPORTANT message goes at
// once: whether another station's NAVTEX signal is on it, found as the
// station's receiver finds one (its phasing, its 100-baud keying on the
// 170 Hz pair), not by loudness alone.
#pragma once

#include "OffAirMonitor.h"

namespace navtex::audio {

// Listens to the input of `choice` for `seconds`: true when a NAVTEX signal
// was heard. An input that cannot be listened to hears nothing (the
// message goes out), and `why` says so in French.
bool NavtexHeard(const MonitorChoice& choice, double seconds, std::string* why);

} // namespace navtex::audio
