// SPDX-License-Identifier: GPL-3.0-or-later
// A ship's receiver on the simulated line: it takes the sound the station
// sends into the SoundLine, adds white noise at the ratio set, decodes it
// with the receiver on audio, message after message, and prints what a
// ship's receiver prints: the stations and subjects selected, each message
// once (ReceiverMemory). The window that shows it only sets the ratio,
// takes the line on its clock and shows the paper.
#pragma once

#include "Channel.h"
#include "Demodulator.h"
#include "ReceiverMemory.h"
#include "SoundLine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace navtex::audio {

class LineReceiver {
public:
    // The counts of the message printed last, or being printed.
    struct Reception {
        bool phased = false;   // a reception found the phasing since the paper was cleared
        bool finished = false; // the last message printed ended with NNNN
        long received = 0;
        long corrected = 0;
        long lost = 0;
    };

    LineReceiver(SoundLine& line, std::uint64_t noiseSeed, ReceiverMemory::Clock clock = {});

    // The noise added, as a signal-to-noise ratio in a 3 kHz band.
    void SetSnrDb(double snrDb) { m_snrDb = snrDb; }
    double SnrDb() const { return m_snrDb; }
    void SeedNoise(std::uint64_t seed) { m_noise = LineNoise(seed); }
    ReceiverMemory& Memory() { return m_memory; }

    // Takes up to `samples` of the line and decodes them.
    void Listen(std::size_t samples);

    // Whether the receiver is on a phasing now.
    bool Phased() const { return m_receiver->Phased(); }
    // Whether a message is being printed now.
    bool Printing() const;
    // The paper: the messages printed, a blank line between two, and the
    // one being printed.
    std::string Paper() const;
    const Reception& Latest() const { return m_latest; }
    // Why the message being received is not printed (French), once its
    // identity is read; empty while it is printed or not yet known.
    std::string NotPrinting() const;
    // How the last reception ended (French, without a full stop): printed
    // to NNNN, signal lost, no ZCZC, or why it was not printed; empty
    // before the first.
    const std::string& LastNote() const { return m_note; }
    // A new paper: the messages and the counts go.
    void ClearPaper();

private:
    Reception Now() const;

    SoundLine& m_line;
    LineNoise m_noise;
    double m_snrDb = 20;
    std::unique_ptr<Demodulator> m_receiver;
    ReceiverMemory m_memory;
    std::vector<float> m_buffer;
    std::string m_earlier;
    Reception m_latest;
    std::string m_note;
};

// Messages on the paper, a blank line between two.
std::string Joined(const std::string& earlier, const std::string& next);

} // namespace navtex::audio
