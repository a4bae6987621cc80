#include "Demodulator.h"

#include "Baseband.h"
#include "FrenchNumber.h"
#include "FrontEnd.h"

#include <algorithm>
#include <cmath>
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
// clock's phase, and once the phasing is found its rate as well. Before,
// the loop is quicker, so that the clock is right while phasing lasts.
constexpr double RHYTHM_DECAY[2] = {1.0 / (BIT * 12), 1.0 / (BIT * 24)}; // before, after the phasing
constexpr double CLOCK_GAIN[2] = {0.2, 0.1};
constexpr double RATE_GAIN[2] = {0, 0.0005};
constexpr double MAX_CLOCK_ERROR = 0.002; // sound cards are within 0.1 %

// Phasing: six pairs of phasing signals read bit by bit, correlated with
// what they should be.
constexpr int PHASING_BITS = 12 * BITS;
constexpr double PHASING_THRESHOLD = 0.35;
// How much better another phase must read the phasing to replace the one taken.
constexpr double PHASING_LEAD = 0.1;

// A character whose two copies hold less than this much energy, over the
// noise of one copy, is no signal at all.
constexpr double SQUELCH = 14;
// Levels and centre follow decided characters.
constexpr double LEVEL_GAIN = 0.05;
constexpr double CENTRE_GAIN = 0.05;
constexpr double MAX_CENTRE_STEP = 10;

// ZCZC read together may fall this far short of the likeliest reading of
// its four characters, in log-likelihood: about 50 times less likely.
constexpr double ZCZC_SHORTFALL = 4;

constexpr std::size_t PHASING_1_INDEX = IndexOf(line::PHASING_1);
constexpr std::size_t ALPHA_INDEX = IndexOf(line::ALPHA);

// The phasing signals as the last PHASING_BITS bits before a DX slot, the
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

    Tables()
    {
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

namespace {

std::unique_ptr<FrontEnd> CheckedFrontEnd(const DemodulatorSettings& settings)
{
    if (const auto reason = CheckDemodulatorSettings(settings))
        throw std::invalid_argument(*reason);
    return std::make_unique<FrontEnd>(settings.sampleRate, settings.centreHz);
}

} // namespace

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
        for (std::size_t i = 0; i < baseband.size() && !Done(); ++i)
            Baseband(baseband[i]);
    }
    return done;
}

void Demodulator::Flush()
{
    // The resampler's delay and one more character of nothing.
    const auto n = static_cast<std::size_t>(0.1 * m_settings.sampleRate);
    const std::vector<float> zeros(std::min<std::size_t>(n, FrontEnd::MAX_BLOCK), 0.0f);
    for (std::size_t pushed = 0; pushed < n && !Done(); pushed += zeros.size())
        Push(zeros.data(), zeros.size());
}

void Demodulator::Baseband(std::complex<float> raw)
{
    const long n = ++m_n;
    if (!m_phased)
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
    const double contrast = std::abs(std::norm(m_toneSum[0]) - std::norm(m_toneSum[1]));
    m_rhythmPhase = std::remainder(m_rhythmPhase + TWO_PI / m_bitLength, TWO_PI);
    const double decay = RHYTHM_DECAY[m_phased ? 1 : 0];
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
    const double b = std::norm(bit.tone[0]);
    const double y = std::norm(bit.tone[1]);
    bit.soft = b + y > 0 ? static_cast<float>((b - y) / (b + y)) : 0.0f;

    // Windows end where the rhythm of the contrast peaks: at the rhythm's
    // phase, on a reference that runs at the bit clock found.
    const double peakPhase = -std::arg(m_rhythm);
    const double endPhase = m_rhythmPhase - TWO_PI * (static_cast<double>(m_n) - (end - 1)) / m_bitLength;
    const double error =
        std::norm(m_rhythm) == 0 ? 0 : std::remainder(peakPhase - endPhase, TWO_PI) * m_bitLength / TWO_PI;
    m_lastEnd = end;
    m_nextEnd = end + m_bitLength + CLOCK_GAIN[m_phased ? 1 : 0] * error;
    m_bitLength = std::clamp(m_bitLength + RATE_GAIN[m_phased ? 1 : 0] * error, BIT * (1 - MAX_CLOCK_ERROR),
                             BIT * (1 + MAX_CLOCK_ERROR));
    TakeBit(bit);
}

void Demodulator::TakeBit(const Bit& bit)
{
    m_bits[static_cast<std::size_t>(m_bitCount) % BIT_RING] = bit;
    ++m_bitCount;
    if (LookForPhasing())
        return;
    if (!m_phased)
        return;
    Slot& slot = m_slots[static_cast<std::size_t>(m_slot) % m_slots.size()];
    slot.bits[static_cast<std::size_t>(m_inSlot)] = bit;
    if (++m_inSlot < BITS)
        return;
    m_inSlot = 0;
    const long s = m_slot++;
    // The RX copy of a code comes five slots after its DX copy.
    if (s % 2 == 1 && s >= 5)
        Decide(s);
}

