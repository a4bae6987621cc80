// SPDX-License-Identifier: GPL-3.0-or-later
// navtex-bench's figures of the receiver on audio.
#pragma once

#include <string>

namespace navtex::bench {

// Prints decode_x_realtime; exact_at_ebn0_db, and the same threshold with
// the centre 50 Hz off and with the sample clock 0.1 % off; with `full`,
// each of them with its table of exact files from 4 to 12 dB, and the
// levels at which half and nine tenths of the messages come out exact.
// With `impaired`, the table of impaired lines.
void PrintReceiverFigures(bool full, bool impaired);
// The table of impaired lines alone, or those rows whose name holds `only`.
void PrintImpairedLines(const std::string& only = {});

} // namespace navtex::bench
