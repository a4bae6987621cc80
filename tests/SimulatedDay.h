// SPDX-License-Identifier: GPL-3.0-or-later
// The first of the simulated days the broadcaster's tests run through.
#pragma once

#include <cstdint>

// 2026-12-16 00:00 UTC.
inline constexpr std::int64_t DAY0 = 1797379200;
