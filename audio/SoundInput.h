// SPDX-License-Identifier: GPL-3.0-or-later
// Sound heard by the receiver: a sound file read block by block.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace navtex::audio {

struct SoundFileInfo {
    double sampleRate = 0;
    int channels = 0;
    long long frames = 0;        // as the file's header says; 0 when it does not (a stream)
    long long framesRead = 0;    // what could actually be read
    bool stoppedEarly = false;   // the sink asked to stop
    bool damaged = false;        // reading stopped on an error after framesRead
};

// Reads one channel (from 1) of any file libsndfile opens (WAV, FLAC, ...,
// 16-bit, 24-bit or float) as samples in [-1, 1], handing them to `sink`
// block by block, in bounded memory; the sink returns false to stop.
// `ready` is called with the file's figures before the first block and may
// throw to refuse them. Throws std::runtime_error in French, naming the
// path, when the file cannot be opened, or has no such channel; a file that
// fails part way is read as far as it can be, and said `damaged`. A pipe, a
// FIFO or a device is read as it comes, without a copy: what does not start
// as sound is refused at once; the few formats that cannot be read so (not
// WAV, FLAC, OGG, AIFF, AU, CAF or MP3) are kept in an unnamed temporary
// file first, within a bound of size and free room, said on standard error
// when reached.
SoundFileInfo ReadSoundFile(const std::string& path, int channel,
                            const std::function<void(const SoundFileInfo&)>& ready,
                            const std::function<bool(const float*, std::size_t)>& sink);

} // namespace navtex::audio
