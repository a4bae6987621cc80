// SPDX-License-Identifier: GPL-3.0-or-later
// What a player plays: mono samples pulled block by block, at a fixed rate.
#pragma once

#include <cstddef>

namespace navtex::audio {

class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual int SampleRate() const = 0;
    // Writes up to max samples in [-1, 1] to out and returns how many; 0 at the end.
    virtual std::size_t Render(float* out, std::size_t max) = 0;
    // Called on the playing thread before the next Render when the play
    // must end soon: the player was asked to cancel, or the device ran dry
    // in the middle of the sound. `samplesPlayed` are those already heard.
    // The source decides how to end (such as after the character on the
    // air); the player keeps pulling until Render returns 0. Called on the
    // playing thread so that the source needs no locking of its own; may be
    // called again (a gap after a cancel), and must then only shorten.
    virtual void EndSoon(std::size_t /*samplesPlayed*/) {}
};

} // namespace navtex::audio
