// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundLine.h"


#include <algorithm>
#include <chrono>
#include <cmath>

namespace navtex::audio {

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

TransmissionResult LineOutput::Send(const Emission& emission, SendControl& control)
{
    control.SetSent(0);
    if (control.CancelRequested())
        return CancelledBeforeStart(emission);
    FskSettings settings;
    settings.sampleRate = SoundLine::RATE;
    settings.centreHz = SoundLine::CENTRE_HZ + m_line.OffsetHz();
    settings.levelDbfs = SoundLine::LEVEL_DBFS;
    FskModulator modulator(settings, emission.bits);
    const std::size_t start = m_line.Written();
    const auto heardSamples = [&] { return m_line.Taken() - std::min(m_line.Taken(), start); };
    const auto heardCharacters = [&] {
        return std::min(emission.Total(),
                        FskCharactersHeard(static_cast<double>(heardSamples()) / SoundLine::RATE));
    };
    m_line.SetSending(true);
    std::vector<float> block(BLOCK);
    bool cancelled = false;
    bool heard = true;
    while (const std::size_t n = modulator.Render(block.data(), block.size())) {
        if (control.CancelRequested() && !cancelled) {
            // The character on the air ends, then the closing character.
            cancelled = true;
            modulator.EndAfterCharacterOf(heardSamples());
        }
        if (!m_line.Write(block.data(), n)) {
            heard = false;
            break;
        }
        control.SetSent(heardCharacters());
    }
    heard = heard && m_line.Drain();
    m_line.SetSending(false);
    if (!heard) {
        const long sent = heardCharacters();
        control.SetSent(sent);
        TransmissionResult result;
        result.outcome = Outcome::OutputFailed;
        result.total = emission.Total();
        result.charactersSent = sent;
        result.reason = Interrupted(emission, sent, "Le récepteur simulé n'écoute plus la ligne.");
        return result;
    }
    const TransmissionResult result = FskEnding(emission, modulator);
    control.SetSent(result.charactersSent);
    return result;
}

} // namespace navtex::audio
