// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers as a French operator reads them.
#pragma once

#include <string>

namespace navtex {

// "11 025", "-6,5", at most two decimals. A narrow no-break space between
// thousands, so that a figure never splits across lines. From 10^15 on, a
// power of ten: "1e308", "-2,5e20".
std::string FrenchNumber(double value);

} // namespace navtex
