// SPDX-License-Identifier: GPL-3.0-or-later
#include "Demodulator.h"

#include "Baseband.h"
#include "FrenchNumber.h"
#include "FrontEnd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace navtex {

namespace {

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;
using namespace baseband;

constexpr double MIN_CENTRE_HZ = 300;
constexpr double MAX_CENTRE_HZ = 3000;
// The highest frequency looked at above the centre: tone, search, margin.
constexpr double BAND_ABOVE_CENTRE = TONE + DEMODULATOR_SEARCH_HZ + 115;

// The bit clock follows the peaks of the contrast, the difference of the
// tones' energy over one bit, which come where a window covers one whole
// bit: their rhythm averaged over a few bits, and a loop that follows the
// clock's phase, and once the phase is found its rate as well. Before,
// the loop is quick, so that the clock is right while phasing lasts; after,
// it follows a strong line quickly (paths that come and go move its bits)
// and a weak one slowly (its rhythm is mostly noise).
constexpr double RHYTHM_BITS_BEFORE = 12;
constexpr double CLOCK_GAIN_BEFORE = 0.2;
constexpr double RHYTHM_BITS[2] = {24, 96}; // strong line, weak line
constexpr double CLOCK_GAINS[2] = {0.1, 0.03};
constexpr double STRONG_DB = 12;
constexpr double WEAK_DB = 7;
constexpr double RATE_GAIN = 0.0001;
// After the phase, the share of the rate error the rhythm's turn shows
// that each bit takes: about a hundred bits to learn it. Faster, the noise
// in the turn costs a quarter of a decibel on a plain line.
constexpr double RATE_FROM_TURN = 0.01;
// The line's level is followed over about this many bits, each moving it
// at most this many times up or down.
constexpr long FAST_BITS = 8;
constexpr double FAST_CLIP = 4;
// An AGC moves the level by a few decibels either way; silence between
// two recordings must not become a gain of thousands.
constexpr double MAX_LEVEL_CHANGE = 100;
constexpr double RATE_GAIN_BEFORE = 0.003;
// Noise alone gives a bit's stronger tone three times the energy of its
// weaker one, on average; a signal much more.
constexpr double LEARNING_CONTRAST = 4;
constexpr double CLEAR_CONTRAST = 8;
// Good sound cards are within 0.1 %; cheap ones, and chains that resample,
// are not.
constexpr double MAX_CLOCK_ERROR = 0.006;
// Through a fade the rhythm is noise: the clock coasts at the rate it
// learnt while the rhythm is this much weaker than usual, followed over
// three seconds.
constexpr double COAST_SHARE = 0.3;
constexpr double RHYTHM_LEVEL_FOLLOW = 1.0 / 300;

// Sound around a gap in the input reaches the baseband through both sides'
// filters (the band filter's 63 taps, the decimation) and the noise
// blanker's settling on the sound after: this long, in the input's time.
constexpr double GAP_SETTLING_SECONDS = 0.05;

// Baseband samples a carrier notch takes to settle.
constexpr long NOTCH_SETTLING = 320;
// Levels from the bits alone, over about 50 bits.
constexpr double BLIND_FOLLOW = 1.0 / 50;
// Levels and centre follow decided characters.
constexpr double LEVEL_GAIN = 0.05;
constexpr double CENTRE_GAIN = 0.05;
constexpr double MAX_CENTRE_STEP = 10;
// Fading over two paths changes the two tones' gains apart within a second.
constexpr double TONE_RATIO_GAIN = 0.15;
constexpr double MAX_TONE_RATIO = 4;
constexpr double TONE_RATIO_SNR = 20;
// A ratio this far from a plain line's: the paths treat the tones apart.
constexpr double SELECTIVE = 0.1;
// A bit whose two tones hold this many times the energy a signal and the
// noise give is a crash: it counts as much as its noise allows. A bit's
// weaker tone teaches the noise level at most this many times that level.
constexpr double CRASH = 4;
constexpr double NOISE_CLIP = 4;
constexpr double GONE_SNR = 10;
constexpr double GONE_SHARE = 0.1;

// A copy is weighed as if no better than this far above its own
// imperfections, in power.
constexpr double DISTORTION = 0.05;
// What noise alone gives the best code's amplitude, in the noise's power.
constexpr double NOISE_BEST = 0.3;
// A character whose two copies hold less than this much energy, over the
// noise of one copy, is no signal at all.
constexpr double SQUELCH = 14;
// While this many of the last six characters were lost, one must lead
// twice as far and hold twice the energy to be printed: in a fade, noise
// alone or a copy half gone may look like a character now and then; the
// returning signal does again and again.
constexpr int GUARDED_LOSSES = 3;
// A slot carries a signal when the square of its amplitude is at least
// this share of a bit's noise: noise alone reads about 0,3 (0,77² less
// NOISE_BEST).
constexpr double CARRIES_SIGNAL = 0.7;
constexpr unsigned RECENT_MASK = 0x3F;

// The character phase. A pair's evidence is how surely it reads as one
// character (its lead in log-likelihood), up to EVIDENCE_MAX; each way of
// grouping the bits sums it over its last PAIRS_WEIGHED pairs.
constexpr double EVIDENCE_MAX = 8;
constexpr int PAIRS_WEIGHED = 8;
// A way is taken when its sum reaches FIND and leads every other by LEAD;
// another replaces it when it also leads it by REPHASE_LEAD.
constexpr double FIND = 36;
constexpr double LEAD = 24;
constexpr double REPHASE_LEAD = 28;
// Some text reads as well a bit early or late for a few words: the phase
// is changed only when it fails, its sum below this.
constexpr double FAILING = PAIRS_WEIGHED * EVIDENCE_MAX / 2;
// How far back a change of phase is looked for, in pairs.
constexpr long REPHASE_PAIRS = 16;

// The phasing signals also show bit by bit, before any character is weighed:
// six pairs of them, read as soft bits, correlated with what they should be;
// the best of the fourteen alignments after the first that reads them
// clearly is a phase. It finds them on a weaker line than pairs do.
constexpr int PHASING_BITS = 12 * BITS;
constexpr double PHASING_THRESHOLD = 0.35;
constexpr double PHASING_LEAD = 0.1;
constexpr int PHASING_PAIRS_SEEN = 3; // of the last eight
constexpr double PHASING_EVIDENCE = 12;
// Phasing pairs in a row that mean a new emission, in the message.
constexpr int NEW_PHASING_PAIRS = 4;
// Characters decided, and no ZCZC: the message's start was missed.
constexpr long MISSED_START_CHARACTERS = 8;
// A character decided that may be the shift changing the case (or,
// decided as it, may not be) with this probability leaves the case unsure.
constexpr double UNSURE_SHIFT = 0.1;
constexpr double SHIFT_DOUBT = 0.01;

// ZCZC or NNNN read together may fall this far short of the likeliest
// reading of its four characters, in log-likelihood: about 50 times less likely.
constexpr double SHORTFALL = 4;

constexpr long PAIR_BITS = 2 * BITS;
constexpr long RX_AFTER_DX = 5 * BITS;
constexpr long PAIR_SPAN = RX_AFTER_DX + BITS; // bits from the start of the DX copy to the end of the RX copy
constexpr long LOSS_PAIRS = static_cast<long>(Demodulator::LOSS_SECONDS * 100 / PAIR_BITS);

constexpr std::size_t PHASING_1_INDEX = IndexOf(line::PHASING_1);
constexpr std::size_t ALPHA_INDEX = IndexOf(line::ALPHA);
constexpr std::size_t LETTER_SHIFT_INDEX = IndexOf(line::LETTER_SHIFT);
constexpr std::size_t FIGURE_SHIFT_INDEX = IndexOf(line::FIGURE_SHIFT);
constexpr std::uint8_t LETTER_N = 0b1001101;

// The phasing signals as the last PHASING_BITS bits of an RX slot, the
// newest first, as +1 for B and -1 for Y.
std::array<float, PHASING_BITS> PhasingPattern()
{
    std::array<float, PHASING_BITS> pattern{};
    for (int m = 0; m < PHASING_BITS; ++m) {
        const int inPair = m % (2 * BITS); // alpha's bits from its last, then phasing 1's
        const std::uint8_t code = inPair < BITS ? line::ALPHA : line::PHASING_1;
        const int bit = (code >> (inPair % BITS)) & 1;
        pattern[static_cast<std::size_t>(m)] = bit ? 1.0f : -1.0f;
    }
    return pattern;
}

struct Tables {
    // e^{-j2π k / 320}: 85 Hz at 1600 samples a second repeats every 320.
    std::array<cfloat, 320> tone{};
    std::array<float, PHASING_BITS> phasing{};
    // Where only noise is heard: beside the tones, within the band kept.
    std::array<cdouble, 6> beside{};

