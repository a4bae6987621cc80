// SPDX-License-Identifier: GPL-3.0-or-later
// A ship's NAVTEX receiver on audio: 100-baud FSK tones on a medium-wave
// line, a little off frequency, on a sound card whose clock is not exact,
// through fading, lightning crashes, other stations' carriers, and
// recordings that start late or stall. It prints what the receiver on bits
// prints, from weaker signals, and marks every doubt.
//
// The front end (FrontEnd) blanks crashes, brings the line down to complex
// baseband at 1600 samples a second (16 a bit) around the nominal centre
// and takes steady carriers out of it. Before the character phase is found,
// the centre is looked for within ±100 Hz (CentreSearch), and the bit clock
// in the rhythm of the tones' energy. Every bit keeps its correlation with
// each tone; every seven bits that end at a bit are weighed as one 70 ms
// waveform against each code (CharacterDecision), and every such slot with
// the one five slots before as the two copies of one character. Of the 14
// ways to group bits into DX and RX slots, the one whose pairs keep reading
// as one sure character (phasing signals or text) is the character phase:
// found from the phasing or from the text itself, and found again after a
// stall, whatever the receiver printed meanwhile being read again.
//
// Each copy is weighed by its own strength, so that a faded copy gives way
// to the other, and each bit by its own noise, so that a crash cannot make a
// copy look sure. Through a fade the clocks coast, the characters lost are
// printed '*' when the signal returns, and the message goes on; it ends at
// NNNN, at a new phasing, or after LOSS_SECONDS without signal.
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
#include <vector>

namespace navtex {

class FrontEnd;

struct DemodulatorSettings {
    double sampleRate = 48000;
    double centreHz = 1000; // nominal; the signal is looked for within ±100 Hz of it
    bool reverse = false;   // B (bit 1) on the lower tone
    // A receiver on the other sideband swaps the tones: the phasing,
    // heard the other way round, says so, and the tones are taken so.
    // False keeps `reverse` as given.
    bool detectSense = true;
};

inline constexpr double DEMODULATOR_SEARCH_HZ = CentreSearch::SEARCH_HZ;
inline constexpr double DEMODULATOR_MIN_RATE = 4000;
inline constexpr double DEMODULATOR_MAX_RATE = 384000;

// Why these settings cannot be used, in French, or nothing when they can.
std::optional<std::string> CheckDemodulatorSettings(const DemodulatorSettings& settings);

class Demodulator {
public:
    // A loss this long ends the message: far longer than a fade, which on
    // medium wave lasts seconds.
    static constexpr double LOSS_SECONDS = 15;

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
    // Sound that never came between the samples pushed so far and the next
    // (a sound card that ran over, a buffer that filled): `seconds` of it,
    // counted (`exact`) or estimated. The clocks run on through it and
    // nothing heard around it is spliced: the bits it touches are known as
    // unheard, so each character they hold rests on its other copy, or is
    // lost ('*'), as through a fade; nothing is learnt from them. Estimated,
    // the bit clock is sought again in the sound after it, and a length
    // off by bits leaves a slip that the phase, found again, places.
    void Gap(double seconds, bool exact);

    // The character phase was found.
    bool Phased() const { return m_phase >= 0; }
    std::string Printed() const { return m_print.Printed(); }
    // How much of Printed() will stay as it is: the characters after it may
    // still be read again (a phase found again after a stall, ZCZC or NNNN
    // weighed). What is printed as it comes should stop there.
    std::size_t Settled() const;
    bool Finished() const { return m_print.Finished(); }
    // The message ended before its NNNN: a new phasing came, or the signal
    // was gone for LOSS_SECONDS. The run of lost characters that showed it
    // is neither printed nor counted.
    bool SignalLost() const { return m_signalLost; }
    // Once the message has ended or the signal gone, nothing more is taken.
    bool Done() const { return Finished() || SignalLost(); }
    // Characters decoded, corrected (one copy damaged) and lost (printed
    // '*'), counted from the start of the message once it has started:
    // what came before it is not part of it.
    long Received() const { return m_print.Now().received - m_before.received; }
    long Corrected() const { return m_print.Now().corrected - m_before.corrected; }
    long Lost() const { return m_print.Now().lost - m_before.lost; }
    // The signal was found in the middle of a message whose ZCZC was not
    // heard: what is printed starts at the line after.
    bool MissedStart() const { return m_print.MissedStart(); }
    // The tones as they are taken now: B on the lower one (found from the
    // phasing, or as given).
    bool Reversed() const { return m_settings.reverse; }
    // How many times the character phase was found again after the first.
    long Rephasings() const { return m_rephasings; }

