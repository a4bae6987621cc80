// SPDX-License-Identifier: GPL-3.0-or-later
// Where a receiver's NMEA 0183 sentences go (--nmea): standard output, a UDP
// port (one datagram a sentence, as chart plotters and bridge systems
// listen, e.g. on 10110), or a serial line (8 bits, no parity, one stop
// bit, raw; 4800 baud as IEC 61162-1 has it, 38400 for IEC 61162-2).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace navtex::cli {

inline constexpr int NMEA_DEFAULT_BAUD = 4800;

struct NmeaDestination {
    enum class Kind { StandardOutput, Udp, SerialLine } kind = Kind::StandardOutput;
    std::string host; // Udp: a name, an IPv4 address or an IPv6 one (without its brackets)
    std::string port; // Udp: 1 to 65535
    std::string path; // SerialLine
    int baud = NMEA_DEFAULT_BAUD;

    // As the operator reads it: « la sortie standard », « udp:HÔTE:PORT »,
    // « la ligne série /dev/ttyUSB0 ».
    std::string Name() const;
};

// --nmea's value: none or « - » for standard output, « udp:HOST:PORT »
// (« udp:[::1]:10110 » for an IPv6 address), or the path of a serial line;
// with --baud's value if given. The destination, or why it is refused
// (French).
std::variant<NmeaDestination, std::string> ParseNmeaDestination(const std::optional<std::string>& value,
                                                                const std::optional<std::string>& baud);

// The destination opened: the host looked up, the line set up.
class NmeaOutput {
public:
    // Throws NmeaOutput::Error when it cannot be opened.
    explicit NmeaOutput(const NmeaDestination& destination);
    ~NmeaOutput();
    NmeaOutput(const NmeaOutput&) = delete;
    NmeaOutput& operator=(const NmeaOutput&) = delete;

    struct Error {
        std::string reason; // French
        // The operator named what is not there or not a serial line:
        // refused as an option is. Otherwise the system would not.
        bool refused = false;
    };

    // The sentences of one message, in order. Why they could not all be
    // sent (French), or nothing.
    std::optional<std::string> Send(const std::vector<std::string>& sentences);

    const NmeaDestination& Destination() const { return m_destination; }

private:
    NmeaDestination m_destination;
    int m_fd = -1;
    std::vector<unsigned char> m_address; // a sockaddr of the length held
};

} // namespace navtex::cli