    Tables()
    {
        constexpr double BESIDE_HZ[] = {190, 230, 270};
        for (std::size_t i = 0; i < 3; ++i) {
            beside[2 * i] = std::polar(1.0, -TWO_PI * BESIDE_HZ[i] / RATE);
            beside[2 * i + 1] = std::polar(1.0, TWO_PI * BESIDE_HZ[i] / RATE);
        }
        for (int k = 0; k < 320; ++k)
            tone[static_cast<std::size_t>(k)] = std::polar(1.0f, static_cast<float>(-TWO_PI * k / 320));
        phasing = PhasingPattern();
    }
};

const Tables& T()
{
    static const Tables tables;
    return tables;
}

std::unique_ptr<FrontEnd> CheckedFrontEnd(const DemodulatorSettings& settings)
{
    if (const auto reason = CheckDemodulatorSettings(settings))
        throw std::invalid_argument(*reason);
    return std::make_unique<FrontEnd>(settings.sampleRate, settings.centreHz);
}

} // namespace

std::optional<std::string> CheckDemodulatorSettings(const DemodulatorSettings& s)
{
    if (!std::isfinite(s.sampleRate) || s.sampleRate < DEMODULATOR_MIN_RATE || s.sampleRate > DEMODULATOR_MAX_RATE)
        return "La fréquence d'échantillonnage de " + (std::isfinite(s.sampleRate) ? FrenchNumber(s.sampleRate) : "?") +
               " Hz ne convient pas : le récepteur prend de " + FrenchNumber(DEMODULATOR_MIN_RATE) + " à " +
               FrenchNumber(DEMODULATOR_MAX_RATE) + " Hz.";
    const std::string range = "choisissez une fréquence centrale entre " + FrenchNumber(MIN_CENTRE_HZ) + " et " +
                              FrenchNumber(MAX_CENTRE_HZ) + " Hz.";
    if (!std::isfinite(s.centreHz))
        return "La fréquence centrale n'est pas un nombre : " + range;
    if (s.centreHz < MIN_CENTRE_HZ || s.centreHz > MAX_CENTRE_HZ)
        return "La fréquence centrale de " + FrenchNumber(s.centreHz) + " Hz sort de la bande audio : " + range;
    if (s.centreHz + BAND_ABOVE_CENTRE >= s.sampleRate / 2)
        return "À " + FrenchNumber(s.sampleRate) + " Hz d'échantillonnage, le récepteur ne peut chercher le signal "
               "jusqu'à " + FrenchNumber(s.centreHz + BAND_ABOVE_CENTRE) + " Hz : choisissez une fréquence "
               "centrale plus basse ou un fichier mieux échantillonné.";
    return std::nullopt;
}

Demodulator::Demodulator(const DemodulatorSettings& settings)
    : Demodulator(settings, CheckedFrontEnd(settings))
{
}

Demodulator::Demodulator(const DemodulatorSettings& settings, std::unique_ptr<FrontEnd> front)
    : m_settings(settings)
    , m_front(std::move(front))
{
    (void)T();
}

Demodulator::~Demodulator() = default;
Demodulator& Demodulator::operator=(Demodulator&&) noexcept = default;

void Demodulator::Reset()
{
    std::unique_ptr<FrontEnd> front = std::move(m_front);
    front->Reset();
    *this = Demodulator(m_settings, std::move(front));
}

std::size_t Demodulator::Settled() const
{
    const std::string text = Printed();
    const std::size_t printed = text.size();
    if (Done())
        return printed;
    const Printout::State& now = m_print.Now();
    if (now.start < 0)
        return 0;
    // Pairs whose RX copy ends after this may be undone by a new phase,
    // and all those after a slip not yet proven.
    long boundary = m_bitCount - 1 - BITS - REPHASE_PAIRS * PAIR_BITS;
    if (m_slipAt >= 0)
        boundary = std::min(boundary, m_slipAt - 1);
    long length = now.length;
    for (std::size_t k = 0; k < std::min<std::size_t>(m_emittedCount, EMITTED); ++k) {
        const Emitted& e = m_emitted[(m_emittedCount - 1 - k) % EMITTED];
        if (e.end <= boundary)
            break;
        length = std::min(length, e.before.length);
    }
    const std::size_t settled = std::min(printed, static_cast<std::size_t>(std::max(length - now.start, 0L)));
    // NNNN weighed (or read in figure case) rewrites the first four
    // characters of a line once the fourth is in: only those of a line that
    // starts among the last four wait, not every character.
    for (std::size_t j = settled >= 4 ? settled - 4 : 0; j < settled; ++j)
        if (text[j] == '\n')
            return j + 1;
    return settled;
}

double Demodulator::CentreHz() const
{
    return m_settings.centreHz + m_offsetHz;
}

std::size_t Demodulator::Push(const float* samples, std::size_t count)
{
    std::size_t done = 0;
    while (done < count && !Done()) {
        const std::size_t n = std::min(FrontEnd::MAX_BLOCK, count - done);
        const auto& baseband = m_front->Take(samples + done, n);
        done += n;
        // A carrier just taken out of the band was, far above the signal, in
        // the spectrum the centre is looked for in and in the levels: both
        // start over once the notch has settled.
        if (const auto carrier = m_front->CarrierFoundAt())
            m_restartAt = m_n + 1 + static_cast<long>(*carrier) + NOTCH_SETTLING;
        for (std::size_t i = 0; i < baseband.size() && !Done(); ++i)
            Baseband(baseband[i]);
    }
    return done;
}

void Demodulator::Flush()
{
    // The filters' delay, and the bits a decision waits for.
    const auto n = static_cast<std::size_t>(0.15 * m_settings.sampleRate);
    const std::vector<float> zeros(std::min<std::size_t>(n, FrontEnd::MAX_BLOCK), 0.0f);
    for (std::size_t pushed = 0; pushed < n && !Done(); pushed += zeros.size())
        Push(zeros.data(), zeros.size());
}

