// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrenchNumber.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace navtex {

namespace {

// Above this, digits say nothing to a reader: a power of ten does.
constexpr double LARGEST_IN_FULL = 1e15;

} // namespace

std::string FrenchNumber(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-infini" : "infini";
    if (std::abs(value) >= LARGEST_IN_FULL) {
        // "1,5e20": three significant digits, the decimal comma.
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", value);
        std::string s(text);
        const std::size_t e = s.find('e');
        std::string mantissa = s.substr(0, e);
        const int exponent = std::atoi(s.c_str() + e + 1);
        for (char& c : mantissa)
            if (c == '.')
                c = ',';
        return mantissa + "e" + std::to_string(exponent);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", std::abs(value));
    std::string digits(text);
    const std::size_t point = digits.find('.');
    std::string fraction = digits.substr(point + 1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string whole = digits.substr(0, point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += "\u202F";
        grouped += whole[i];
    }
    const bool negative = value < 0 && (grouped != "0" || !fraction.empty());
    return (negative ? "-" : "") + grouped + (fraction.empty() ? "" : "," + fraction);
}

} // namespace navtex
