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

// « la sortie … est occupée par navtex-broadcast (processus 1234) jusqu'à
// 10:17:32 UTC environ » for a refused send.
std::string BusyOutput(const std::string& outputName, const std::string& holder);

// A manual send: holds the output's lock while it sends, or sends nothing
// and says who holds it. `now` is Unix time, for how long it expects to.
TransmissionResult SendHoldingTheOutput(Output& output, const Emission& emission, SendControl& control,
                                        const std::string& who, std::int64_t now);

} // namespace navtex::station
