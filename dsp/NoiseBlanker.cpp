// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseBlanker.h"

#include <algorithm>
#include <cmath>

namespace navtex {

namespace {

// A sample this many times the mean magnitude is a crash: white noise
// alone passes 4.4 times its deviation once in a hundred thousand samples,
// and a tone of any level never passes 1.6 times its mean magnitude.
constexpr double THRESHOLD = 5.5;
constexpr double BEFORE_SECONDS = 0.0005;
constexpr double AFTER_SECONDS = 0.001;
// Crashes last milliseconds; a rise that lasts longer is the line's.
constexpr double LONGEST_SECONDS = 0.03;
constexpr double FOLLOW_SECONDS = 0.05;
constexpr double CATCH_UP_SECONDS = 0.005;
// A crash keeps most of its samples high for a millisecond or more; the
// impulses of man-made noise come one sample here and one there. Only
// where a quarter of the samples of this stretch were high is the sound
// around them blanked; a high sample alone is taken out by itself. (At
// 8 kHz and below the stretch is a few samples, and any high one blanks.)
constexpr double DENSITY_SECONDS = 0.0005;

} // namespace

NoiseBlanker::NoiseBlanker(double sampleRate)
    : m_delay(std::max<std::size_t>(1, static_cast<std::size_t>(BEFORE_SECONDS * sampleRate)))
    , m_hold(std::max<std::size_t>(1, static_cast<std::size_t>(AFTER_SECONDS * sampleRate)))
    , m_longest(static_cast<std::size_t>(LONGEST_SECONDS * sampleRate))
    , m_follow(1 / (FOLLOW_SECONDS * sampleRate))
    , m_catchUp(1 / (CATCH_UP_SECONDS * sampleRate))
    , m_catchUpSamples(static_cast<std::size_t>(4 * CATCH_UP_SECONDS * sampleRate))
    , m_line(m_delay, 0.0f)
    , m_recent(std::max<std::size_t>(2, static_cast<std::size_t>(DENSITY_SECONDS * sampleRate)), 0)
{
}

void NoiseBlanker::Reset()
{
    std::fill(m_line.begin(), m_line.end(), 0.0f);
    m_at = 0;
    std::fill(m_recent.begin(), m_recent.end(), std::uint8_t{0});
    m_recentAt = 0;
    m_recentHigh = 0;
    m_level = 0;
    m_blankLeft = 0;
    m_blankRun = 0;
    m_risingLeft = 0;
    m_blanked = 0;
}

void NoiseBlanker::Process(float* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        const double magnitude = std::abs(x);
        const bool high = magnitude > THRESHOLD * m_level;
        m_recentHigh += (high ? 1 : 0) - m_recent[m_recentAt];
        m_recent[m_recentAt] = high ? 1 : 0;
        if (++m_recentAt == m_recent.size())
            m_recentAt = 0;
        bool alone = false;
        if (m_risingLeft > 0) {
            // The line got louder for good: its level follows quickly for a
            // while, and nothing is blanked meanwhile.
            m_level += (magnitude - m_level) * m_catchUp;
            --m_risingLeft;
        } else if (high) {
            if (4 * m_recentHigh >= m_recent.size())
                m_blankLeft = m_delay + m_hold;
            else
                alone = true;
        } else {
            // The level's own term alone waits for the sample before.
            m_level = m_level * (1 - m_follow) + magnitude * m_follow;
        }
        const float out = m_line[m_at];
        m_line[m_at] = alone ? 0.0f : x;
        if (alone)
            ++m_blanked;
        if (++m_at == m_line.size())
            m_at = 0;
        if (m_blankLeft > 0) {
            --m_blankLeft;
            samples[i] = 0.0f;
            ++m_blanked;
            if (++m_blankRun >= m_longest) {
                m_risingLeft = m_catchUpSamples;
                m_blankLeft = 0;
                m_blankRun = 0;
            }
        } else {
            samples[i] = out;
            m_blankRun = 0;
        }
    }
}

} // namespace navtex
