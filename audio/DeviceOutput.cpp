#include "DeviceOutput.h"

#include <cmath>
#include <stdexcept>

namespace navtex {

namespace {

// The modulator as the player pulls it; a cancel ends the emission after
// the character on the air, then CLOSING_CODE and the fall.
class FskSource : public audio::SampleSource {
public:
    FskSource(const FskSettings& settings, std::vector<std::uint8_t> bits)
        : m_modulator(settings, std::move(bits))
        , m_rate(settings.sampleRate)
    {
    }
    int SampleRate() const override { return m_rate; }
    std::size_t Render(float* out, std::size_t max) override { return m_modulator.Render(out, max); }
    void CancelRequested(std::size_t samplesPlayed) override { m_modulator.EndAfterCharacterOf(samplesPlayed); }
    std::size_t TotalSamples() const { return m_modulator.TotalSamples(); }

private:
    FskModulator m_modulator;
    int m_rate;
};

std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    std::string s = text;
    for (char& c : s)
        if (c == '.')
            c = ',';
    return s;
}

} // namespace

DeviceOutput::DeviceOutput(std::string deviceName, const FskSettings& settings, audio::PttConfig ptt)
    : m_deviceName(std::move(deviceName))
    , m_settings(settings)
    , m_pttConfig(std::move(ptt))
{
}

DeviceOutput::~DeviceOutput() = default;

std::string DeviceOutput::Name() const
{
    std::string name = "carte son « " + (m_deviceName.empty() ? std::string("sortie par défaut") : m_deviceName) +
                       " », FSK centrée sur " + Number(m_settings.centreHz) + " Hz, " +
                       Number(m_settings.levelDbfs) + " dBFS" + (m_settings.reverse ? ", tons inversés" : "");
    std::lock_guard lock(m_mutex);
    name += ", PTT : " + (m_ptt ? m_ptt->Describe() : audio::Ptt(m_pttConfig).Describe());
    return name;
}

void DeviceOutput::Prepare()
{
    m_ready = false;
    if (const auto reason = CheckFskSettings(m_settings))
        throw std::runtime_error(*reason);
    auto player = std::make_unique<audio::DevicePlayer>(m_deviceName);
    auto ptt = std::make_unique<audio::Ptt>(m_pttConfig);
    ptt->Open();
    std::lock_guard lock(m_mutex);
    m_player = std::move(player);
    m_ptt = std::move(ptt);
    m_ready = true;
}

void DeviceOutput::RequestCancel()
{
    // Only a send under way is cancelled: the player would keep a request
    // made between two sends for the next one.
    std::lock_guard lock(m_mutex);
    if (m_player && m_playing)
        m_player->RequestCancel();
}

audio::PlayResult DeviceOutput::LastPlay() const
{
    std::lock_guard lock(m_mutex);
    return m_lastPlay;
}

TransmissionResult DeviceOutput::Send(const ModeBStream& stream)
{
    const auto characters = EmissionCharacters(stream);
    TransmissionResult result;
    result.total = static_cast<long>(characters.size());
    m_sent = 0;
    try {
        if (!m_ready)
            Prepare();
        FskSource source(m_settings, EmissionBits(characters));
        // Only this thread plays; the pointers change only in Prepare.
        audio::DevicePlayer* player = nullptr;
        audio::Ptt* ptt = nullptr;
        {
            std::lock_guard lock(m_mutex);
            player = m_player.get();
            ptt = m_ptt.get();
            m_playing = true;
        }
        struct Playing {
            DeviceOutput& output;
            ~Playing()
            {
                std::lock_guard lock(output.m_mutex);
                output.m_playing = false;
            }
        } playing{*this};
        const double charactersPerSecond = FSK_BAUD / 7.0;
        const std::size_t whole = source.TotalSamples();
        const audio::PlayResult played = player->Play(source, ptt, [&](double seconds) {
            m_sent = std::min<long>(result.total, static_cast<long>(std::floor(seconds * charactersPerSecond + 1e-9)));
        });
        {
            std::lock_guard lock(m_mutex);
            m_lastPlay = played;
        }
        const long heard = FskCharacters(source.TotalSamples(), m_settings.sampleRate);
        // A cancel that came once every character was on its way shortened
        // nothing: the emission went out whole.
        const bool cancelled = played.cancelled && source.TotalSamples() < whole;
        m_sent = cancelled ? heard : result.total;
        result.charactersSent = m_sent;
        if (cancelled) {
            result.outcome = Outcome::Cancelled;
            result.reason = CancelledAfter(m_sent, result.total);
        }
    } catch (const std::exception& e) {
        result.outcome = Outcome::OutputFailed;
        result.charactersSent = m_sent;
        result.reason = InterruptedAfter(m_sent, result.total) + ".\n" + e.what();
        // The device or the PTT is opened again before the next send.
        m_ready = false;
    }
    return result;
}

} // namespace navtex