    // The centre the receiver is on, in Hz of the input.
    double CentreHz() const;

private:
    struct Bit {
        std::complex<float> tone[2]; // correlation with the B tone, the Y tone
        float length = 16;           // in baseband samples
        bool heard = true;           // false where a gap in the input touched it
    };
    // The seven bits that end at one bit, weighed against every code.
    struct Reading {
        long end = -1;
        std::array<float, CODE_COUNT> matched{}; // |correlation| with each code's waveform, bits weighed
        float best = 0;                           // the largest of them
        float bestAny = 0;                        // the largest over all 128 patterns of seven bits
        std::array<float, CODE_COUNT> bPart{};    // the B tone's bits' part of each, and the Y tone's
        std::array<float, CODE_COUNT> yPart{};
        std::uint8_t hard = 0;                    // read bit by bit
    };
    // A pair of copies weighed together.
    struct PairReading {
        PairDecision decision;
        std::array<double, CODE_COUNT + 1> total{}; // each code over both copies, then the phasing pair
        double best = 0;
        bool signal = false;
        double evidence = 0; // how surely it reads as one character, for the phase
    };
    // A character just printed, for the start and the end of the message.
    struct Recent {
        std::array<double, CODE_COUNT> total{};
        double best = 0;
        bool signal = false;
    };
    static constexpr std::size_t BIT_RING = 1024;
    static constexpr std::size_t READING_RING = 64;
    static constexpr int HYPOTHESES = 2 * BITS_PER_CHARACTER;

    // Reset() makes a new receiver around the front end it had.
    Demodulator(const DemodulatorSettings& settings, std::unique_ptr<FrontEnd> front);
    Demodulator& operator=(Demodulator&&) noexcept;

    void Baseband(std::complex<float> sample);
    bool Unheard(long n) const { return n >= m_unheardFrom && n < m_unheardTo; }
    void EndOfBit();
    void TakeBit(const Bit& bit);
    void WatchPhasing(long e);
    void SwapTones();
    void BlindLevels(const Bit& bit);
    const Bit& BitAt(long e) const { return m_bits[static_cast<std::size_t>(e) % BIT_RING]; }
    bool Held(long e) const { return e >= 0 && e <= m_bitCount - 1 && e > m_bitCount - 1 - static_cast<long>(BIT_RING); }

    Reading Read(long end) const;
    const Reading& ReadingAt(long end);
    double CopyAmplitude(long end);
    double SlotAmplitude(long end);
    double SignalAmplitude(double best) const;
    bool HeardWhole(long rxEnd);
    PairReading ReadPair(long rxEnd);
    bool MaybeShift(const PairReading& pair) const;
    double CaseShiftShare(const PairReading& pair) const;
    std::size_t CaseShiftIndex() const;

    static std::size_t FirstOfThree(const std::vector<PairReading>& pairs);
    double Others(int way, int also) const;
    double OthersApart(int way) const;
    void Weigh(long rxEnd);
    void Acquire(int hypothesis, long rxEnd);
    void Rephase(int hypothesis, long rxEnd);
    void Remember(long rxEnd);
    void Emit(long rxEnd, const PairReading& pair);
    void Learn(long end, std::uint8_t code);
    void LookForStartAndEnd(const PairReading& pair, bool printedOne);
    void CountFromTheStart();
    void EndOfMessage();

    DemodulatorSettings m_settings;
    std::unique_ptr<FrontEnd> m_front;

