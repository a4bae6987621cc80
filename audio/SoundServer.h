// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server's own devices (PulseAudio, or PipeWire through its
// PulseAudio service), by the names the desktop shows ("Audio interne
// Stéréo analogique", "Monitor of Null Output"). PortAudio sees the whole
// server as one ALSA device, « pulse »; the server's device is chosen by
// naming it in PULSE_SINK or PULSE_SOURCE while that device opens.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace navtex::audio {

struct ServerDevice {
    std::string name;        // the server's own name: "alsa_output.pci-0000_00_1f.3.analog-stereo"
    std::string description; // as the desktop shows it
    int channels = 0;
    int sampleRate = 0;
    bool isDefault = false;
    // The ALSA card it plays on (its property alsa.card), when it is one;
    // -1 for the server's own devices (a null sink, a network sink).
    int alsaCard = -1;
};

struct ServerDevices {
    std::vector<ServerDevice> sinks;   // outputs
    std::vector<ServerDevice> sources; // inputs, the monitors of the outputs included
};

// The server's devices; nothing when no server answers within a second or
// two (none runs, or this session cannot reach it).
std::optional<ServerDevices> ListServerDevices();

// What a sound output chosen by name plays on, whatever name it was chosen
// by: « carte-0 » for ALSA's card 0 (hw:0,0, its sink on the sound
// server), « serveur-NAME » for a sink of the server's own (a null sink),
// so that one lock keeps two senders off one output. `serverDevice` is the
// server's sink chosen (DeviceInfo::serverDevice), `alsaName` the name
// PortAudio gave the device otherwise (« default », « pulse », « HDA Intel
// PCH: ALC892 Analog (hw:0,0) »).
std::string PhysicalOutput(const std::string& serverDevice, const std::string& alsaName);

// While it lives, the ALSA device « pulse » opens on `device` (a sink for
// output, a source for input): PULSE_SINK or PULSE_SOURCE is set, under a
// lock that makes openings wait for each other. Nothing for an empty name.
class ServerDeviceScope {
public:
    ServerDeviceScope(const std::string& device, bool input);
    ~ServerDeviceScope();
    ServerDeviceScope(const ServerDeviceScope&) = delete;
    ServerDeviceScope& operator=(const ServerDeviceScope&) = delete;

private:
    const char* m_variable = nullptr;
    std::optional<std::string> m_previous;
    bool m_locked = false;
};

} // namespace navtex::audio
