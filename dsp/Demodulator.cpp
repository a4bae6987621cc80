#include "Demodulator.h"

#include "FrenchNumber.h"

#include <complex>
// After <complex>: liquid-dsp then takes std::complex<float> for its samples.
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace navtex {

namespace {

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

constexpr double TWO_PI = 2 * std::numbers::pi;
constexpr double WORK_RATE = 1600;  // baseband samples a second
constexpr double BIT = 16;          // baseband samples a bit at 100 baud
constexpr double TONE = 85;         // each tone's distance from the centre
constexpr double MIN_CENTRE_HZ = 300;
constexpr double MAX_CENTRE_HZ = 3000;
// The highest frequency looked at above the centre: tone, search, margin.
constexpr double BAND_ABOVE_CENTRE = TONE + DEMODULATOR_SEARCH_HZ + 115;
constexpr std::size_t CHUNK = 4096;
// The band kept around the centre: the tones, the search, and the spread of
// one-bit stretches; a strong signal beside it, on the same receiver's
// audio, is kept out.
constexpr double BAND_EDGE = 340;
constexpr unsigned BAND_TAPS = 63;

// The centre search: the power of one-bit stretches at 65 frequencies 10 Hz
// apart around the nominal centre, averaged over about half a second.
constexpr int GRID = 65;
constexpr double GRID_STEP = 10;
constexpr double GRID_LOW = -320;
constexpr double SPECTRUM_DECAY = 0.985;
constexpr long FIT_EVERY = 16; // stretches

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
constexpr int PHASING_BITS = 84;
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

// Digital silence this long means no line: nothing to decode in it.
constexpr double SILENCE_SECONDS = 3;

constexpr std::array<std::uint8_t, 35> MakeValidCodes()
{
    std::array<std::uint8_t, 35> codes{};
    std::size_t n = 0;
    for (int c = 0; c < 128; ++c)
        if (line::IsCode(static_cast<std::uint8_t>(c)))
            codes[n++] = static_cast<std::uint8_t>(c);
    return codes;
}
constexpr std::array<std::uint8_t, 35> VALID_CODES = MakeValidCodes();

constexpr std::size_t IndexOf(std::uint8_t code)
{
    for (std::size_t i = 0; i < VALID_CODES.size(); ++i)
        if (VALID_CODES[i] == code)
            return i;
    return 0;
}
constexpr std::size_t PHASING_1_INDEX = IndexOf(line::PHASING_1);
constexpr std::size_t ALPHA_INDEX = IndexOf(line::ALPHA);

// Bit i of a code in line order: the first sent is the highest.
constexpr int LineBit(std::uint8_t code, int i)
{
    return (code >> (6 - i)) & 1;
}

// The phasing signals as the last PHASING_BITS bits before a DX slot, the
// newest first, as +1 for B and -1 for Y.
std::array<float, PHASING_BITS> PhasingPattern()
{
    std::array<float, PHASING_BITS> pattern{};
    for (int m = 0; m < PHASING_BITS; ++m) {
        const int inPair = m % 14; // 0..6 alpha's bits from its last, 7..13 phasing 1's
        const std::uint8_t code = inPair < 7 ? line::ALPHA : line::PHASING_1;
        const int bit = (code >> (inPair % 7)) & 1;
        pattern[static_cast<std::size_t>(m)] = bit ? 1.0f : -1.0f;
    }
    return pattern;
}

// ln I0(x), the log of the modified Bessel function, which weighs a tone
// heard with an unknown phase; the usual polynomial approximations.
double LnI0(double x)
{
    x = std::abs(x);
    if (x <= 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 +
                                   t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    const double t = 3.75 / x;
    const double p = 0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 +
                       t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return x - 0.5 * std::log(x) + std::log(p);
}

// The power a 16-sample stretch of a tone shows at a frequency `offset` Hz
// away from it, relative to its own.
double Lobe(double offset)
{
    const double x = std::numbers::pi * offset / WORK_RATE;
    const double s = std::sin(x);
    if (std::abs(s) < 1e-12)
        return 1;
    const double r = std::sin(BIT * x) / (BIT * s);
    return r * r;
}

struct Tables {
    // e^{-j2π f n / rate} for the grid frequencies and n = 0..15.
    std::array<std::array<cfloat, 16>, GRID> grid{};
    // The lobe at whole-Hz offsets from -700 to 700 Hz.
    std::array<double, 1401> lobe{};
    // e^{-j2π k / 320}: 85 Hz at 1600 samples a second repeats every 320.
    std::array<cfloat, 320> tone{};
    std::array<float, PHASING_BITS> phasing{};

    Tables()
    {
        for (int k = 0; k < GRID; ++k)
            for (int n = 0; n < 16; ++n)
                grid[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)] =
                    std::polar(1.0f, static_cast<float>(-TWO_PI * (GRID_LOW + GRID_STEP * k) * n / WORK_RATE));
        for (int f = -700; f <= 700; ++f)
            lobe[static_cast<std::size_t>(f + 700)] = Lobe(f);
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

double WholeHzLobe(int offset)
{
    return offset < -700 || offset > 700 ? 0 : T().lobe[static_cast<std::size_t>(offset + 700)];
}

// Designing the resampler's filters takes far longer than running them on
// a message: each rate is designed once, and every receiver gets a copy.
msresamp_crcf NewResampler(double sampleRate)
{
    static std::mutex mutex;
    // Kept for the life of the program, never destroyed: receivers may be
    // made until the very end.
    static auto* designed = new std::map<double, msresamp_crcf>;
    std::lock_guard lock(mutex);
    auto it = designed->find(sampleRate);
    if (it == designed->end()) {
        msresamp_crcf prototype = msresamp_crcf_create(static_cast<float>(WORK_RATE / sampleRate), 60.0f);
        if (!prototype)
            return nullptr;
        it = designed->emplace(sampleRate, prototype).first;
    }
    return msresamp_crcf_copy(it->second);
}

} // namespace

const std::array<std::uint8_t, 35>& ValidCodes()
{
    return VALID_CODES;
}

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

CopyScores ScoresFromBits(const std::array<std::array<double, 2>, 7>& amplitudes, double scale)
{
    std::array<std::array<double, 2>, 7> weight{};
    CopyScores scores;
    for (int i = 0; i < 7; ++i) {
        for (int t = 0; t < 2; ++t)
            weight[static_cast<std::size_t>(i)][static_cast<std::size_t>(t)] =
                LnI0(scale * amplitudes[static_cast<std::size_t>(i)][static_cast<std::size_t>(t)]);
        const auto& a = amplitudes[static_cast<std::size_t>(i)];
        scores.hard = static_cast<std::uint8_t>((scores.hard << 1) | (a[0] > a[1] ? 1 : 0));
    }
    for (std::size_t k = 0; k < VALID_CODES.size(); ++k) {
        double s = 0;
        for (int i = 0; i < 7; ++i)
            s += weight[static_cast<std::size_t>(i)][LineBit(VALID_CODES[k], i) ? 0 : 1];
        scores.score[k] = s;
    }
    return scores;
}

PairDecision DecidePair(const CopyScores& dx, const CopyScores& rx, double minMargin)
{
    // 35 hypotheses of one code in both copies, and the phasing pair.
    std::array<double, 36> total{};
    for (std::size_t k = 0; k < 35; ++k)
        total[k] = dx.score[k] + rx.score[k];
    total[35] = dx.score[PHASING_1_INDEX] + rx.score[ALPHA_INDEX];
    const std::size_t best =
        static_cast<std::size_t>(std::max_element(total.begin(), total.end()) - total.begin());
    // The winner's lead over all the others together.
    double others = 0;
    for (std::size_t k = 0; k < total.size(); ++k)
        if (k != best)
            others += std::exp(total[k] - total[best]);
    PairDecision d;
    d.margin = others > 0 ? -std::log(others) : 1e9;
    if (d.margin < minMargin) {
        d.kind = PairDecision::Kind::Lost;
        return d;
    }
    if (best == 35) {
        d.kind = PairDecision::Kind::Phasing;
        d.code = line::PHASING_1;
        return d;
    }
    d.kind = PairDecision::Kind::Character;
    d.code = VALID_CODES[best];
    d.corrected = dx.hard != d.code || rx.hard != d.code;
    return d;
}

struct Demodulator::FrontEnd {
    nco_crcf mixer = nullptr;
    msresamp_crcf resampler = nullptr;
    firfilt_crcf band = nullptr;
    ~FrontEnd()
    {
        if (band)
            firfilt_crcf_destroy(band);
        if (resampler)
            msresamp_crcf_destroy(resampler);
        if (mixer)
            nco_crcf_destroy(mixer);
    }
};

Demodulator::Demodulator(const DemodulatorSettings& settings)
    : m_settings(settings)
    , m_front(std::make_unique<FrontEnd>())
{
    if (const auto reason = CheckDemodulatorSettings(settings))
        throw std::invalid_argument(*reason);
    (void)T();
    m_front->mixer = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(m_front->mixer, static_cast<float>(TWO_PI * settings.centreHz / settings.sampleRate));
    m_front->resampler = NewResampler(settings.sampleRate);
    m_front->band = firfilt_crcf_create_kaiser(BAND_TAPS, static_cast<float>(BAND_EDGE / WORK_RATE), 60.0f, 0.0f);
    if (!m_front->mixer || !m_front->resampler || !m_front->band)
        throw std::runtime_error("Le récepteur n'a pas pu créer ses filtres.");
    m_in.resize(CHUNK);
    m_out.resize(static_cast<std::size_t>(std::ceil(CHUNK * WORK_RATE / settings.sampleRate)) + 64);
}

Demodulator::~Demodulator() = default;

double Demodulator::CentreHz() const
{
    return m_settings.centreHz + m_offsetHz;
}

double Demodulator::BitSamples() const
{
    return m_bitLength * m_settings.sampleRate / WORK_RATE;
}

std::size_t Demodulator::Push(const float* samples, std::size_t count)
{
    const auto silence = static_cast<std::size_t>(SILENCE_SECONDS * m_settings.sampleRate);
    std::size_t done = 0;
    while (done < count && !Done()) {
        const std::size_t n = std::min(CHUNK, count - done);
        const float* block = samples + done;
        done += n;
        std::size_t trailingZeros = 0;
        while (trailingZeros < n && block[n - 1 - trailingZeros] == 0.0f)
            ++trailingZeros;
        const bool wasSilent = m_zeroRun >= silence;
        m_zeroRun = trailingZeros == n ? m_zeroRun + n : trailingZeros;
        // Long digital silence: the filters hold nothing but zeros already.
        if (trailingZeros == n && wasSilent)
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            const float x = std::isfinite(block[i]) ? std::clamp(block[i], -1.0f, 1.0f) : 0.0f;
            m_in[i] = cfloat(x, 0.0f);
        }
        nco_crcf_mix_block_down(m_front->mixer, m_in.data(), m_in.data(), static_cast<unsigned>(n));
        unsigned produced = 0;
        msresamp_crcf_execute(m_front->resampler, m_in.data(), static_cast<unsigned>(n), m_out.data(), &produced);
        firfilt_crcf_execute_block(m_front->band, m_out.data(), produced, m_out.data());
        for (unsigned i = 0; i < produced && !Done(); ++i)
            Baseband(m_out[i]);
    }
    return done;
}

void Demodulator::Flush()
{
    // The resampler's delay and one more character of nothing.
    const auto n = static_cast<std::size_t>(0.1 * m_settings.sampleRate);
    const std::vector<float> zeros(std::min<std::size_t>(n, CHUNK), 0.0f);
    for (std::size_t pushed = 0; pushed < n && !Done(); pushed += zeros.size())
        Push(zeros.data(), zeros.size());
}

void Demodulator::Baseband(std::complex<float> raw)
{
    const long n = ++m_n;
    if (!m_phased)
        Spectrum(raw);

    // The centre found is taken off, phase-continuously.
    const cfloat z = raw * std::polar(1.0f, static_cast<float>(-TWO_PI * m_carrierPhase));
    m_carrierPhase += m_offsetHz / WORK_RATE;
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

void Demodulator::Spectrum(std::complex<float> raw)
{
    const auto pos = static_cast<std::size_t>(m_n % 16);
    m_rawSegment[pos] = raw;
    if (pos != 15)
        return;
    for (int k = 0; k < GRID; ++k) {
        cfloat sum = 0;
        const auto& w = T().grid[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i < 16; ++i)
            sum += m_rawSegment[i] * w[i];
        auto& s = m_spectrum[static_cast<std::size_t>(k)];
        s = s * SPECTRUM_DECAY + std::norm(sum);
    }
    if (++m_segments % FIT_EVERY == 0)
        FitCentre();
}

// The centre offset under which two tone lobes 170 Hz apart, each of its own
// strength, over a flat noise floor, explain the averaged spectrum best.
void Demodulator::FitCentre()
{
    double bestValue = -1;
    int bestOffset = 0;
    double s1 = 0;
    for (double v : m_spectrum)
        s1 += v;
    for (int offset = -static_cast<int>(DEMODULATOR_SEARCH_HZ); offset <= static_cast<int>(DEMODULATOR_SEARCH_HZ);
         ++offset) {
        double uu = 0, vv = 0, uv = 0, u1 = 0, v1 = 0, uS = 0, vS = 0;
        for (int k = 0; k < GRID; ++k) {
            const int f = static_cast<int>(GRID_LOW + GRID_STEP * k);
            const double u = WholeHzLobe(f - offset - static_cast<int>(TONE));
            const double v = WholeHzLobe(f - offset + static_cast<int>(TONE));
            const double S = m_spectrum[static_cast<std::size_t>(k)];
            uu += u * u;
            vv += v * v;
            uv += u * v;
            u1 += u;
            v1 += v;
            uS += u * S;
            vS += v * S;
        }
        // Least squares for a·u + b·v + c: the energy of the projection.
        const double g[3][3] = {{uu, uv, u1}, {uv, vv, v1}, {u1, v1, static_cast<double>(GRID)}};
        const double r[3] = {uS, vS, s1};
        const auto det3 = [](const double m[3][3]) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        const double det = det3(g);
        if (std::abs(det) < 1e-12)
            continue;
        double coef[3];
        for (int c = 0; c < 3; ++c) {
            double m[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m[i][j] = j == c ? r[i] : g[i][j];
            coef[c] = det3(m) / det;
        }
        if (coef[0] <= 0 || coef[1] <= 0)
            continue;
        const double value = coef[0] * r[0] + coef[1] * r[1] + coef[2] * r[2];
        if (value > bestValue) {
            bestValue = value;
            bestOffset = offset;
        }
    }
    if (bestValue > 0)
        m_offsetHz = bestOffset;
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
        const cdouble step = std::polar(1.0, -TWO_PI * sign * TONE / WORK_RATE);
        cdouble phasor = std::polar(1.0, -TWO_PI * sign * TONE * (static_cast<double>(first) - start) / WORK_RATE);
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
    m_bitLength = std::clamp(m_bitLength + RATE_GAIN[m_phased ? 1 : 0] * error, BIT * (1 - MAX_CLOCK_ERROR), BIT * (1 + MAX_CLOCK_ERROR));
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
    if (++m_inSlot < 7)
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
        const bool current = m_inSlot == 6 && m_slot % 2 == 1;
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
        m_searchUntil = last + 13;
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
        if (++m_inSlot == 7) {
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
    for (int i = 0; i < 7; ++i) {
        const int b = LineBit(code, i);
        const Bit& bit = slot.bits[static_cast<std::size_t>(i)];
        sum += cdouble(bit.tone[b ? 0 : 1]) * std::polar(1.0, -phase);
        const double sign = (b == 1) != m_settings.reverse ? 1 : -1;
        phase += sign * TWO_PI * TONE * bit.length / WORK_RATE;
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
    for (int i = 0; i < 7; ++i) {
        const int b = LineBit(code, i);
        const Bit& bit = slot.bits[static_cast<std::size_t>(i)];
        off += std::norm(bit.tone[b ? 1 : 0]);
        const cdouble w = cdouble(bit.tone[b ? 0 : 1]) * std::polar(1.0, -phase);
        if (i > 0)
            turn += std::conj(previous) * w;
        previous = w;
        const double sign = (b == 1) != m_settings.reverse ? 1 : -1;
        phase += sign * TWO_PI * TONE * bit.length / WORK_RATE;
        length += bit.length;
    }
    m_noise = std::max((1 - LEVEL_GAIN) * m_noise + LEVEL_GAIN * off / 7, 1e-12);
    m_signal = (1 - LEVEL_GAIN) * m_signal + LEVEL_GAIN * std::abs(Matched(slot, code)) / 7;
    if (std::norm(turn) > 0) {
        const double hz = std::arg(turn) / (TWO_PI * (length / 7) / WORK_RATE);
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
    recent.signal = energy >= SQUELCH * 7 * m_noise;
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
    static constexpr std::size_t ZCZC[4] = {IndexOf(0b1100011), IndexOf(0b1011100), IndexOf(0b1100011),
                                            IndexOf(0b1011100)};
    double shortfall = 0;
    for (long i = 0; i < 4; ++i) {
        const Recent& r = m_recent[static_cast<std::size_t>((m_recentCount - 4 + i) % 4)];
        if (!r.signal)
            return;
        shortfall += r.best - r.total[ZCZC[i]];
    }
    if (shortfall <= ZCZC_SHORTFALL && m_print.StartAsZczc())
        m_recentCount = 0;
}

} // namespace navtex