void Demodulator::Gap(double seconds, bool exact)
{
    if (Done() || !std::isfinite(seconds) || seconds < 0)
        return;
    // Past a loss this long the message has ended anyway.
    seconds = std::min(seconds, LOSS_SECONDS + 1);
    const long from = m_n + 1;
    m_unheardFrom = from;
    m_unheardTo = std::numeric_limits<long>::max();
    // The sound before leaves the filters at its own time, zeros behind it;
    // the rest of the gap goes by as empty baseband, the front end's
    // oscillator turned on as if it had been heard.
    const double rate = m_settings.sampleRate;
    const auto total = static_cast<std::size_t>(std::llround(seconds * rate));
    const std::size_t flushed = std::min(total, static_cast<std::size_t>(GAP_SETTLING_SECONDS * rate));
    const std::vector<float> zeros(std::min<std::size_t>(flushed, FrontEnd::MAX_BLOCK), 0.0f);
    for (std::size_t pushed = 0; pushed < flushed && !Done();) {
        const std::size_t n = std::min(zeros.size(), flushed - pushed);
        Push(zeros.data(), n);
        pushed += n;
    }
    m_front->Skip(total - flushed);
    const long empty = std::lround(static_cast<double>(total - flushed) * RATE / rate);
    for (long i = 0; i < empty && !Done(); ++i)
        Baseband({});
    // And the sound after, once the filters hold it alone.
    m_unheardTo = m_n + 1 + static_cast<long>(GAP_SETTLING_SECONDS * RATE);
    // An estimated length leaves the bits wherever they fall: the clock
    // seeks them again from the sound after.
    if (!exact) {
        m_rhythm = 0;
        m_slipPending = true;
    }
}

void Demodulator::Baseband(std::complex<float> raw)
{
    const long n = ++m_n;
    if (n == m_restartAt) {
        // The carrier's leakage was no part of the line's level.
        m_levelMeasured = 0;
        m_fastNoise = 0;
        m_levelReference = 0;
        m_levelPowerScale = 1;
        if (!m_centreFound) {
            m_centreSearch = CentreSearch();
            m_levelBits = 0;
        }
    }
    // The centre is looked for until characters are read well enough to
    // follow it: a phase found early in the phasing may come before the
    // search has settled.
    const bool unheard = Unheard(n);
    if (!m_centreFound && !unheard)
        if (const auto offset = m_centreSearch.Take(n, raw))
            m_offsetHz = *offset;

    // The centre found is taken off, phase-continuously.
    const cfloat z = raw * std::polar(1.0f, static_cast<float>(-TWO_PI * m_carrierPhase));
    m_carrierPhase += m_offsetHz / RATE;
    m_carrierPhase -= std::floor(m_carrierPhase);
    m_ring[static_cast<std::size_t>(n) % RING] = z;

    // Each tone's energy over the last bit, and its 100 Hz rhythm.
    const cfloat rot = T().tone[static_cast<std::size_t>((17 * n) % 320)];
    const cfloat high = z * rot;
    const cfloat low = z * std::conj(rot);
    const cfloat tones[2] = {m_settings.reverse ? low : high, m_settings.reverse ? high : low};
    const auto slot = static_cast<std::size_t>(n % 16);
    for (int t = 0; t < 2; ++t) {
        m_toneSum[t] += cdouble(tones[t]) - m_toneLine[t][slot];
        m_toneLine[t][slot] = cdouble(tones[t]);
    }
    if (n % 4096 == 0) {
        // Rounding must not build up in a running sum.
        for (int t = 0; t < 2; ++t) {
            m_toneSum[t] = 0;
            for (const cdouble& v : m_toneLine[t])
                m_toneSum[t] += v;
        }
    }
    // The rhythm too is heard through the level's moves.
    const double contrast = std::abs(std::norm(m_toneSum[0]) - std::norm(m_toneSum[1])) * m_levelPowerScale;
    m_rhythmPhase = std::remainder(m_rhythmPhase + TWO_PI / m_bitLength, TWO_PI);
    const double decay = 1.0 / (BIT * (Phased() ? m_rhythmBits : RHYTHM_BITS_BEFORE));
    if (!unheard)
        m_rhythm = m_rhythm * (1 - decay) + contrast * std::polar(1.0, -m_rhythmPhase);

    if (static_cast<double>(n) + 1 >= m_nextEnd)
        EndOfBit();
}

void Demodulator::EndOfBit()
{
    const double start = m_lastEnd;
    const double end = m_nextEnd;
    const long first = static_cast<long>(std::ceil(start));
    Bit bit;
    bit.length = static_cast<float>(end - start);
    // A gap in the input within the bit: it tells nothing, and teaches nothing.
    bit.heard = !(first < m_unheardTo && m_n >= m_unheardFrom);
    for (int t = 0; t < 2; ++t) {
        const bool highTone = (t == 0) != m_settings.reverse;
        const double sign = highTone ? 1 : -1;
        const cdouble step = std::polar(1.0, -TWO_PI * sign * TONE / RATE);
        cdouble phasor = std::polar(1.0, -TWO_PI * sign * TONE * (static_cast<double>(first) - start) / RATE);
        cdouble sum = 0;
        for (long k = std::max(first, m_n - static_cast<long>(RING) + 1); k <= m_n; ++k) {
            sum += cdouble(m_ring[static_cast<std::size_t>(k) % RING]) * phasor;
            phasor *= step;
        }
        bit.tone[t] = cfloat(sum);
    }

    // Windows end where the rhythm of the contrast peaks: at the rhythm's
    // phase, on a reference that runs at the bit clock found.
    const double peakPhase = -std::arg(m_rhythm);
    const double endPhase = m_rhythmPhase - TWO_PI * (static_cast<double>(m_n) - (end - 1)) / m_bitLength;
    double error = std::norm(m_rhythm) == 0 ? 0 : std::remainder(peakPhase - endPhase, TWO_PI) * m_bitLength / TWO_PI;
    if (!bit.heard)
        error = 0;
    if (Phased() && bit.heard) {
        if (std::abs(m_rhythm) < COAST_SHARE * m_rhythmLevel)
            error = 0;
        m_rhythmLevel += (std::abs(m_rhythm) - m_rhythmLevel) * RHYTHM_LEVEL_FOLLOW;
    }
    // A receiver's AGC moves the line's level, signal and noise together,
    // far faster than levels learnt from characters follow. Each bit is
    // taken relative to the noise of the last few bits, heard in the band
    // beside the tones, which a fade of the signal alone leaves where it
    // is. A bit moves it only so far, so that a crash, or a blanked
    // stretch, does not hide its neighbours.
    double beside = 0;
    for (const cdouble& step : T().beside) {
        cdouble phasor = 1;
        cdouble sum = 0;
        for (long k = std::max(first, m_n - static_cast<long>(RING) + 1); k <= m_n; ++k) {
            sum += cdouble(m_ring[static_cast<std::size_t>(k) % RING]) * phasor;
            phasor *= step;
        }
        beside += std::norm(sum);
    }
    beside /= static_cast<double>(T().beside.size());
    // The first bits only set where it starts from. Digital silence (a
    // recording's, a sound server's between two sends) has no noise to
    // follow: taken, it left the level far below the next signal's.
    const bool teaches = bit.heard && beside > 0;
    const long measured = teaches ? ++m_levelMeasured : 0;
    if (teaches && measured <= FAST_BITS)
        m_fastNoise += (beside - m_fastNoise) / static_cast<double>(measured);
    else if (teaches)
        m_fastNoise += (std::clamp(beside, m_fastNoise / FAST_CLIP, m_fastNoise * FAST_CLIP) - m_fastNoise) /
                       static_cast<double>(FAST_BITS);
    if (measured == 2 * FAST_BITS)
        m_levelReference = m_fastNoise;
    // Every bit is then taken as if the noise had stayed where it was when
    // the reception began: levels learnt from characters hold through the
    // AGC's moves.
    if (m_levelMeasured >= 2 * FAST_BITS && m_fastNoise > 1e-30 && m_levelReference > 1e-30) {
        m_levelPowerScale = std::clamp(m_levelReference / m_fastNoise, 1 / MAX_LEVEL_CHANGE, MAX_LEVEL_CHANGE);
        const auto scale = static_cast<float>(std::sqrt(m_levelPowerScale));
        bit.tone[0] *= scale;
        bit.tone[1] *= scale;
    }
    m_lastEnd = end;
    m_nextEnd = end + m_bitLength + (Phased() ? m_clockGain : CLOCK_GAIN_BEFORE) * error;
    // Before the phase, the rate is learnt from the phasing, so that a card
    // whose clock is far off still phases; on noise alone it would wander,
    // so there it goes back to the nominal rate.
    double rateGain = RATE_GAIN;
    if (!Phased()) {
        if (m_high > LEARNING_CONTRAST * m_low) {
            // On a weak line the rhythm's word on the rate is mostly noise,
            // which would wander the rate of a card that is right: it is
            // taken in full only where the bits stand well out.
            rateGain = RATE_GAIN_BEFORE * std::clamp((m_high / m_low - LEARNING_CONTRAST) /
                                                         (CLEAR_CONTRAST - LEARNING_CONTRAST),
                                                     0.0, 1.0);
        } else {
            rateGain = 0;
            m_bitLength += (BIT - m_bitLength) * RATE_GAIN_BEFORE;
        }
    }
    m_bitLength = std::clamp(m_bitLength + rateGain * error, BIT * (1 - MAX_CLOCK_ERROR), BIT * (1 + MAX_CLOCK_ERROR));
    // Once the phase is found the loop above learns the rate slowly, and
    // a card a few tenths of a percent off leaves the windows a tenth of a
    // bit late for seconds. The rhythm, taken on a reference at the rate
    // learnt, turns as fast as that rate is off: its turn over the last
    // bits says by how much, whatever the timing error at the moment.
    const std::size_t past = static_cast<std::size_t>(m_bitCount) % TURN_BITS;
    const bool turnHeard = bit.heard && !(Phased() && std::abs(m_rhythm) < COAST_SHARE * m_rhythmLevel);
    m_turnBits = turnHeard ? m_turnBits + 1 : 0;
    if (Phased() && m_turnBits > static_cast<long>(TURN_BITS) && std::norm(m_rhythmPast[past]) > 0) {
        const double turn = std::arg(m_rhythm * std::conj(m_rhythmPast[past])) / static_cast<double>(TURN_BITS);
        m_bitLength = std::clamp(m_bitLength * (1 - RATE_FROM_TURN * turn / TWO_PI), BIT * (1 - MAX_CLOCK_ERROR),
                                 BIT * (1 + MAX_CLOCK_ERROR));
    }
    m_rhythmPast[past] = m_rhythm;
    TakeBit(bit);
}

