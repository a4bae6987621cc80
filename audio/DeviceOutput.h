// SPDX-License-Identifier: GPL-3.0-or-later
// A sound card as an output: the emission played as FSK audio on the card's
// clock, the transmitter keyed by PTT around it.
#pragma once

#include "FskModulator.h"
#include "Output.h"
#include "Ptt.h"
#include "SoundDevice.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace navtex::audio {

class DeviceOutput : public Output {
public:
    // An empty device name is the system's default output.
    DeviceOutput(std::string deviceName, const FskSettings& settings, PttConfig ptt);
    ~DeviceOutput() override;

    std::string Name() const override;
    bool OnAir() const override { return true; }
    // The physical output the device plays on, whatever name it was chosen
    // by (PhysicalOutput): the system's default, « pulse » and the
    // server's sink by its description lock the same card or sink.
    std::string LockKey() const override;
    // Starts PortAudio, finds the device and opens the PTT; throws
    // std::runtime_error in French with what to check.
    void Prepare() override;
    TransmissionResult Send(const Emission& emission, SendControl& control) override;

private:
    std::string m_deviceName;
    FskSettings m_settings;
    PttConfig m_pttConfig;
    // Made by Prepare on the sending thread; Name reads the PTT from others.
    mutable std::mutex m_mutex;
    std::unique_ptr<DevicePlayer> m_player;
    std::unique_ptr<Ptt> m_ptt;
    mutable std::optional<std::string> m_lockKey;
};

} // namespace navtex::audio
