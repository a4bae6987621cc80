// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated radio line carrying sound: what the station sends goes into
// it, and a receiver takes it out at the pace of its own clock, as a sound
// card would. The sender blocks while the line holds half a second, so a
// busy machine delays the sound but never loses or garbles any of it.
#pragma once

#include "FskModulator.h"
#include "Output.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace navtex::audio {

class SoundLine {
public:
    static constexpr int RATE = 8000;
    static constexpr std::size_t CAPACITY = RATE / 2;
    // Where the station's tones sit on the line, and how loud: the sound
    // card's defaults.
    static constexpr double CENTRE_HZ = 1000;
    static constexpr double LEVEL_DBFS = -6;

    // Sender's side. Blocks while the line is full; returns false when the
    // receiver has taken nothing for seconds: it is gone.
    bool Write(const float* samples, std::size_t n);
    // Marks a send under way: the receiver then waits for its sound rather
    // than hearing silence in the middle of it.
    void SetSending(bool sending);
    // Waits until the receiver has taken all that was written; false as Write.
    bool Drain();
    // Samples taken by the receiver since the line was made.
    std::size_t Taken() const;
    std::size_t Written() const;

    // Receiver's side, never blocking: up to `max` samples of what was sent;
    // between sends, silence for as long as asked.
    std::size_t Take(float* out, std::size_t max);

    // A frequency offset for the next send, as a receiver off tune hears it.
    void SetOffsetHz(double hz) { m_offsetHz = hz; }
    double OffsetHz() const { return m_offsetHz; }

private:
    bool WaitForReceiver(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<float> m_samples;
    bool m_sending = false;
    std::size_t m_taken = 0;
    std::size_t m_written = 0;
    std::atomic<double> m_offsetHz{0};
};

// The station's output onto a SoundLine: the emission as FSK tones at the
// line's rate, on its centre plus its offset.
class LineOutput : public Output {
public:
    explicit LineOutput(SoundLine& line);

    std::string Name() const override;
    // A simulation: no ship hears it.
    bool OnAir() const override { return false; }
    void Prepare() override {}
    TransmissionResult Send(const Emission& emission, SendControl& control) override;

private:
    SoundLine& m_line;
};

} // namespace navtex::audio