void Demodulator::TakeBit(const Bit& bit)
{
    const long e = m_bitCount++;
    m_bits[static_cast<std::size_t>(e) % BIT_RING] = bit;
    if (m_slipPending && bit.heard && e > 0 && !BitAt(e - 1).heard) {
        m_slipPending = false;
        m_slipAt = e;
    }
    if (bit.heard)
        BlindLevels(bit);
    if (e >= BITS - 1)
        ReadingAt(e);
    // A pair is weighed once the slot after its RX copy is in: each copy's
    // strength is taken from it and its neighbours.
    const long rxEnd = e - BITS;
    if (rxEnd >= RX_AFTER_DX + 2 * BITS - 1)
        Weigh(rxEnd);
    if (!m_print.MessageStarted() && !Done())
        WatchPhasing(e);
}

void Demodulator::WatchPhasing(long e)
{
    if (e < PHASING_BITS)
        return;
    double score = 0;
    for (int m = 0; m < PHASING_BITS; ++m) {
        const Bit& bit = BitAt(e - m);
        if (!bit.heard)
            continue;
        const double b = std::norm(bit.tone[0]);
        const double y = std::norm(bit.tone[1]);
        if (b + y > 0)
            score += T().phasing[static_cast<std::size_t>(m)] * (b - y) / (b + y);
    }
    score /= PHASING_BITS;
    // The phasing heard the other way round: B on the lower tone.
    if (m_settings.detectSense && !Phased() && -score >= PHASING_THRESHOLD) {
        SwapTones();
        return;
    }
    // Until the message starts, a phase that reads the phasing clearly
    // better replaces the one taken, as the clock settles.
    if (Phased() && e % HYPOTHESES == m_phase) {
        m_phaseScore = score;
        return;
    }
    if (m_phasingUntil < 0) {
        if (score < PHASING_THRESHOLD || (Phased() && score < m_phaseScore + PHASING_LEAD))
            return;
        m_phasingUntil = e + PAIR_BITS - 1;
        m_phasingBest = e;
        m_phasingScore = score;
    } else if (score > m_phasingScore) {
        m_phasingBest = e;
        m_phasingScore = score;
    }
    if (e < m_phasingUntil)
        return;
    m_phasingUntil = -1;
    if (Phased() && (m_phasingBest % HYPOTHESES == m_phase || m_phasingScore < m_phaseScore + PHASING_LEAD))
        return;
    // Other keyed signals may look like the phasing bit by bit now and
    // then: some of its pairs must also read as phasing pairs.
    const auto candidate = static_cast<std::size_t>(m_phasingBest % HYPOTHESES);
    if (std::popcount(m_phasingSeen[candidate]) < PHASING_PAIRS_SEEN || m_sum[candidate] < PHASING_EVIDENCE)
        return;
    m_phaseScore = m_phasingScore;
    // The latest pair of that phase already weighed.
    const long weighed = e - BITS;
    const long rxEnd = weighed - ((weighed - m_phasingBest) % PAIR_BITS + PAIR_BITS) % PAIR_BITS;
    Acquire(static_cast<int>(rxEnd % HYPOTHESES), rxEnd);
}

// The tones taken the other way round: the bits held are read again as
// such, and what was weighed under the old sense is forgotten.
void Demodulator::SwapTones()
{
    m_settings.reverse = !m_settings.reverse;
    for (Bit& bit : m_bits)
        std::swap(bit.tone[0], bit.tone[1]);
    for (Reading& r : m_readings)
        r.end = -1;
    m_evidence.fill(0);
    m_sum.fill(0);
    m_phasingRuns.fill(0);
    m_phasingSeen.fill(0);
    m_phasingUntil = -1;
    m_toneRatio = 1;
    m_toneCross = m_tonePower;
}

// Before the phase, the noise from each bit's weaker tone: half the noise
// when there is no signal, all of it when the signal is strong, which the
// ratio of the stronger tone to the weaker one tells apart.
void Demodulator::BlindLevels(const Bit& bit)
{
    const double b = std::norm(bit.tone[0]);
    const double y = std::norm(bit.tone[1]);
    const double gain = m_levelBits++ == 0 ? 1.0 : BLIND_FOLLOW;
    m_low += (std::min(b, y) - m_low) * gain;
    m_high += (std::max(b, y) - m_high) * gain;
    if (Phased()) {
        // The clock follows a strong line quickly (paths that come and go
        // move its bits), and a weak one slowly (its rhythm is mostly noise).
        const double snrDb = 10 * std::log10(std::max(m_high - m_low, 1e-30) / std::max(m_noise, 1e-30));
        const double weak = std::clamp((STRONG_DB - snrDb) / (STRONG_DB - WEAK_DB), 0.0, 1.0);
        m_rhythmBits = RHYTHM_BITS[0] + weak * (RHYTHM_BITS[1] - RHYTHM_BITS[0]);
        m_clockGain = CLOCK_GAINS[0] + weak * (CLOCK_GAINS[1] - CLOCK_GAINS[0]);
        return;
    }
    const double ratio = m_low > 0 ? m_high / m_low : 3;
    m_noise = m_low * (1 + 1 / std::max(ratio - 2, 1.0));
}

