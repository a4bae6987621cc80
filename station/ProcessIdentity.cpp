// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessIdentity.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace navtex::station {

namespace {

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The process's start, in clock ticks since boot, from /proc; empty if unknown.
std::string ProcessStart(long pid)
{
    const std::string stat = ReadFirstLine("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    // Fields after the command name, from field 3 (state); the start is field 22.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22)
            return field;
    }
    return {};
}

std::string BootId()
{
    return ReadFirstLine("/proc/sys/kernel/random/boot_id");
}

} // namespace

std::string ThisProcess()
{
    const long pid = static_cast<long>(getpid());
    const std::string start = ProcessStart(pid);
    const std::string boot = BootId();
    if (start.empty() || boot.empty())
        return {};
    return boot + ' ' + std::to_string(pid) + ' ' + start;
}

bool StillRunning(const std::string& process)
{
    std::istringstream in(process);
    std::string boot;
    long pid = 0;
    std::string start;
    if (!(in >> boot >> pid >> start))
        return false;
    return boot == BootId() && ProcessStart(pid) == start;
}

} // namespace navtex::station
