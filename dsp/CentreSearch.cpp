// SPDX-License-Identifier: GPL-3.0-or-later
#include "CentreSearch.h"

#include "Baseband.h"

#include <cmath>
#include <cstddef>

namespace navtex {

namespace {

using cfloat = std::complex<float>;
using namespace baseband;

constexpr int GRID = 65;
constexpr double GRID_STEP = 10;
constexpr double GRID_LOW = -320;
constexpr double SPECTRUM_DECAY = 0.985;
constexpr long FIT_EVERY = 16; // stretches

// The power a 16-sample stretch of a tone shows at a frequency `offset` Hz
// away from it, relative to its own.
double Lobe(double offset)
{
    const double x = std::numbers::pi * offset / RATE;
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

    Tables()
    {
        for (int k = 0; k < GRID; ++k)
            for (int n = 0; n < 16; ++n)
                grid[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)] =
                    std::polar(1.0f, static_cast<float>(-TWO_PI * (GRID_LOW + GRID_STEP * k) * n / RATE));
        for (int f = -700; f <= 700; ++f)
            lobe[static_cast<std::size_t>(f + 700)] = Lobe(f);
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

} // namespace

std::optional<double> CentreSearch::Take(long n, std::complex<float> raw)
{
    const auto pos = static_cast<std::size_t>(n % 16);
    m_segment[pos] = raw;
    if (pos != 15)
        return std::nullopt;
    for (int k = 0; k < GRID; ++k) {
        cfloat sum = 0;
        const auto& w = T().grid[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i < 16; ++i)
            sum += m_segment[i] * w[i];
        auto& s = m_spectrum[static_cast<std::size_t>(k)];
        s = s * SPECTRUM_DECAY + std::norm(sum);
    }
    if (++m_segments % FIT_EVERY != 0)
        return std::nullopt;
    return Fit();
}

// The offset under which the two lobes and the floor explain the averaged
// spectrum best, by least squares.
std::optional<double> CentreSearch::Fit() const
{
    double bestValue = -1;
    int bestOffset = 0;
    double s1 = 0;
    for (double v : m_spectrum)
        s1 += v;
    for (int offset = -SEARCH_HZ; offset <= SEARCH_HZ; ++offset) {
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
        return bestOffset;
    return std::nullopt;
}

} // namespace navtex
