// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputLock.h"
#include "SystemReason.h"

#include "Journal.h"
#include "Output.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace navtex::station {

namespace {

bool Writable(const std::string& folder)
{
    return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

// A key as a file name: letters, digits and - only.
std::string FileName(const std::string& key)
{
    std::string name = "navtex-station-";
    for (char c : key)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    return name + ".lock";
}

std::string Holder(int fd)
{
    char text[256] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    std::istringstream in(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0));
    std::string who;
    long pid = 0;
    std::int64_t until = 0;
    if (!(in >> who >> pid >> until))
        return "un autre programme de la station";
    return who + " (processus " + std::to_string(pid) + ") jusqu'à " + FormatTime(until) + " UTC environ";
}

} // namespace

std::string OutputLock::Folder()
{
    if (const char* set = std::getenv("NAVTEX_LOCK_DIR"); set && *set)
        return set;
    if (Writable("/run/lock"))
        return "/run/lock";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && Writable(runtime))
        return runtime;
    return "/tmp";
}

std::optional<OutputLock> OutputLock::TryTake(const std::string& key, const std::string& who, std::int64_t until,
                                              std::string* holder)
{
    const std::string path = Folder() + "/" + FileName(key);
    // Readable and writable by every user: the broadcaster runs as its own.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        fchmod(fd, 0666);
    else
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Le verrou de la sortie « " + path + " » ne peut être ouvert : " +
                                 SystemReason(errno) + ". Vérifiez les droits sur " + Folder() + ".");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (holder)
            *holder = Holder(fd);
        close(fd);
        return std::nullopt;
    }
    const std::string line = who + " " + std::to_string(getpid()) + " " + std::to_string(until) + "\n";
    if (ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, line.data(), line.size(), 0);
    return OutputLock(fd);
}

OutputLock::OutputLock(OutputLock&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

OutputLock& OutputLock::operator=(OutputLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

OutputLock::~OutputLock()
{
    if (m_fd < 0)
        return;
    // Who held it is wiped while it is still held; closing releases it.
    if (ftruncate(m_fd, 0) != 0) {
    }
    close(m_fd);
}

TransmissionResult SendHoldingTheOutput(Output& output, const Emission& emission, SendControl& control,
                                        const std::string& who, std::int64_t now)
{
    std::optional<OutputLock> lock;
    const std::string key = output.LockKey();
    if (!key.empty()) {
        std::string holder;
        try {
            lock = OutputLock::TryTake(key, who, now + static_cast<std::int64_t>(emission.Seconds()) + 5, &holder);
        } catch (const std::exception& e) {
            TransmissionResult failed;
            failed.outcome = Outcome::OutputFailed;
            failed.total = emission.Total();
            failed.reason = Interrupted(emission, 0, e.what());
            return failed;
        }
        if (!lock) {
            TransmissionResult busy;
            busy.outcome = Outcome::Busy;
            busy.total = emission.Total();
            busy.reason = Interrupted(emission, 0, BusyOutput(output.Name(), holder) + " Réessayez après.");
            return busy;
        }
    }
    return output.Send(emission, control);
}

namespace {

std::string BroadcasterHolder(int fd)
{
    char text[128] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    std::istringstream in(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0));
    long pid = 0;
    std::int64_t since = 0;
    return (in >> pid >> since) ? "navtex-broadcast (processus " + std::to_string(pid) + "), depuis le " +
                                      FormatTime(since) + " UTC"
                                : std::string("un autre navtex-broadcast");
}

} // namespace

std::optional<std::string> BroadcasterLock::Holder(const std::string& stationFile)
{
    const int fd = open((stationFile + ".diffuseur").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> holder;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        holder = BroadcasterHolder(fd);
    close(fd);
    return holder;
}

std::optional<BroadcasterLock> BroadcasterLock::TryTake(const std::string& stationFile, std::int64_t now,
                                                        std::string* holder)
{
    const std::string path = stationFile + ".diffuseur";
    // Writable by the station's group, as the station's file is.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (fd < 0)
        throw std::runtime_error("Le verrou du diffuseur « " + path + " » ne peut être ouvert : " +
                                 SystemReason(errno) + ".");
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid())
        fchmod(fd, 0664);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (holder)
            *holder = BroadcasterHolder(fd);
        close(fd);
        return std::nullopt;
    }
    const std::string line = std::to_string(getpid()) + " " + std::to_string(now) + "\n";
    if (ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, line.data(), line.size(), 0);
    return BroadcasterLock(fd);
}

BroadcasterLock::BroadcasterLock(BroadcasterLock&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

BroadcasterLock& BroadcasterLock::operator=(BroadcasterLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

BroadcasterLock::~BroadcasterLock()
{
    if (m_fd < 0)
        return;
    if (ftruncate(m_fd, 0) != 0) {
    }
    close(m_fd);
}

std::string BusyOutput(const std::string& outputName, const std::string& holder)
{
    return "la sortie « " + outputName + " » est occupée par " + holder +
           " : une seule émission à la fois sur un émetteur.";
}

} // namespace navtex::station
