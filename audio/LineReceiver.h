// A ship's receiver on the simulated line: it takes the sound the station
// sends into the SoundLine, adds white noise at the ratio set, and decodes
// it with the receiver on audio, message after message. The window that
// shows it only sets the ratio, takes the line on its clock and prints.
#pragma once

#include "Channel.h"
#include "Demodulator.h"
#include "SoundLine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace navtex::audio {

class LineReceiver {
public:
    // The latest reception that found the phasing: its counts, and how it ended.
    struct Reception {
        bool phased = false;
        bool finished = false;
        bool messageStarted = false;
        long received = 0;
        long corrected = 0;
        long lost = 0;
    };

    LineReceiver(SoundLine& line, std::uint64_t noiseSeed);

    // The noise added, as a signal-to-noise ratio in a 3 kHz band.
    void SetSnrDb(double snrDb) { m_snrDb = snrDb; }
    double SnrDb() const { return m_snrDb; }
    void SeedNoise(std::uint64_t seed) { m_noise = LineNoise(seed); }

    // Takes up to `samples` of the line and decodes them.
    void Listen(std::size_t samples);

    // Whether the receiver is on a phasing now.
    bool Phased() const { return m_receiver->Phased(); }
    // The message being received, as far as it is printed.
    std::string Current() const { return m_receiver->Printed(); }
    // Messages ended before it, as printed, a blank line between two.
    const std::string& Earlier() const { return m_earlier; }
    const Reception& Latest() const { return m_latest; }
    // Forgets what was printed.
    void ClearPaper() { m_earlier.clear(); }

private:
    Reception Now(bool finished) const;

    SoundLine& m_line;
    LineNoise m_noise;
    double m_snrDb = 20;
    std::unique_ptr<Demodulator> m_receiver;
    std::vector<float> m_buffer;
    std::string m_earlier;
    Reception m_latest;
};

// Messages on the paper, a blank line between two.
std::string Joined(const std::string& earlier, const std::string& next);

} // namespace navtex::audio