Demodulator::Reading Demodulator::Read(long end) const
{
    Reading reading;
    reading.end = end;
    if (!Held(end) || !Held(end - BITS + 1))
        return reading;
    std::array<double, BITS> weight{};
    std::array<cdouble, BITS> tone[2];
    std::array<cdouble, BITS> turn[2];
    // A bit's energy as the line usually gives it, signal and noise, and
    // the signal's part of it.
    const double usual = m_high + m_low;
    const double signal = std::max(m_high - m_low, 0.0);
    for (int i = 0; i < BITS; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const Bit& bit = BitAt(end - BITS + 1 + i);
        const double energy = std::norm(bit.tone[0]) + std::norm(bit.tone[1]);
        weight[k] = bit.heard ? 1 : 0;
        if (bit.heard && m_noise > 0 && energy > CRASH * usual)
            weight[k] = std::min(1.0, m_noise / std::max((energy - signal) / 2, 1e-300));
        // On a strong line, a bit with next to no energy is one the signal
        // left (a dropout, a deep fade beginning within the character): it
        // tells nothing of the code, and its noise must not pass for signal.
        if (signal > GONE_SNR * m_noise && energy < GONE_SHARE * signal)
            weight[k] = 0;
        for (int t = 0; t < 2; ++t) {
            // The Y tone as the B tone would have come: on a line whose
            // paths treat the two tones apart, each has its own gain.
            tone[t][k] = cdouble(bit.tone[t]) * weight[k] * (t == 0 ? cdouble(1) : std::conj(m_toneRatio));
            // The phase a bit on tone t builds up over its length.
            const double sign = (t == 0) != m_settings.reverse ? 1 : -1;
            turn[t][k] = std::polar(1.0, -sign * TWO_PI * TONE * bit.length / RATE);
        }
        reading.hard = static_cast<std::uint8_t>((reading.hard << 1) |
                                                 (std::norm(bit.tone[0]) > std::norm(bit.tone[1]) ? 1 : 0));
    }
    // Each waveform of seven bits, code or not: each bit's correlation with
    // its tone, turned by the phase the tones before it built up, summed
    // bit by bit along a tree of the 128 patterns.
    // The Y tone's part is kept apart too, for a line whose tones' gains
    // are not known well enough to add the two parts.
    std::array<cdouble, 128> sum{};
    std::array<cdouble, 128> ySum{};
    std::array<cdouble, 128> phase{};
    phase[0] = 1;
    for (int i = 0; i < BITS; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // From the longest prefixes down, so that none is overwritten before use.
        for (std::size_t p = std::size_t{1} << i; p-- > 0;) {
            const cdouble before = sum[p];
            const cdouble yBefore = ySum[p];
            const cdouble at = phase[p];
            for (int t = 0; t < 2; ++t) {
                const std::size_t child = (p << 1) | (t == 0 ? 1u : 0u);
                const cdouble heard = tone[t][k] * at;
                sum[child] = before + heard;
                ySum[child] = t == 1 ? yBefore + heard : yBefore;
                phase[child] = at * turn[t][k];
            }
        }
    }
    // Magnitudes without std::abs's care for overflow, which these sums
    // never come near, and which made it the costliest step of all.
    const auto magnitude = [](cdouble z) { return static_cast<float>(std::sqrt(std::norm(z))); };
    double bestAny = 0;
    for (std::size_t p = 0; p < 128; ++p)
        bestAny = std::max(bestAny, std::norm(sum[p]));
    reading.bestAny = static_cast<float>(std::sqrt(bestAny));
    for (std::size_t c = 0; c < CODE_COUNT; ++c) {
        const std::size_t code = VALID_CODES[c];
        reading.matched[c] = magnitude(sum[code]);
        reading.bPart[c] = magnitude(sum[code] - ySum[code]);
        reading.yPart[c] = magnitude(ySum[code]);
        reading.best = std::max(reading.best, reading.matched[c]);
    }
    return reading;
}

const Demodulator::Reading& Demodulator::ReadingAt(long end)
{
    Reading& cached = m_readings[static_cast<std::size_t>(end) % READING_RING];
    if (cached.end != end)
        cached = Read(end);
    return cached;
}

// A copy's signal amplitude, from the best code of its slot and of the
// slots just before and after it: the middle one of the three, so that a
// crash in one does not count, and the lesser when only two are in.
double Demodulator::CopyAmplitude(long end)
{
    std::array<double, 3> best{};
    std::size_t n = 0;
    for (long e : {end - BITS, end, end + BITS})
        if (Held(e) && Held(e - BITS + 1))
            best[n++] = ReadingAt(e).best;
    double middle = 0;
    if (n == 3)
        middle = std::max(std::min(best[0], best[1]), std::min(std::max(best[0], best[1]), best[2]));
    else if (n == 2)
        middle = std::min(best[0], best[1]);
    else if (n == 1)
        middle = best[0];
    return SignalAmplitude(middle);
}

double Demodulator::SlotAmplitude(long end)
{
    return Held(end) && Held(end - BITS + 1) ? SignalAmplitude(ReadingAt(end).best) : 0.0;
}

double Demodulator::SignalAmplitude(double best) const
{
    // The best of 35 codes is never zero: noise alone gives about 0.77 σ a
    // bit, which must not pass for a signal.
    const double amplitude = best / BITS;
    return std::sqrt(std::max(amplitude * amplitude - NOISE_BEST * m_noise, 0.0));
}

// Whether a character read from one copy alone, the other carrying no
// signal, was heard whole. Next to the edge of a loss (the signal
// stopping, a fade coming or going) that copy may be signal in part and
// noise in part, the noise weighed as if it were signal: a guess. The
// slot on the far side of it (after a DX copy, before an RX copy) must
// carry the signal too.
bool Demodulator::HeardWhole(long rxEnd)
{
    const long dxEnd = rxEnd - RX_AFTER_DX;
    const auto carries = [this](double amplitude) { return amplitude * amplitude >= CARRIES_SIGNAL * m_noise; };
    const bool dx = carries(CopyAmplitude(dxEnd));
    const bool rx = carries(CopyAmplitude(rxEnd));
    if (dx && !rx)
        return carries(SlotAmplitude(dxEnd + BITS));
    if (rx && !dx)
        return carries(SlotAmplitude(rxEnd - BITS));
    return true;
}

