// A ship's NAVTEX receiver on audio: 100-baud FSK tones in noise, a little
// off frequency, on a sound card whose clock is not exact. It prints what
// the receiver on bits prints, from weaker signals.
//
// The line is brought down to complex baseband at 1600 samples a second
// (16 a bit) around the nominal centre, and ±340 Hz of it kept. Before the
// phasing is found, the centre is looked for within ±100 Hz in the averaged
// spectrum of one-bit stretches, and the bit clock in the rhythm of the
// tones' energy; the character phase comes from the phasing signals. From
// then on every character slot keeps, for each of its bits, the
// correlation of the line with each tone, and every code is weighed
// against both copies at once: the tones of one character are continuous
// in phase, so each copy is matched as one 70 ms waveform per candidate
// code, and the code whose two copies best explain the line wins. Decided
// characters keep the centre and the bit clock in step with a drifting
// transmitter.
#pragma once

#include "Printout.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace navtex {

struct DemodulatorSettings {
    double sampleRate = 48000;
    double centreHz = 1000; // nominal; the signal is looked for within ±100 Hz of it
    bool reverse = false;   // B (bit 1) on the lower tone
};

inline constexpr double DEMODULATOR_SEARCH_HZ = 100;
inline constexpr double DEMODULATOR_MIN_RATE = 4000;
inline constexpr double DEMODULATOR_MAX_RATE = 384000;

// Why these settings cannot be used, in French, or nothing when they can.
std::optional<std::string> CheckDemodulatorSettings(const DemodulatorSettings& settings);

// How well each of the 35 codes explains one copy of a character: the log
// of its likelihood, up to a constant shared by all codes.
struct CopyScores {
    std::array<double, 35> score{};
    std::uint8_t hard = 0; // the copy read bit by bit, valid or not
};

// The 35 codes of four 1-bits, in line order (first bit on the left).
const std::array<std::uint8_t, 35>& ValidCodes();

// One copy's scores from its bits read apart: for bit i, the amplitudes of
// the line's correlation with the B tone and the Y tone, and `scale` the
// signal amplitude over the noise variance (2A/σ²).
CopyScores ScoresFromBits(const std::array<std::array<double, 2>, 7>& amplitudes, double scale);

struct PairDecision {
    enum class Kind { Character, Phasing, Lost } kind = Kind::Lost;
    std::uint8_t code = 0;
    bool corrected = false; // a copy read bit by bit gave something else
    double margin = 0;      // the winner's lead over the next, in log-likelihood
};

// The character a DX copy and its RX copy carry together: the code whose
// two copies best explain both, or the phasing pair (phasing signal 1 in DX,
// alpha in RX). Lost when the winner does not lead the next by `minMargin`.
PairDecision DecidePair(const CopyScores& dx, const CopyScores& rx, double minMargin);

// The lead a winner needs to be printed: four times as likely as the next.
inline constexpr double DEFAULT_MIN_MARGIN = 1.3862943611198906;

class Demodulator {
public:
    // Throws std::invalid_argument with CheckDemodulatorSettings' reason.
    explicit Demodulator(const DemodulatorSettings& settings);
    ~Demodulator();
    Demodulator(const Demodulator&) = delete;
    Demodulator& operator=(const Demodulator&) = delete;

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
    // The bit clock's length found, in samples of the input.
    double BitSamples() const;

private:
    struct Bit {
        std::complex<float> tone[2]; // correlation with the B tone, the Y tone
        float length = 16;           // in baseband samples
        float soft = 0;              // from -1 (Y) to 1 (B)
    };
    struct Slot {
        std::array<Bit, 7> bits;
    };
    struct FrontEnd;
    // A character just decided, for the start of the message.
    struct Recent {
        std::array<double, 35> total{}; // each code's log-likelihood over both copies
        double best = 0;                // the likeliest reading's, the phasing pair included
        bool signal = false;
        bool printedOne = false;
    };

    void Baseband(std::complex<float> sample);
    void Spectrum(std::complex<float> raw);
    void FitCentre();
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
    std::vector<std::complex<float>> m_in;
    std::vector<std::complex<float>> m_out;
    std::size_t m_zeroRun = 0;

    // Baseband, after the centre offset is taken off.
    long m_n = -1;
    double m_offsetHz = 0;     // centre found, from the nominal one
    double m_carrierPhase = 0; // in cycles
    static constexpr std::size_t RING = 64;
    std::array<std::complex<float>, RING> m_ring{};
    std::array<std::complex<float>, 16> m_rawSegment{};
    std::array<std::complex<double>, 16> m_toneLine[2]{};
    std::complex<double> m_toneSum[2]{};
    std::complex<double> m_rhythm{};
    double m_rhythmPhase = 0; // runs at the bit clock found

    // The averaged spectrum of one-bit stretches, for the centre search.
    std::array<double, 65> m_spectrum{};
    long m_segments = 0;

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
