// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceOutput.h"

#include "FrenchNumber.h"
#include "SoundServer.h"

#include <stdexcept>

namespace navtex::audio {

namespace {

// The modulator as the player pulls it; a cancel ends the emission after
// the character on the air, then CLOSING_CODE and the fall.
class FskSource : public SampleSource {
public:
    FskSource(const FskSettings& settings, std::vector<std::uint8_t> bits)
        : m_modulator(settings, std::move(bits))
        , m_rate(settings.sampleRate)
    {
    }
    int SampleRate() const override { return m_rate; }
    std::size_t Render(float* out, std::size_t max) override { return m_modulator.Render(out, max); }
    void EndSoon(std::size_t samplesPlayed) override { m_modulator.EndAfterCharacterOf(samplesPlayed); }
    const FskModulator& Modulator() const { return m_modulator; }

private:
    FskModulator m_modulator;
    int m_rate;
};

} // namespace

DeviceOutput::DeviceOutput(std::string deviceName, const FskSettings& settings, PttConfig ptt)
    : m_deviceName(std::move(deviceName))
    , m_settings(settings)
    , m_pttConfig(std::move(ptt))
{
}

DeviceOutput::~DeviceOutput() = default;

std::string DeviceOutput::Name() const
{
    std::string name = "carte son « " + (m_deviceName.empty() ? std::string("sortie par défaut") : m_deviceName) +
                       " », FSK centrée sur " + FrenchNumber(m_settings.centreHz) + " Hz, " +
                       FrenchNumber(m_settings.levelDbfs) + " dBFS" + (m_settings.reverse ? ", tons inversés" : "");
    std::lock_guard lock(m_mutex);
    name += ", PTT : " + (m_ptt ? m_ptt->Describe() : Ptt(m_pttConfig).Describe());
    return name;
}

std::string DeviceOutput::LockKey() const
{
    std::lock_guard lock(m_mutex);
    if (!m_lockKey) {
        try {
            const DeviceInfo device = ChooseOutputDevice(ListOutputDevices(), m_deviceName);
            m_lockKey = "audio-" + PhysicalOutput(device.serverDevice, device.name);
        } catch (const std::exception&) {
            // No such device: the send will say so; its name locks it meanwhile.
            return "audio-" + (m_deviceName.empty() ? std::string("default") : m_deviceName);
        }
    }
    return *m_lockKey;
}

void DeviceOutput::Prepare()
{
    if (const auto reason = CheckFskSettings(m_settings))
        throw std::runtime_error(*reason);
    auto player = std::make_unique<DevicePlayer>(m_deviceName);
    auto ptt = std::make_unique<Ptt>(m_pttConfig);
    ptt->Open();
    std::lock_guard lock(m_mutex);
    m_player = std::move(player);
    m_ptt = std::move(ptt);
}

TransmissionResult DeviceOutput::Send(const Emission& emission, SendControl& control)
{
    TransmissionResult result;
    result.total = emission.Total();
    control.SetSent(0);
    try {
        if (control.CancelRequested())
            return CancelledBeforeStart(emission);
        if (!m_player)
            Prepare();
        FskSource source(m_settings, emission.bits);
        const PlayResult played = m_player->Play(source, m_ptt.get(), &control, [&](double seconds) {
            control.SetSent(std::min(result.total, FskCharactersHeard(seconds)));
        });
        if (played.cancelled && played.samplesPlayed == 0)
            return CancelledBeforeStart(emission);
        result = FskEnding(emission, source.Modulator());
        if (played.gapInSource) {
            // The whole character the gap fell in is damaged.
            const std::size_t perCharacter = FskBitStart(m_settings.sampleRate, BITS_PER_CHARACTER);
            result.outcome = Outcome::LineDisturbed;
            result.disturbedAt = static_cast<long>(*played.gapInSource / perCharacter) + 1;
            result.reason = DisturbedLine(emission, result.disturbedAt,
                                          "La carte son est restée sans échantillons à jouer : les tonalités ont "
                                          "eu un trou, et les navires imprimeraient un texte faux ou incomplet.");
        }
        if (played.gapsInSilence > 0)
            result.note = "La carte son est restée sans échantillons à jouer dans le silence qui entoure les "
                          "tonalités (" + std::to_string(played.gapsInSilence) + " fois), sans dommage pour le message.";
        control.SetSent(result.charactersSent);
    } catch (const std::exception& e) {
        result.outcome = Outcome::OutputFailed;
        result.charactersSent = control.Sent();
        result.reason = Interrupted(emission, result.charactersSent, e.what());
        // The device or the PTT is opened again before the next send.
        std::lock_guard lock(m_mutex);
        m_player.reset();
        m_ptt.reset();
    }
    return result;
}

} // namespace navtex::audio
