// SPDX-License-Identifier: GPL-3.0-or-later
// Lightning crashes, clicks and impulsive noise taken out of the sound
// before any filter spreads them: samples far above the usual level of the
// line, many together, blank the sound around them (a little before, a
// millisecond after); such a sample alone is taken out by itself. The usual level
// follows the line without the blanked samples; a rise that lasts longer
// than a crash is the line's new level, not a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace navtex {

class NoiseBlanker {
public:
    explicit NoiseBlanker(double sampleRate);

    // In place; the sound comes out a fixed half millisecond late.
    void Process(float* samples, std::size_t count);
    void Reset();

    // Samples blanked so far.
    long Blanked() const { return m_blanked; }

private:
    std::size_t m_delay;
    std::size_t m_hold;
    std::size_t m_longest;
    double m_follow;     // per sample, of the usual level
    double m_catchUp;    // per sample, once a rise is taken as the new level
    std::size_t m_catchUpSamples;
    std::vector<float> m_line; // the delay
    std::size_t m_at = 0;
    std::vector<std::uint8_t> m_recent; // which of the latest samples were high
    std::size_t m_recentAt = 0;
    std::size_t m_recentHigh = 0;
    double m_level = 0;  // mean magnitude of the line, crashes left out
    std::size_t m_blankLeft = 0;
    std::size_t m_blankRun = 0;
    std::size_t m_risingLeft = 0;
    long m_blanked = 0;
};

} // namespace navtex