Demodulator::PairReading Demodulator::ReadPair(long rxEnd)
{
    const long dxEnd = rxEnd - RX_AFTER_DX;
    const double noise = std::max(m_noise, 1e-30);
    // The noise each copy is weighed with: the line's, and the copy's own
    // imperfections (a bit clock or a centre a little off), which a strong
    // signal makes count more than its noise.
    const double dxAmplitude = CopyAmplitude(dxEnd);
    const double rxAmplitude = CopyAmplitude(rxEnd);
    const double dxScale = 2 * dxAmplitude / (noise + DISTORTION * dxAmplitude * dxAmplitude);
    const double rxScale = 2 * rxAmplitude / (noise + DISTORTION * rxAmplitude * rxAmplitude);
    const Reading dx = ReadingAt(dxEnd);
    const Reading rx = ReadingAt(rxEnd);
    CopyScores dxScores, rxScores;
    dxScores.hard = dx.hard;
    rxScores.hard = rx.hard;
    for (std::size_t c = 0; c < CODE_COUNT; ++c) {
        dxScores.score[c] = LnI0(dxScale * dx.matched[c]);
        rxScores.score[c] = LnI0(rxScale * rx.matched[c]);
    }
    PairReading pair;
    pair.decision = DecidePair(dxScores, rxScores, DEFAULT_MIN_MARGIN);
    // Where the paths treat the two tones apart, the ratio learnt may be
    // out of date: the character must also win with the tones' parts
    // weighed each with a phase of its own.
    if (std::abs(m_toneRatio - 1.0) > SELECTIVE) {
        CopyScores dxSplit, rxSplit;
        dxSplit.hard = dx.hard;
        rxSplit.hard = rx.hard;
        for (std::size_t c = 0; c < CODE_COUNT; ++c) {
            dxSplit.score[c] = LnI0(dxScale * dx.bPart[c]) + LnI0(dxScale * dx.yPart[c]);
            rxSplit.score[c] = LnI0(rxScale * rx.bPart[c]) + LnI0(rxScale * rx.yPart[c]);
        }
        const PairDecision split = DecidePair(dxSplit, rxSplit, DEFAULT_MIN_MARGIN);
        if (split.kind != pair.decision.kind || split.code != pair.decision.code)
            pair.decision.kind = PairDecision::Kind::Lost;
        pair.decision.margin = std::min(pair.decision.margin, split.margin);
    }
    // Both copies read bit by bit as the same code: a reading of the whole
    // character that says otherwise rests on phases the line did not keep
    // (a clock or a centre followed a little wrong), and is no guess to print.
    if (pair.decision.kind == PairDecision::Kind::Character && dx.hard == rx.hard &&
        std::popcount(dx.hard) == 4 && pair.decision.code != dx.hard)
        pair.decision.kind = PairDecision::Kind::Lost;
    std::size_t best = 0;
    for (std::size_t c = 0; c < CODE_COUNT; ++c) {
        pair.total[c] = dxScores.score[c] + rxScores.score[c];
        if (pair.total[c] > pair.total[best])
            best = c;
    }
    pair.total[CODE_COUNT] = dxScores.score[PHASING_1_INDEX] + rxScores.score[ALPHA_INDEX];
    const bool phasingBest = pair.total[CODE_COUNT] > pair.total[best];
    pair.best = std::max(pair.total[CODE_COUNT], pair.total[best]);
    const std::size_t dxCode = phasingBest ? PHASING_1_INDEX : best;
    const std::size_t rxCode = phasingBest ? ALPHA_INDEX : best;
    const double energy = static_cast<double>(dx.matched[dxCode]) * dx.matched[dxCode] +
                          static_cast<double>(rx.matched[rxCode]) * rx.matched[rxCode];
    pair.signal = energy >= SQUELCH * BITS * noise;
    if (!pair.signal)
        pair.decision.kind = PairDecision::Kind::Lost;
    // For the phase, both copies must also read as codes: seven bits that
    // straddle two characters often come nearer one code than any other,
    // but another pattern of seven bits explains them better still, by
    // about a bit; noise alone, by far less than half a bit.
    const auto misfit = [](const Reading& r, double scale, double amplitude) {
        return LnI0(scale * std::max<double>(r.best, r.bestAny - amplitude / 2)) - LnI0(scale * r.best);
    };
    const double fit = -misfit(dx, dxScale, dxAmplitude) - misfit(rx, rxScale, rxAmplitude);
    if (pair.decision.kind != PairDecision::Kind::Lost)
        pair.evidence = std::clamp(pair.decision.margin + fit, 0.0, EVIDENCE_MAX);
    return pair;
}

// Whether a character decided may have been the shift that changes the
// case (or, decided as that shift, may not have been): its share of the
// pair's likelihood.
bool Demodulator::MaybeShift(const PairReading& pair) const
{
    const double share = CaseShiftShare(pair);
    return share > UNSURE_SHIFT && share < 1 - UNSURE_SHIFT;
}

// The likelihood's share of the shift that would change the case now.
double Demodulator::CaseShiftShare(const PairReading& pair) const
{
    double sum = 0;
    for (double t : pair.total)
        sum += std::exp(t - pair.best);
    return std::exp(pair.total[CaseShiftIndex()] - pair.best) / sum;
}

std::size_t Demodulator::CaseShiftIndex() const
{
    return m_print.Now().figures ? LETTER_SHIFT_INDEX : FIGURE_SHIFT_INDEX;
}

// The best sum of the ways other than these two.
double Demodulator::Others(int way, int also) const
{
    double others = 0;
    for (int h = 0; h < HYPOTHESES; ++h)
        if (h != way && h != also)
            others = std::max(others, m_sum[static_cast<std::size_t>(h)]);
    return others;
}

// The best sum of the ways more than a bit away from this one: at a low
// signal-to-noise ratio a way a bit off reads nearly as well as the right
// one, and neither leads it far.
double Demodulator::OthersApart(int way) const
{
    double others = 0;
    for (int h = 0; h < HYPOTHESES; ++h) {
        const int apart = std::abs(h - way);
        if (std::min(apart, HYPOTHESES - apart) > 1)
            others = std::max(others, m_sum[static_cast<std::size_t>(h)]);
    }
    return others;
}

void Demodulator::Weigh(long rxEnd)
{
    const int way = static_cast<int>(rxEnd % HYPOTHESES);
    const PairReading pair = ReadPair(rxEnd);
    m_evidence[static_cast<std::size_t>(rxEnd) % BIT_RING] = static_cast<float>(pair.evidence);
    double sum = 0;
    for (long k = 0; k < PAIRS_WEIGHED; ++k) {
        const long e = rxEnd - k * PAIR_BITS;
        if (e >= 0 && Held(e))
            sum += m_evidence[static_cast<std::size_t>(e) % BIT_RING];
    }
    m_sum[static_cast<std::size_t>(way)] = sum;
    int& phasingRun = m_phasingRuns[static_cast<std::size_t>(way)];
    const bool phasing = pair.decision.kind == PairDecision::Kind::Phasing;
    phasingRun = phasing ? phasingRun + 1 : 0;
    std::uint8_t& seen = m_phasingSeen[static_cast<std::size_t>(way)];
    seen = static_cast<std::uint8_t>((seen << 1) | (phasing ? 1 : 0));

    if (!Phased()) {
        if (sum >= FIND && sum - Others(way, way) >= LEAD)
            Acquire(way, rxEnd);
        return;
    }
    // A new emission's phasing ends the message, under any phase.
    if (m_print.MessageStarted() && phasingRun >= NEW_PHASING_PAIRS && (way == m_phase || sum >= FIND)) {
        EndOfMessage();
        return;
    }
    if (way == m_phase) {
        m_centreFound = m_centreFound || sum >= FIND;
        // The phase read clearly again on sound all after the slip: it held.
        if (m_slipAt >= 0 && sum >= FIND && rxEnd - (PAIRS_WEIGHED - 1) * PAIR_BITS - PAIR_SPAN + 1 >= m_slipAt)
            m_slipAt = -1;
        if (rxEnd >= m_resumeAt)
            Emit(rxEnd, pair);
    } else if (!m_print.MessageStarted() && sum >= FIND &&
               (sum - Others(way, way) >= LEAD ||
                (sum - m_sum[static_cast<std::size_t>(m_phase)] >= LEAD && sum - OthersApart(way) >= LEAD))) {
        // Before the message, the way that reads clearly best is taken. A
        // phase found a bit off, as a card's clock far off leaves it until
        // its rate is learnt, has the right one beside it: that one leads it
        // and every way further off, though not the phase's other neighbour.
        Acquire(way, rxEnd);
    }
    else if (sum >= FIND && sum - m_sum[static_cast<std::size_t>(m_phase)] >= REPHASE_LEAD &&
             m_sum[static_cast<std::size_t>(m_phase)] < FAILING && sum - Others(way, m_phase) >= LEAD)
        Rephase(way, rxEnd);
}