    // Baseband, after the centre offset is taken off.
    long m_n = -1;
    // Baseband samples a gap in the input made or disturbed (Gap).
    long m_unheardFrom = -1;
    long m_unheardTo = -1;
    long m_restartAt = -1; // where the centre search and the levels start over
    CentreSearch m_centreSearch;
    bool m_centreFound = false; // characters now read well enough to follow the centre
    double m_offsetHz = 0;     // centre found, from the nominal one
    long m_centreLearnt = 0;   // characters that moved it since it was found
    double m_carrierPhase = 0; // in cycles
    static constexpr std::size_t RING = 64;
    std::array<std::complex<float>, RING> m_ring{};
    std::array<std::complex<double>, 16> m_toneLine[2]{};
    std::complex<double> m_toneSum[2]{};
    std::complex<double> m_rhythm{};
    double m_rhythmLevel = 0;
    // The rhythm over the last TURN_BITS bits, and how many bits in a row
    // were heard with it clear enough for its turn to tell the rate.
    static constexpr std::size_t TURN_BITS = 32;
    std::array<std::complex<double>, TURN_BITS> m_rhythmPast{};
    long m_turnBits = 0;
    double m_rhythmPhase = 0; // runs at the bit clock found
    double m_rhythmBits = 24; // the rhythm's memory after the phase, in bits
    double m_clockGain = 0.1;

    // Bit clock: the end of the next bit, in baseband samples.
    double m_nextEnd = 16;
    double m_bitLength = 16;
    double m_lastEnd = 0;

    std::array<Bit, BIT_RING> m_bits{};
    long m_bitCount = 0;
    std::array<Reading, READING_RING> m_readings{};

    // Levels: noise variance and signal amplitude of one bit's correlation.
    // Before the phase, from the bits alone; after, from decided characters.
    double m_fastNoise = 0; // the line's noise over the last few bits, as the sound gave it
    long m_levelMeasured = 0;
    double m_levelReference = 0; // and where it stood when the reception began
    double m_levelPowerScale = 1; // what the latest bit's energy was multiplied by
    double m_low = 0;  // mean of each bit's weaker tone energy
    double m_high = 0; // and of its stronger one, over about 50 bits
    double m_noise = 0;
    // The Y tone's gain over the B tone's: 1 on a plain line.
    std::complex<double> m_toneRatio{1, 0};
    std::complex<double> m_toneCross{};
    double m_tonePower = 0;
    long m_levelBits = 0;

    // The phase: for each bit, how surely the pair whose RX copy ends there
    // reads as one character; their sums over the last pairs of each way.
    std::array<float, BIT_RING> m_evidence{};
    std::array<double, HYPOTHESES> m_sum{};
    std::array<int, HYPOTHESES> m_phasingRuns{}; // phasing pairs in a row
    std::array<std::uint8_t, HYPOTHESES> m_phasingSeen{}; // the last eight pairs, phasing or not
    int m_phase = -1; // RX slots end at bits ≡ m_phase (mod 14)
    // The phasing watched bit by bit: until which bit, and the best so far.
    long m_phasingUntil = -1;
    long m_phasingBest = -1;
    double m_phasingScore = 0;
    double m_phaseScore = 0; // the phasing as the phase taken reads it
    long m_rephasings = 0;
    // The latest pairs printed: the bit each one's RX copy ends at, and the
    // printout before it.
    struct Emitted {
        long end = -1;
        Printout::State before;
    };
    static constexpr std::size_t EMITTED = 64;
    std::array<Emitted, EMITTED> m_emitted{};
    std::size_t m_emittedCount = 0;
    // The counts before the message started.
    Printout::State m_before{};
    long m_resumeAt = 0;     // after a new phase, its first pair with both copies after the slip
    // After a gap whose length was only estimated, the first bit heard:
    // the bits may have moved by any number, and what the phase held
    // reads from there until a phase is proven on the sound after it.
    bool m_slipPending = false;
    long m_slipAt = -1;

    Printout m_print;
    bool m_signalLost = false;
    long m_textCharacters = 0; // decided since the phase or the last phasing pair
    std::uint8_t m_recentLosses = 0; // the last six pairs printed, lost or not
    std::array<Recent, 4> m_recent{};
    long m_recentCount = 0;
};

} // namespace navtex
