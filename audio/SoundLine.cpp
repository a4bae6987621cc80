#include "SoundLine.h"

#include "Emission.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace navtex {

namespace {

// A receiver that takes nothing for this long is gone: the send ends.
constexpr auto DEAF_RECEIVER = std::chrono::seconds(10);
constexpr std::size_t BLOCK = SoundLine::RATE / 50;

} // namespace

bool SoundLine::Write(const float* samples, std::size_t n)
{
    std::unique_lock lock(m_mutex);
    std::size_t done = 0;
    while (done < n) {
        if (!WaitForReceiver(lock, [&] { return m_samples.size() < CAPACITY; }))
            return false;
        const std::size_t room = std::min(n - done, CAPACITY - m_samples.size());
        m_samples.insert(m_samples.end(), samples + done, samples + done + room);
        done += room;
        m_written += room;
    }
    return true;
}

bool SoundLine::WaitForReceiver(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done)
{
    auto lastTaken = m_taken;
    auto lastProgress = std::chrono::steady_clock::now();
    while (!done()) {
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
        const auto now = std::chrono::steady_clock::now();
        if (m_taken != lastTaken) {
            lastTaken = m_taken;
            lastProgress = now;
        } else if (now - lastProgress > DEAF_RECEIVER) {
            return false;
        }
    }
    return true;
}

void SoundLine::SetSending(bool sending)
{
    std::lock_guard lock(m_mutex);
    m_sending = sending;
}

bool SoundLine::Drain()
{
    std::unique_lock lock(m_mutex);
    return WaitForReceiver(lock, [&] { return m_samples.empty(); });
}

std::size_t SoundLine::Taken() const
{
    std::lock_guard lock(m_mutex);
    return m_taken;
}

std::size_t SoundLine::Written() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

std::size_t SoundLine::Take(float* out, std::size_t max)
{
    std::size_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        n = std::min(max, m_samples.size());
        std::copy_n(m_samples.begin(), n, out);
        m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<std::ptrdiff_t>(n));
        m_taken += n;
        if (n < max && !m_sending) {
            // An idle line: silence, which the receiver's noise then fills.
            std::fill(out + n, out + max, 0.0f);
            n = max;
        }
    }
    m_changed.notify_all();
    return n;
}

LineOutput::LineOutput(SoundLine& line)
    : m_line(line)
{
}

std::string LineOutput::Name() const
{
    return "ligne simulée vers le récepteur (FSK à 1 000 Hz)";
}

TransmissionResult LineOutput::Send(const ModeBStream& stream)
{
    const auto characters = EmissionCharacters(stream);
    TransmissionResult result;
    result.total = static_cast<long>(characters.size());
    m_sent = 0;
    m_cancel = false;
    FskSettings settings;
    settings.sampleRate = SoundLine::RATE;
    settings.centreHz = 1000 + m_line.OffsetHz();
    FskModulator modulator(settings, EmissionBits(characters));
    const std::size_t whole = modulator.TotalSamples();
    const std::size_t start = m_line.Written();
    const auto heardCharacters = [&] {
        const double seconds = static_cast<double>(m_line.Taken() - std::min(m_line.Taken(), start)) / SoundLine::RATE;
        return std::min<long>(result.total, static_cast<long>(std::floor(seconds * FSK_BAUD / 7.0 + 1e-9)));
    };
    m_line.SetSending(true);
    std::vector<float> block(BLOCK);
    bool cancelled = false;
    bool heard = true;
    while (const std::size_t n = modulator.Render(block.data(), block.size())) {
        if (m_cancel && !cancelled) {
            // The character on the air ends, then the closing character.
            cancelled = true;
            modulator.EndAfterCharacterOf(m_line.Taken() - std::min(m_line.Taken(), start));
        }
        if (!m_line.Write(block.data(), n)) {
            heard = false;
            break;
        }
        m_sent = heardCharacters();
    }
    heard = heard && m_line.Drain();
    m_line.SetSending(false);
    if (!heard) {
        m_sent = heardCharacters();
        result.outcome = Outcome::OutputFailed;
        result.charactersSent = m_sent;
        result.reason = InterruptedAfter(m_sent, result.total) + " : le récepteur simulé n'écoute plus la ligne.";
        return result;
    }
    // A cancel that came once every character was on its way shortened
    // nothing: the emission went out whole.
    if (cancelled && modulator.TotalSamples() < whole) {
        m_sent = std::min(FskCharacters(modulator.TotalSamples(), SoundLine::RATE), result.total);
        result.outcome = Outcome::Cancelled;
        result.reason = CancelledAfter(m_sent, result.total);
    } else {
        m_sent = result.total;
    }
    result.charactersSent = m_sent;
    return result;
}

} // namespace navtex