// Where the first three pairs in a row that read as something begin, or
// the end when there are none.
std::size_t Demodulator::FirstOfThree(const std::vector<PairReading>& pairs)
{
    std::size_t from = 0;
    for (std::size_t run = 0; from + run < pairs.size() && run < 3;) {
        if (pairs[from + run].decision.kind == PairDecision::Kind::Lost) {
            from += run + 1;
            run = 0;
        } else {
            ++run;
        }
    }
    return std::min(from, pairs.size());
}

// The phase found: every pair of it that the bits still hold is read
// again with the levels learnt by now, so that a recording that started
// late, or a phase found after ZCZC, loses nothing.
void Demodulator::Acquire(int way, long rxEnd)
{
    // Before the message, a phase found again starts the reception over.
    m_print = Printout();
    m_before = Printout::State{};
    m_emittedCount = 0;
    m_textCharacters = 0;
    m_recentCount = 0;
    m_resumeAt = 0;
    if (!Phased())
        m_rhythmLevel = std::abs(m_rhythm);
    m_phase = way;
    m_slipAt = -1;
    for (Reading& r : m_readings)
        r.end = -1;
    long first = rxEnd;
    while (first - PAIR_BITS - PAIR_SPAN - BITS >= m_bitCount - static_cast<long>(BIT_RING) && first - PAIR_BITS >= 0)
        first -= PAIR_BITS;
    // From the first of three pairs in a row that read as something: what
    // came before the signal, or while the clocks settled, is not part of
    // the reception.
    std::vector<PairReading> pairs;
    for (long e = first; e <= rxEnd; e += PAIR_BITS)
        pairs.push_back(ReadPair(e));
    const std::size_t from = FirstOfThree(pairs);
    for (std::size_t i = from; i < pairs.size() && !Done(); ++i)
        Emit(first + static_cast<long>(i) * PAIR_BITS, pairs[i]);
}

// Another phase reads the line far better: the bits slipped (a stall, a
// gap, a fade the clock could not coast through). The slip is placed where
// the two phases' evidence meet; what the old phase printed since is taken
// back, the characters between are lost, and the new phase's pairs since
// are read.
void Demodulator::Rephase(int way, long rxEnd)
{
    const long from = rxEnd - REPHASE_PAIRS * PAIR_BITS;
    const long oldLast = m_emittedCount > 0 ? m_emitted[(m_emittedCount - 1) % EMITTED].end : from;
    const auto evidence = [&](long e) {
        return e >= 0 && Held(e) ? static_cast<double>(m_evidence[static_cast<std::size_t>(e) % BIT_RING]) : 0.0;
    };
    // The cut after which the new phase holds: old pairs up to it, new ones after.
    long bestCut = from;
    double bestScore = -1;
    for (long cut = from; cut <= rxEnd; ++cut) {
        double score = 0;
        for (long e = oldLast; e > from; e -= PAIR_BITS)
            if (e <= cut)
                score += evidence(e);
        for (long e = rxEnd; e > from; e -= PAIR_BITS)
            if (e > cut)
                score += evidence(e);
        if (score >= bestScore) {
            bestScore = score;
            bestCut = cut;
        }
    }
    // The old phase kept up to the end of its last three pairs in a row that
    // read as characters: after the slip, seven bits a little out of place
    // still read as one now and then.
    long solid = oldLast;
    while (solid > bestCut)
        solid -= PAIR_BITS;
    while (solid > from &&
           !(evidence(solid) > 0 && evidence(solid - PAIR_BITS) > 0 && evidence(solid - 2 * PAIR_BITS) > 0))
        solid -= PAIR_BITS;
    bestCut = std::max(std::min(bestCut, solid), from);
    // After a gap whose length was estimated, nothing the old phase read
    // in the sound after it holds: seven bits out of place read as a
    // character now and then, the same in both copies.
    if (m_slipAt >= 0) {
        const long oldestReadable = m_bitCount - static_cast<long>(BIT_RING) + PAIR_SPAN + PAIR_BITS;
        bestCut = std::min(bestCut, std::max(m_slipAt - 1, oldestReadable));
        m_slipAt = -1;
    }
    // Put the printout back as it was before the first pair printed after
    // the cut; the last one kept is where the characters lost begin.
    long kept = bestCut;
    std::size_t undone = 0;
    const std::size_t remembered = std::min<std::size_t>(m_emittedCount, EMITTED);
    while (undone < remembered && m_emitted[(m_emittedCount - 1 - undone) % EMITTED].end > bestCut)
        ++undone;
    if (undone > 0) {
        m_print.Restore(m_emitted[(m_emittedCount - undone) % EMITTED].before);
        if (!m_print.MessageStarted())
            m_before = Printout::State{};
    }
    if (undone < remembered)
        kept = m_emitted[(m_emittedCount - 1 - undone) % EMITTED].end;
    m_emittedCount -= undone;
    // New pairs both of whose copies come after the cut: a character with a
    // copy on either side was read by neither phase, and is lost.
    long firstNew = rxEnd;
    while (firstNew - PAIR_BITS - PAIR_SPAN + 1 > bestCut)
        firstNew -= PAIR_BITS;
    if (firstNew - PAIR_SPAN + 1 <= bestCut)
        firstNew += PAIR_BITS;
    m_resumeAt = firstNew;
    m_phase = way;
    ++m_rephasings;
    m_recentCount = 0;
    const long between = std::lround(static_cast<double>(firstNew - kept) / PAIR_BITS) - 1;
    for (long i = 0; i < between && !Done(); ++i) {
        m_print.Lost(true);
        if (m_print.Now().lostRun >= LOSS_PAIRS)
            EndOfMessage();
    }
    // Next to a slip, seven bits read under the new phase may still straddle
    // it and look like a character: the new phase is read from the first of
    // three pairs in a row that read as characters, those before are lost.
    std::vector<PairReading> pairs;
    for (long e = firstNew; e <= rxEnd; e += PAIR_BITS)
        pairs.push_back(ReadPair(e));
    const std::size_t proven = FirstOfThree(pairs);
    for (std::size_t i = 0; i < pairs.size() && !Done(); ++i) {
        const long e = firstNew + static_cast<long>(i) * PAIR_BITS;
        if (i >= proven) {
            Emit(e, pairs[i]);
            continue;
        }
        Remember(e);
        m_print.Lost(true);
        if (m_print.Now().lostRun >= LOSS_PAIRS)
            EndOfMessage();
    }
}

void Demodulator::Remember(long rxEnd)
{
    m_emitted[m_emittedCount % EMITTED] = Emitted{rxEnd, m_print.Now()};
    ++m_emittedCount;
}

