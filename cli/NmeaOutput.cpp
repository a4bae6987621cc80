// SPDX-License-Identifier: GPL-3.0-or-later
#include "NmeaOutput.h"

#include "SystemReason.h"
#include "TextCheck.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace navtex::cli {

namespace {

struct Speed {
    int baud;
    speed_t code;
    const char* written; // French: « 4 800 », the thousands apart by a narrow space
};

constexpr std::array<Speed, 8> SPEEDS{{
    {1200, B1200, "1\u202F200"},
    {2400, B2400, "2\u202F400"},
    {4800, B4800, "4\u202F800"},
    {9600, B9600, "9\u202F600"},
    {19200, B19200, "19\u202F200"},
    {38400, B38400, "38\u202F400"},
    {57600, B57600, "57\u202F600"},
    {115200, B115200, "115\u202F200"},
}};

const Speed* FindSpeed(int baud)
{
    const auto it = std::find_if(SPEEDS.begin(), SPEEDS.end(), [baud](const Speed& s) { return s.baud == baud; });
    return it == SPEEDS.end() ? nullptr : &*it;
}

std::string Quoted(std::string_view text)
{
    return "« " + Printable(text) + " »";
}

std::string SpeedList()
{
    std::string list;
    for (const Speed& s : SPEEDS)
        list += (list.empty() ? "" : ", ") + std::string(s.written);
    return list;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "udp:HOST:PORT": the host and the port, or why not.
std::variant<NmeaDestination, std::string> ParseUdp(const std::string& value)
{
    const std::string example = " : il faut udp:HÔTE:PORT, par exemple udp:192.168.1.255:10110 ou udp:[::1]:10110.";
    std::string_view rest = std::string_view(value).substr(4);
    NmeaDestination d;
    d.kind = NmeaDestination::Kind::Udp;
    std::size_t colon;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return "destination NMEA " + Quoted(value) + " invalide" + example;
        d.host = std::string(rest.substr(1, close - 1));
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return "destination NMEA " + Quoted(value) + " invalide" + example;
        d.host = std::string(rest.substr(0, colon));
        if (d.host.find(':') != std::string::npos)
            return "destination NMEA " + Quoted(value) + " invalide : une adresse IPv6 s'écrit entre crochets, "
                                                         "par exemple udp:[::1]:10110.";
    }
    d.port = std::string(rest.substr(colon + 1));
    if (d.host.empty())
        return "destination NMEA " + Quoted(value) + " invalide : l'hôte manque" + example;
    if (!AllDigits(d.port) || d.port.size() > 5 || std::stoi(d.port) < 1 || std::stoi(d.port) > 65535)
        return "port UDP " + Quoted(d.port) + " invalide dans " + Quoted(value) + " : de 1 à 65\u202F535.";
    return d;
}

std::string Reason(int error)
{
    return error != 0 ? SystemReason(error) : std::string("erreur inconnue");
}

} // namespace

