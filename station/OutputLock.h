// SPDX-License-Identifier: GPL-3.0-or-later
// One transmitter, one sender: the broadcaster, the window and navtex-send
// never key the same output at once. Each output that reaches the air has
// a lock, a file in a folder every user of the machine shares, held with
// flock() for as long as a send runs, and released by the system if the
// program dies. The file says who holds it and until when.
#pragma once

#include "Output.h"

#include <cstdint>
#include <optional>
#include <string>

namespace navtex::station {

class OutputLock {
public:
    // Takes the lock of the output `key` (« port-parport0 »), for `who`,
    // expected to hold it until `until` (Unix time). When another holds it,
    // nothing, and *holder says who and until when (French). Throws
    // std::runtime_error, in French, when the lock's folder cannot be used.
    static std::optional<OutputLock> TryTake(const std::string& key, const std::string& who, std::int64_t until,
                                             std::string* holder);

    OutputLock(OutputLock&& other) noexcept;
    OutputLock& operator=(OutputLock&& other) noexcept;
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    // The folder of the locks: $NAVTEX_LOCK_DIR if set, else /run/lock
    // where it can be written (shared by every user, the broadcaster's
    // system account included), else $XDG_RUNTIME_DIR, else /tmp.
    static std::string Folder();

private:
    explicit OutputLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

// One broadcaster per station: held by `navtex-broadcast run` for as long
// as it runs, on a file beside the station's (its name with
// « .diffuseur »), released by the system if the program dies. Two
// broadcasters on one station would send every slot's messages twice.
class BroadcasterLock {
public:
    // Nothing when another broadcaster holds it; *holder then says which
    // (French: its process, since when). Throws std::runtime_error, in
    // French, when the file cannot be made.
    static std::optional<BroadcasterLock> TryTake(const std::string& stationFile, std::int64_t now,
                                                  std::string* holder);
    // Who holds it now (French), or nothing when no broadcaster runs on the
    // station; never takes it, and needs no right to write.
    static std::optional<std::string> Holder(const std::string& stationFile);

    BroadcasterLock(BroadcasterLock&& other) noexcept;
    ~BroadcasterLock();
    BroadcasterLock(const BroadcasterLock&) = delete;
    BroadcasterLock& operator=(const BroadcasterLock&) = delete;
    BroadcasterLock& operator=(BroadcasterLock&& other) noexcept;

private:
    explicit BroadcasterLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

// « la sortie … est occupée par navtex-broadcast (processus 1234) jusqu'à
// 10:17:32 UTC environ » for a refused send.
std::string BusyOutput(const std::string& outputName, const std::string& holder);

// A manual send: holds the output's lock while it sends, or sends nothing
// and says who holds it. `now` is Unix time, for how long it expects to.
TransmissionResult SendHoldingTheOutput(Output& output, const Emission& emission, SendControl& control,
                                        const std::string& who, std::int64_t now);

} // namespace navtex::station
