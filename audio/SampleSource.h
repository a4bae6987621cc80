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
    // Called once on the playing thread after the player was asked to
    // cancel, before the next Render, with the samples already heard. The
    // source decides how to end (such as after the character on the air);
    // the player keeps pulling until Render returns 0. Called on the
    // playing thread so that the source needs no locking of its own.
    virtual void CancelRequested(std::size_t /*samplesPlayed*/) {}
};

} // namespace navtex::audio