double Demodulator::PhasingScore(long last) const
{
    double score = 0;
    for (int m = 0; m < PHASING_BITS; ++m)
        score += T().phasing[static_cast<std::size_t>(m)] * m_bits[static_cast<std::size_t>(last - m) % BIT_RING].soft;
    return score / PHASING_BITS;
}

// Until the message starts, the phasing signals are watched: the first
// phase taken may have come while the bit clock was still settling, and a
// phase that reads them clearly better replaces it. Returns whether the
// bits were taken under a new phase.
bool Demodulator::LookForPhasing()
{
    if (m_bitCount < PHASING_BITS || m_print.MessageStarted())
        return false;
    const long last = m_bitCount - 1;
    const double score = PhasingScore(last);
    if (m_phased) {
        // This bit ends an RX slot under the current phase.
        const bool current = m_inSlot == BITS - 1 && m_slot % 2 == 1;
        if (current) {
            m_phaseScore = score;
            return false;
        }
        if (score < PHASING_THRESHOLD || score < m_phaseScore + PHASING_LEAD)
            return false;
        m_searchUntil = -1;
    }
    if (m_searchUntil < 0) {
        if (score < PHASING_THRESHOLD)
            return false;
        // The best of the next 14 alignments: one of them is the right one.
        m_searchUntil = last + 2 * BITS - 1;
        m_bestBit = last;
        m_bestScore = score;
        m_phased = false;
    } else if (score > m_bestScore) {
        m_bestBit = last;
        m_bestScore = score;
    }
    if (last < m_searchUntil)
        return !m_phased && m_searchUntil >= 0;
    SeedLevels();
    m_phased = true;
    m_phaseScore = m_bestScore;
    m_searchUntil = -1;
    m_print = Printout();
    m_slot = 0;
    m_inSlot = 0;
    for (long b = m_bestBit + 1; b <= last; ++b) {
        Slot& slot = m_slots[static_cast<std::size_t>(m_slot) % m_slots.size()];
        slot.bits[static_cast<std::size_t>(m_inSlot)] = m_bits[static_cast<std::size_t>(b) % BIT_RING];
        if (++m_inSlot == BITS) {
            m_inSlot = 0;
            ++m_slot;
        }
    }
    return true;
}

// The first levels, from the phasing signals just found.
void Demodulator::SeedLevels()
{
    double on = 0, off = 0;
    for (int m = 0; m < PHASING_BITS; ++m) {
        const Bit& bit = m_bits[static_cast<std::size_t>(m_bestBit - m) % BIT_RING];
        const int t = T().phasing[static_cast<std::size_t>(m)] > 0 ? 0 : 1;
        on += std::abs(bit.tone[t]);
        off += std::norm(bit.tone[1 - t]);
    }
    m_noise = std::max(off / PHASING_BITS, 1e-12);
    m_signal = on / PHASING_BITS;
}

// The line's correlation with one code's waveform over the slot: each bit's
// correlation with its tone, turned by the phase the tones before it built up.
std::complex<double> Demodulator::Matched(const Slot& slot, std::uint8_t code) const
{
    cdouble sum = 0;
    double phase = 0;
    for (int i = 0; i < BITS; ++i) {
        const int b = LineBit(code, i);
        const Bit& bit = slot.bits[static_cast<std::size_t>(i)];
        sum += cdouble(bit.tone[b ? 0 : 1]) * std::polar(1.0, -phase);
        const double sign = (b == 1) != m_settings.reverse ? 1 : -1;
        phase += sign * TWO_PI * TONE * bit.length / RATE;
    }
    return sum;
}

CopyScores Demodulator::Scores(const Slot& slot) const
{
    CopyScores scores;
    const double scale = 2 * m_signal / m_noise;
    for (std::size_t k = 0; k < VALID_CODES.size(); ++k)
        scores.score[k] = LnI0(scale * std::abs(Matched(slot, VALID_CODES[k])));
    for (const Bit& bit : slot.bits)
        scores.hard = static_cast<std::uint8_t>((scores.hard << 1) | (std::norm(bit.tone[0]) > std::norm(bit.tone[1]) ? 1 : 0));
    return scores;
}

