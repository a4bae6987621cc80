// A ship's NAVTEX receiver in mode B: it takes the bits of the line one by
// one, finds the character phase in the phasing signals, pairs each DX
// character with its RX repetition five slots later, keeps whichever copy
// is a valid code, follows the shifts and prints the message from ZCZC to
// the end of the NNNN line. It stops when the signal is gone: after
// SIGNAL_LOSS_RUN characters in a row lost in both copies (an emission cut
// short leaves the line idle, which decodes as nothing but lost characters).
#pragma once

#include <cstdint>
#include <string>

namespace navtex {

class Receiver {
public:
    static constexpr int SIGNAL_LOSS_RUN = 10;

    void PushBit(bool bit);

    bool Phased() const { return m_phased; }
    // What the printer shows: from ZCZC to the end of the NNNN line; a
    // character lost in both copies is '*'. CR is dropped, LF ends a line.
    std::string Printed() const;
    bool Finished() const;
    // The signal went away before the end of the message. The run of lost
    // characters that showed it is neither printed nor counted.
    bool SignalLost() const { return m_signalLost; }

    long Received() const { return m_received; }   // characters decoded
    long Corrected() const { return m_corrected; } // one copy damaged
    long Lost() const { return m_lost; }           // both copies damaged

private:
    void TakeCharacter(std::uint8_t c);
    void Decode(std::uint8_t dx, std::uint8_t rx);
    void Print(std::uint8_t code);

    std::uint32_t m_window = 0; // the latest bits, newest in bit 0
    long m_bitsSeen = 0;
    bool m_phased = false;
    int m_bitInCharacter = 0;
    std::uint8_t m_character = 0;

    // Slots since phasing was found: even ones are DX, odd ones RX. The DX
    // copies of the last five slots wait for their RX repetitions.
    long m_slot = 0;
    std::uint8_t m_dxHistory[8] = {};

    bool m_figures = false;
    bool m_finished = false;
    bool m_signalLost = false;
    int m_lostRun = 0;
    std::string m_decoded;
    long m_received = 0;
    long m_corrected = 0;
    long m_lost = 0;
};

} // namespace navtex
