#include "FrenchNumber.h"

#include <cmath>
#include <cstdio>

namespace navtex {

std::string FrenchNumber(double value)
{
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
