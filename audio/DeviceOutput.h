// A sound card as an output: the emission played as FSK audio on the card's
// clock, the transmitter keyed by PTT around it.
#pragma once

#include "FskModulator.h"
#include "Output.h"
#include "Ptt.h"
#include "SoundDevice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace navtex {

class DeviceOutput : public Output {
public:
    // An empty device name is the system's default output.
    DeviceOutput(std::string deviceName, const FskSettings& settings, audio::PttConfig ptt);
    ~DeviceOutput() override;

    std::string Name() const override;
    // Starts PortAudio, finds the device and opens the PTT; throws
    // std::runtime_error in French with what to check.
    void Prepare() override;
    bool Ready() const override { return m_ready; }
    TransmissionResult Send(const ModeBStream& stream) override;
    void RequestCancel() override;
    long CharactersSent() const override { return m_sent; }

    // The figures of the latest send: the playing thread's share of a core.
    audio::PlayResult LastPlay() const;

private:
    std::string m_deviceName;
    FskSettings m_settings;
    audio::PttConfig m_pttConfig;
    std::atomic<bool> m_ready{false};
    std::atomic<long> m_sent{0};
    mutable std::mutex m_mutex; // m_player (created by Prepare, cancelled from any thread), m_lastPlay
    std::unique_ptr<audio::DevicePlayer> m_player;
    std::unique_ptr<audio::Ptt> m_ptt;
    audio::PlayResult m_lastPlay;
    bool m_playing = false; // under m_mutex
};

} // namespace navtex