std::string NmeaDestination::Name() const
{
    switch (kind) {
    case Kind::StandardOutput:
        return "la sortie standard";
    case Kind::Udp:
        return "« udp:" + Printable(host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port + " »";
    case Kind::SerialLine:
        return "la ligne série « " + Printable(path) + " »";
    }
    return {};
}

std::variant<NmeaDestination, std::string> ParseNmeaDestination(const std::optional<std::string>& value,
                                                                const std::optional<std::string>& baud)
{
    std::variant<NmeaDestination, std::string> parsed = NmeaDestination{};
    if (value && !value->empty() && *value != "-") {
        if (value->compare(0, 4, "udp:") == 0) {
            parsed = ParseUdp(*value);
        } else if (value->front() == '/') {
            NmeaDestination d;
            d.kind = NmeaDestination::Kind::SerialLine;
            d.path = *value;
            parsed = d;
        } else {
            parsed = "destination NMEA " + Quoted(*value) +
                     " inconnue : rien (la sortie standard), udp:HÔTE:PORT ou le chemin d'une ligne série, "
                     "par exemple /dev/ttyUSB0.";
        }
    }
    auto* d = std::get_if<NmeaDestination>(&parsed);
    if (!d || !baud)
        return parsed;
    if (d->kind != NmeaDestination::Kind::SerialLine)
        return std::string("--baud ne vaut que pour une ligne série (par exemple --nmea /dev/ttyUSB0).");
    const Speed* speed = AllDigits(*baud) && baud->size() <= 6 ? FindSpeed(std::stoi(*baud)) : nullptr;
    if (!speed)
        return "vitesse " + Quoted(*baud) + " refusée : " + SpeedList() + " bauds.";
    d->baud = speed->baud;
    return parsed;
}

NmeaOutput::NmeaOutput(const NmeaDestination& destination) : m_destination(destination)
{
    switch (destination.kind) {
    case NmeaDestination::Kind::StandardOutput:
        return;
    case NmeaDestination::Kind::Udp: {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const int looked = getaddrinfo(destination.host.c_str(), destination.port.c_str(), &hints, &found);
        if (looked != 0 || !found) {
            // Refused as a wrong value is, whatever the cause: the program
            // would have nowhere to send.
            const std::string why = looked == EAI_NONAME || looked == EAI_FAMILY ? "ce nom n'est pas connu"
                                    : looked == EAI_AGAIN  ? "le service de noms ne répond pas"
                                    : looked == EAI_SYSTEM ? Reason(errno)
                                                           : std::string(gai_strerror(looked));
            throw Error{"hôte " + Quoted(destination.host) + " introuvable pour " + destination.Name() + " : " + why +
                            ".",
                        true};
        }
        m_fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
        const int error = errno;
        if (m_fd >= 0) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(found->ai_addr);
            m_address.assign(bytes, bytes + found->ai_addrlen);
            // NMEA over UDP often goes to the network's broadcast address.
            const int on = 1;
            setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        }
        freeaddrinfo(found);
        if (m_fd < 0)
            throw Error{"impossible d'ouvrir une prise UDP pour " + destination.Name() + " : " + Reason(error) + "."};
        return;
    }
    case NmeaDestination::Kind::SerialLine: {
        // Without waiting for the modem lines; blocking again once open.
        m_fd = open(destination.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            const int error = errno;
            throw Error{"impossible d'ouvrir " + destination.Name() + " : " + Reason(error) + ".",
                        error == ENOENT || error == ENOTDIR};
        }
        termios line{};
        if (tcgetattr(m_fd, &line) != 0) {
            close(m_fd);
            m_fd = -1;
            throw Error{Printable(destination.path) + " n'est pas une ligne série.", true};
        }
        cfmakeraw(&line);
        line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        line.c_cflag |= CS8 | CLOCAL | CREAD;
        const speed_t speed = FindSpeed(destination.baud)->code;
        int error = 0;
        if (cfsetospeed(&line, speed) != 0 || cfsetispeed(&line, speed) != 0 || tcsetattr(m_fd, TCSANOW, &line) != 0 ||
            fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK) != 0)
            error = errno;
        if (error != 0) {
            close(m_fd);
            m_fd = -1;
            throw Error{"impossible de régler " + destination.Name() + " : " + Reason(error) + "."};
        }
        return;
    }
    }
}

NmeaOutput::~NmeaOutput()
{
    if (m_fd >= 0)
        close(m_fd);
}

std::optional<std::string> NmeaOutput::Send(const std::vector<std::string>& sentences)
{
    switch (m_destination.kind) {
    case NmeaDestination::Kind::StandardOutput: {
        std::string all;
        for (const std::string& s : sentences)
            all += s;
        errno = 0;
        if (std::fwrite(all.data(), 1, all.size(), stdout) == all.size() && std::fflush(stdout) == 0)
            return std::nullopt;
        return "écriture impossible sur la sortie standard : " + Reason(errno) + ".";
    }
    case NmeaDestination::Kind::Udp:
        for (const std::string& s : sentences) {
            ssize_t sent;
            do
                sent = sendto(m_fd, s.data(), s.size(), 0, reinterpret_cast<const sockaddr*>(m_address.data()),
                              static_cast<socklen_t>(m_address.size()));
            while (sent < 0 && errno == EINTR);
            if (sent != static_cast<ssize_t>(s.size()))
                return "envoi impossible vers " + m_destination.Name() + " : " + Reason(sent < 0 ? errno : 0) + ".";
        }
        return std::nullopt;
    case NmeaDestination::Kind::SerialLine:
        for (const std::string& s : sentences) {
            std::size_t done = 0;
            while (done < s.size()) {
                const ssize_t n = write(m_fd, s.data() + done, s.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return "écriture impossible sur " + m_destination.Name() + " : " + Reason(n < 0 ? errno : 0) + ".";
                done += static_cast<std::size_t>(n);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace navtex::cli
