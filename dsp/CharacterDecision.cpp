// SPDX-License-Identifier: GPL-3.0-or-later
#include "CharacterDecision.h"

#include <algorithm>
#include <cmath>

namespace navtex {

namespace {

constexpr std::size_t PHASING_1_INDEX = IndexOf(line::PHASING_1);
constexpr std::size_t ALPHA_INDEX = IndexOf(line::ALPHA);
// How likely two copies are to carry different codes, as a log: about one
// pair in three thousand, far more than noise alone makes.
constexpr double COPIES_APART_LOG_PRIOR = -8;

} // namespace

const std::array<std::uint8_t, CODE_COUNT>& ValidCodes()
{
    return VALID_CODES;
}

// The usual polynomial approximations.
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
    // x - ln(x)/2 + ln(p), with one logarithm instead of two.
    return x + std::log(p / std::sqrt(x));
}

CopyScores ScoresFromBits(const std::array<std::array<double, 2>, BITS_PER_CHARACTER>& amplitudes, double scale)
{
    std::array<std::array<double, 2>, BITS_PER_CHARACTER> weight{};
    CopyScores scores;
    for (std::size_t i = 0; i < amplitudes.size(); ++i) {
        for (std::size_t t = 0; t < 2; ++t)
            weight[i][t] = LnI0(scale * amplitudes[i][t]);
        scores.hard = static_cast<std::uint8_t>((scores.hard << 1) | (amplitudes[i][0] > amplitudes[i][1] ? 1 : 0));
    }
    for (std::size_t k = 0; k < VALID_CODES.size(); ++k) {
        double s = 0;
        for (int i = 0; i < BITS_PER_CHARACTER; ++i)
            s += weight[static_cast<std::size_t>(i)][baseband::LineBit(VALID_CODES[k], i) ? 0 : 1];
        scores.score[k] = s;
    }
    return scores;
}

PairDecision DecidePair(const CopyScores& dx, const CopyScores& rx, double minMargin)
{
    // 35 hypotheses of one code in both copies, and the phasing pair.
    std::array<double, CODE_COUNT + 1> total{};
    for (std::size_t k = 0; k < CODE_COUNT; ++k)
        total[k] = dx.score[k] + rx.score[k];
    total[CODE_COUNT] = dx.score[PHASING_1_INDEX] + rx.score[ALPHA_INDEX];
    const std::size_t best =
        static_cast<std::size_t>(std::max_element(total.begin(), total.end()) - total.begin());
    // The winner's lead over all the others together, and over the copies
    // carrying two different codes: each copy's own likeliest code, which
    // a crash, another station or a wrong phase makes far likelier than
    // one code in both.
    double others = 0;
    for (std::size_t k = 0; k < total.size(); ++k)
        if (k != best)
            others += std::exp(total[k] - total[best]);
    const double apart = *std::max_element(dx.score.begin(), dx.score.end()) +
                         *std::max_element(rx.score.begin(), rx.score.end()) + COPIES_APART_LOG_PRIOR;
    others += std::exp(apart - total[best]);
    PairDecision d;
    d.margin = others > 0 ? -std::log(others) : 1e9;
    if (d.margin < minMargin) {
        d.kind = PairDecision::Kind::Lost;
        return d;
    }
    if (best == CODE_COUNT) {
        d.kind = PairDecision::Kind::Phasing;
        d.code = line::PHASING_1;
        return d;
    }
    d.kind = PairDecision::Kind::Character;
    d.code = VALID_CODES[best];
    d.corrected = dx.hard != d.code || rx.hard != d.code;
    return d;
}

} // namespace navtex