void Demodulator::Emit(long rxEnd, const PairReading& pair)
{
    Remember(rxEnd);
    const bool started = m_print.MessageStarted();
    PairDecision d = pair.decision;
    const bool guarded = std::popcount(m_recentLosses) >= GUARDED_LOSSES;
    if (d.kind == PairDecision::Kind::Character && guarded) {
        const long dxEnd = rxEnd - RX_AFTER_DX;
        const std::size_t c = IndexOf(d.code);
        const double energy = std::pow(ReadingAt(dxEnd).matched[c], 2) + std::pow(ReadingAt(rxEnd).matched[c], 2);
        if (d.margin < 2 * DEFAULT_MIN_MARGIN || energy < 2 * SQUELCH * BITS * m_noise)
            d.kind = PairDecision::Kind::Lost;
    }
    // A character read where a shift was sent prints every character
    // after it in the wrong case: a word or more of wrong text. Where the
    // shift was at all likely, the character is printed as '*' and the case
    // as unsure ('*' for what depends on it) until the next shift.
    if (d.kind == PairDecision::Kind::Character && !line::IsPhasing(d.code)) {
        const double share = CaseShiftShare(pair);
        if (IndexOf(d.code) != CaseShiftIndex() && share > SHIFT_DOUBT)
            d.kind = PairDecision::Kind::Lost;
    }
    if (d.kind == PairDecision::Kind::Character && !HeardWhole(rxEnd))
        d.kind = PairDecision::Kind::Lost;
    if (pair.signal && d.kind != PairDecision::Kind::Lost) {
        const bool phasing = d.kind == PairDecision::Kind::Phasing;
        Learn(rxEnd - RX_AFTER_DX, phasing ? line::PHASING_1 : d.code);
        Learn(rxEnd, phasing ? line::ALPHA : d.code);
    }
    m_recentLosses = static_cast<std::uint8_t>(((m_recentLosses << 1) | (d.kind == PairDecision::Kind::Lost ? 1 : 0)) &
                                               RECENT_MASK);
    const long before = m_print.Now().length;
    switch (d.kind) {
    case PairDecision::Kind::Phasing:
        m_textCharacters = 0;
        break;
    case PairDecision::Kind::Character:
        if (line::IsPhasing(d.code)) {
            m_textCharacters = 0;
        } else {
            m_print.Decided(d.code, d.corrected, MaybeShift(pair));
            ++m_textCharacters;
        }
        break;
    case PairDecision::Kind::Lost:
        // A ratio learnt wrong would lose every character after it: without
        // characters to learn from, it goes back to a plain line's.
        m_toneCross += TONE_RATIO_GAIN * (m_tonePower - m_toneCross);
        m_toneRatio += TONE_RATIO_GAIN * (1.0 - m_toneRatio);
        // A character lost may have been a shift, whatever the likelihoods
        // say: they are what failed. Once one is lost, exactness is lost
        // anyway, and doubt costs only stars.
            m_print.Lost(true);
        if (m_print.Now().lostRun >= LOSS_PAIRS) {
            EndOfMessage();
            return;
        }
        break;
    }
    LookForStartAndEnd(pair, m_print.Now().length == before + 1);
    if (!m_print.MessageStarted() && m_textCharacters >= MISSED_START_CHARACTERS)
        m_print.StartAtNextLine();
    if (!started)
        CountFromTheStart();
}

// The message just started: at ZCZC, whose four characters were the last
// four pairs printed, or after a line feed.
void Demodulator::CountFromTheStart()
{
    if (!m_print.MessageStarted()) {
        m_before = Printout::State{};
        return;
    }
    m_before = m_print.Now();
    if (!m_print.MissedStart() && m_emittedCount >= 4)
        m_before = m_emitted[(m_emittedCount - 4) % EMITTED].before;
}

void Demodulator::EndOfMessage()
{
    m_print.ForgetLostRun();
    m_signalLost = true;
}

// A decided copy teaches the noise level and how far the centre drifted:
// its bits, turned back by the phase the code built up, should all point
// the same way; a turn from one bit to the next is a frequency error.
void Demodulator::Learn(long end, std::uint8_t code)
{
    if (!Held(end) || !Held(end - BITS + 1))
        return;
    for (int i = 0; i < BITS; ++i)
        if (!BitAt(end - BITS + 1 + i).heard)
            return;
    double off = 0;
    cdouble turn = 0;
    cdouble previous = 0;
    double phase = 0;
    double length = 0;
    cdouble onTone[2] = {0, 0};
    const double clip = m_noise > 0 ? NOISE_CLIP * m_noise : 1e300;
    const cdouble yAsB = std::norm(m_toneRatio) > 0 ? 1.0 / m_toneRatio : cdouble(1);
    for (int i = 0; i < BITS; ++i) {
        const int b = LineBit(code, i);
        const Bit& bit = BitAt(end - BITS + 1 + i);
        off += std::min(static_cast<double>(std::norm(bit.tone[b ? 1 : 0])), clip);
        const cdouble heard = cdouble(bit.tone[b ? 0 : 1]) * std::polar(1.0, -phase);
        onTone[b ? 0 : 1] += heard;
        const cdouble w = b ? heard : heard * yAsB;
        if (i > 0)
            turn += std::conj(previous) * w;
        previous = w;
        const double sign = (b == 1) != m_settings.reverse ? 1 : -1;
        phase += sign * TWO_PI * TONE * bit.length / RATE;
        length += bit.length;
    }
    m_noise = std::max((1 - LEVEL_GAIN) * m_noise + LEVEL_GAIN * off / BITS, 1e-30);
    if (std::norm(turn) > 0 && m_centreFound) {
        const double hz = std::arg(turn) / (TWO_PI * (length / BITS) / RATE);
        // The centre the search gave may be several hertz off on a weak
        // line: the first characters read move it by the mean of what they
        // say, then it settles to following slowly.
        const double gain = std::max(CENTRE_GAIN, 1.0 / static_cast<double>(++m_centreLearnt + 3));
        m_offsetHz += gain * std::clamp(hz, -MAX_CENTRE_STEP, MAX_CENTRE_STEP);
        m_offsetHz = std::clamp(m_offsetHz, -DEMODULATOR_SEARCH_HZ - 20, DEMODULATOR_SEARCH_HZ + 20);
    }
    // The Y tone's gain over the B tone's, by least squares over the
    // copies decided lately: four B bits and three Y bits in every code.
    // Only from strong copies: on a weak line it would learn noise, and
    // weakness hides what the paths do anyway.
    const cdouble b = onTone[0] / 4.0;
    const cdouble y = onTone[1] / 3.0;
    if (std::norm(b) < TONE_RATIO_SNR * m_noise)
        return;
    m_toneCross += TONE_RATIO_GAIN * (y * std::conj(b) - m_toneCross);
    m_tonePower += TONE_RATIO_GAIN * (std::norm(b) - m_tonePower);
    if (m_tonePower > 0)
        m_toneRatio = m_toneCross / m_tonePower;
    // Within reason: a tone twelve dB below the other is faded, not gone.
    if (std::abs(m_toneRatio) > MAX_TONE_RATIO)
        m_toneRatio *= MAX_TONE_RATIO / std::abs(m_toneRatio);
    if (std::abs(m_toneRatio) < 1 / MAX_TONE_RATIO)
        m_toneRatio = std::polar(1 / MAX_TONE_RATIO, std::arg(m_toneRatio));
}

// Four characters printed in a row are weighed together as ZCZC before the
// message, and as NNNN at the start of a line in it: a receiver should not
// lose a whole message to one doubtful letter of its start, nor run past
// its end for one of its end. They are taken so when that reading is
// nearly as likely as the likeliest one, and each of them held a signal.
void Demodulator::LookForStartAndEnd(const PairReading& pair, bool printedOne)
{
    if (!printedOne || m_print.Finished()) {
        m_recentCount = 0;
        return;
    }
    Recent& recent = m_recent[static_cast<std::size_t>(m_recentCount % 4)];
    std::copy(pair.total.begin(), pair.total.begin() + CODE_COUNT, recent.total.begin());
    recent.best = pair.best;
    recent.signal = pair.signal;
    ++m_recentCount;
    if (m_recentCount < 4)
        return;
    const bool started = m_print.MessageStarted();
    if (started && m_print.Now().nnnnSeen)
        return;
    double shortfall = 0;
    for (long i = 0; i < 4; ++i) {
        const Recent& r = m_recent[static_cast<std::size_t>((m_recentCount - 4 + i) % 4)];
        if (!r.signal)
            return;
        const std::uint8_t code = started ? LETTER_N : line::ZCZC[static_cast<std::size_t>(i)];
        shortfall += r.best - r.total[IndexOf(code)];
    }
    if (shortfall <= SHORTFALL && (started ? m_print.EndAsNnnn() : m_print.StartAsZczc()))
        m_recentCount = 0;
}

} // namespace navtex
