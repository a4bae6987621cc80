// SPDX-License-Identifier: GPL-3.0-or-later
// Keying the transmitter (PTT) through Hamlib: nothing (VOX), the RTS or
// DTR line of a serial port, a rig's CAT command, or Hamlib's dummy rig.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

struct s_rig;

namespace navtex::audio {

enum class PttKind { None, Rts, Dtr, Cat, Dummy };

struct PttConfig {
    PttKind kind = PttKind::None;
    int model = 0;      // Hamlib rig model, for Cat
    std::string device; // serial device, for Rts, Dtr and Cat
    int baud = 0;       // for Cat; 0 keeps the rig's default speed

    bool operator==(const PttConfig&) const = default;
};

// Reads « none », « rts:DEVICE », « dtr:DEVICE », « cat:MODEL:DEVICE[:BAUD] »
// or « dummy ». Throws std::invalid_argument with a French reason that
// shows the forms accepted.
PttConfig ParsePttConfig(const std::string& text);

// Holds the rig open while it lives; the destructor releases the PTT
// whatever happened, so that no path leaves the transmitter on the air.
class Ptt {
public:
    explicit Ptt(PttConfig config);
    ~Ptt();
    Ptt(const Ptt&) = delete;
    Ptt& operator=(const Ptt&) = delete;

    // Opens the rig or the serial line and releases the PTT. Throws
    // std::runtime_error with a French reason and what to check.
    void Open();
    // Key and Release open first if needed; they throw std::runtime_error
    // when the rig refuses. After a failed Key or Release, IsKeyed() is
    // true: the state is unknown, and a release must still be tried.
    void Key();
    void Release();
    bool IsKeyed() const { return m_keyed; }
    // The state as the rig reports it (rig_get_ptt); as set for none.
    bool ReadBack();
    // French, for the station's log: « RTS de /dev/ttyUSB0 », …
    std::string Describe() const;

    // Called after every change with the state read back from the rig,
    // the destructor's release included.
    std::function<void(bool keyed)> onChange;

private:
    void Set(bool on);
    void Close() noexcept;

    PttConfig m_config;
    s_rig* m_rig = nullptr;
    bool m_open = false;
    bool m_keyed = false;
};

} // namespace navtex::audio