// A decided copy teaches the levels and how far the centre drifted: its
// bits, turned back by the phase the code built up, should all point the
// same way; a turn from one bit to the next is a frequency error.
void Demodulator::Learn(const Slot& slot, std::uint8_t code)
{
    double off = 0;
    cdouble turn = 0;
    cdouble previous = 0;
    double phase = 0;
    double length = 0;
    for (int i = 0; i < BITS; ++i) {
        const int b = LineBit(code, i);
        const Bit& bit = slot.bits[static_cast<std::size_t>(i)];
        off += std::norm(bit.tone[b ? 1 : 0]);
        const cdouble w = cdouble(bit.tone[b ? 0 : 1]) * std::polar(1.0, -phase);
        if (i > 0)
            turn += std::conj(previous) * w;
        previous = w;
        const double sign = (b == 1) != m_settings.reverse ? 1 : -1;
        phase += sign * TWO_PI * TONE * bit.length / RATE;
        length += bit.length;
    }
    m_noise = std::max((1 - LEVEL_GAIN) * m_noise + LEVEL_GAIN * off / BITS, 1e-12);
    m_signal = (1 - LEVEL_GAIN) * m_signal + LEVEL_GAIN * std::abs(Matched(slot, code)) / BITS;
    if (std::norm(turn) > 0) {
        const double hz = std::arg(turn) / (TWO_PI * (length / BITS) / RATE);
        m_offsetHz += CENTRE_GAIN * std::clamp(hz, -MAX_CENTRE_STEP, MAX_CENTRE_STEP);
        m_offsetHz = std::clamp(m_offsetHz, -DEMODULATOR_SEARCH_HZ - 20, DEMODULATOR_SEARCH_HZ + 20);
    }
}

void Demodulator::Decide(long rxSlot)
{
    const Slot& dx = m_slots[static_cast<std::size_t>(rxSlot - 5) % m_slots.size()];
    const Slot& rx = m_slots[static_cast<std::size_t>(rxSlot) % m_slots.size()];
    const CopyScores dxScores = Scores(dx);
    const CopyScores rxScores = Scores(rx);
    PairDecision d = DecidePair(dxScores, rxScores, DEFAULT_MIN_MARGIN);

    // The likeliest reading, lost or not, and whether it holds a signal at all.
    Recent recent;
    std::size_t best = 0;
    for (std::size_t k = 0; k < VALID_CODES.size(); ++k) {
        recent.total[k] = dxScores.score[k] + rxScores.score[k];
        if (recent.total[k] > recent.total[best])
            best = k;
    }
    const double phasingTotal = dxScores.score[PHASING_1_INDEX] + rxScores.score[ALPHA_INDEX];
    const bool phasingBest = phasingTotal > recent.total[best];
    recent.best = std::max(phasingTotal, recent.total[best]);
    const std::uint8_t dxCode = phasingBest ? line::PHASING_1 : VALID_CODES[best];
    const std::uint8_t rxCode = phasingBest ? line::ALPHA : VALID_CODES[best];
    const double energy = std::norm(Matched(dx, dxCode)) + std::norm(Matched(rx, rxCode));
    recent.signal = energy >= SQUELCH * BITS * m_noise;
    if (!recent.signal)
        d.kind = PairDecision::Kind::Lost;
    else if (d.kind != PairDecision::Kind::Lost) {
        Learn(dx, dxCode);
        Learn(rx, rxCode);
    }

    const long before = m_print.Now().length;
    switch (d.kind) {
    case PairDecision::Kind::Phasing:
        break;
    case PairDecision::Kind::Character:
        if (!line::IsPhasing(d.code))
            m_print.Decided(d.code, d.corrected);
        break;
    case PairDecision::Kind::Lost:
        m_print.Lost();
        if (m_print.LossRunReached()) {
            m_print.ForgetLostRun();
            m_signalLost = true;
        }
        break;
    }
    recent.printedOne = m_print.Now().length == before + 1;
    LookForStart(recent);
}

// Before the message, the four characters just printed are weighed as ZCZC
// together: a receiver that needs ZCZC to print anything should not lose a
// whole message to one doubtful letter of it. They are taken as ZCZC when
// that reading is nearly as likely as the likeliest one, each of them held
// a signal, and each printed one character.
void Demodulator::LookForStart(const Recent& recent)
{
    if (m_print.MessageStarted() || !recent.printedOne) {
        m_recentCount = 0;
        return;
    }
    m_recent[static_cast<std::size_t>(m_recentCount % 4)] = recent;
    ++m_recentCount;
    if (m_recentCount < 4)
        return;
    double shortfall = 0;
    for (long i = 0; i < 4; ++i) {
        const Recent& r = m_recent[static_cast<std::size_t>((m_recentCount - 4 + i) % 4)];
        if (!r.signal)
            return;
        shortfall += r.best - r.total[IndexOf(line::ZCZC[static_cast<std::size_t>(i)])];
    }
    if (shortfall <= ZCZC_SHORTFALL && m_print.StartAsZczc())
        m_recentCount = 0;
}

} // namespace navtex
