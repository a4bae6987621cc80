// A ship's NAVTEX receiver on audio: 100-baud FSK tones in noise, a little
// off frequency, on a sound card whose clock is not exact. It prints what
// the receiver on bits prints, from weaker signals.
//
// The front end (FrontEnd) brings the line down to complex baseband at 1600
// samples a second (16 a bit) around the nominal centre. Before the phasing
// is found, the centre is looked for within ±100 Hz (CentreSearch), and the
// bit clock in the rhythm of the tones' energy; the character phase comes
// from the phasing signals. From then on every character slot keeps, for
// each of its bits, the correlation of the line with each tone, and every
// code is weighed against both copies at once (CharacterDecision): the
// tones of one character are continuous in phase, so each copy is matched
// as one 70 ms waveform per candidate code, and the code whose two copies
// best explain the line wins. Decided characters keep the centre and the
// bit clock in step with a drifting transmitter.
#pragma once

#include "CentreSearch.h"
#include "CharacterDecision.h"
#include "Printout.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace navtex {

class FrontEnd;

struct DemodulatorSettings {
    double sampleRate = 48000;
    double centreHz = 1000; // nominal; the signal is looked for within ±100 Hz of it
    bool reverse = false;   // B (bit 1) on the lower tone
};

inline constexpr double DEMODULATOR_SEARCH_HZ = CentreSearch::SEARCH_HZ;
inline constexpr double DEMODULATOR_MIN_RATE = 4000;
inline constexpr double DEMODULATOR_MAX_RATE = 384000;

// Why these settings cannot be used, in French, or nothing when they can.
std::optional<std::string> CheckDemodulatorSettings(const DemodulatorSettings& settings);

class Demodulator {
public:
    // Throws std::invalid_argument with CheckDemodulatorSettings' reason.
    explicit Demodulator(const DemodulatorSettings& settings);
    ~Demodulator();
    Demodulator(const Demodulator&) = delete;
    Demodulator& operator=(const Demodulator&) = delete;

    // Back to listening for a new phasing, as new, with the same settings.
    void Reset();

    // Samples in [-1, 1]; any block size. Once the message has ended or
    // the signal gone, further samples are ignored. Returns how many were
    // taken: all of them, or up to a few thousand past the end of the
    // message, for a next receiver to go on from.
    std::size_t Push(const float* samples, std::size_t count);
    // The end of the input: pushes what is still inside the filters.
    void Flush();

    bool Phased() const { return m_phased; }
    std::string Printed() const { return m_print.Printed(); }
    bool Finished() const { return m_print.Finished(); }
    bool SignalLost() const { return m_signalLost; }
    // Once the message has ended or the signal gone, nothing more is taken.
    bool Done() const { return Finished() || SignalLost(); }
    long Received() const { return m_print.Now().received; }
    long Corrected() const { return m_print.Now().corrected; }
    long Lost() const { return m_print.Now().lost; }

    // The centre the receiver is on, in Hz of the input.
    double CentreHz() const;

private:
    struct Bit {
        std::complex<float> tone[2]; // correlation with the B tone, the Y tone
        float length = 16;           // in baseband samples
        float soft = 0;              // from -1 (Y) to 1 (B)
    };
    struct Slot {
        std::array<Bit, BITS_PER_CHARACTER> bits;
    };
    // A character just decided, for the start of the message.
    struct Recent {
        std::array<double, CODE_COUNT> total{}; // each code's log-likelihood over both copies
        double best = 0;                        // the likeliest reading's, the phasing pair included
        bool signal = false;
        bool printedOne = false;
    };
    // Reset() makes a new receiver around the front end it had.
    Demodulator(const DemodulatorSettings& settings, std::unique_ptr<FrontEnd> front);
    Demodulator& operator=(Demodulator&&) noexcept;

    void Baseband(std::complex<float> sample);
    void EndOfBit();
    bool LookForPhasing();
    double PhasingScore(long last) const;
    void TakeBit(const Bit& bit);
    void Decide(long rxSlot);
    CopyScores Scores(const Slot& slot) const;
    std::complex<double> Matched(const Slot& slot, std::uint8_t code) const;
    void Learn(const Slot& slot, std::uint8_t code);
    void LookForStart(const Recent& recent);
    void SeedLevels();

    DemodulatorSettings m_settings;
    std::unique_ptr<FrontEnd> m_front;

    // Baseband, after the centre offset is taken off.
    long m_n = -1;
    CentreSearch m_centreSearch;
    double m_offsetHz = 0;     // centre found, from the nominal one
    double m_carrierPhase = 0; // in cycles
    static constexpr std::size_t RING = 64;
    std::array<std::complex<float>, RING> m_ring{};
    std::array<std::complex<double>, 16> m_toneLine[2]{};
    std::complex<double> m_toneSum[2]{};
    std::complex<double> m_rhythm{};
    double m_rhythmPhase = 0; // runs at the bit clock found

    // Bit clock: the end of the next bit, in baseband samples.
    double m_nextEnd = 16;
    double m_bitLength = 16;
    double m_lastEnd = 0;

    // The latest bits, for the phasing.
    static constexpr std::size_t BIT_RING = 128;
    std::array<Bit, BIT_RING> m_bits{};
    long m_bitCount = 0;
    long m_bestBit = -1;
    double m_bestScore = 0;
    long m_searchUntil = -1;
    double m_phaseScore = 0; // the latest phasing score under the phase taken

    bool m_phased = false;
    long m_slot = 0; // slots completed since the phasing
    int m_inSlot = 0;
    std::array<Slot, 8> m_slots{};

    // Levels learnt from decided characters: noise variance and signal
    // amplitude of one bit's correlation.
    double m_noise = 1;
    double m_signal = 0;

    Printout m_print;
    bool m_signalLost = false;
    std::array<Recent, 4> m_recent{};
    long m_recentCount = 0;
};

} // namespace navtex
