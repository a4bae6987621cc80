// SPDX-License-Identifier: GPL-3.0-or-later
// Who is running, told so that another program can later see whether it
// still runs: the boot, the process id and the process's start, from /proc
// (a process id is reused, its start is not).
#pragma once

#include <string>

namespace navtex::station {

// This process: « BOOT PID START », or empty when /proc does not say.
std::string ThisProcess();

// Whether the process that ThisProcess() once described is still running.
bool StillRunning(const std::string& process);

} // namespace navtex::station
