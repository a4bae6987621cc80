// navtex-bench's figures of the receiver on audio.
#pragma once

namespace navtex::bench {

// Prints decode_x_realtime, the exact_of_10_at_N_db table from 4 to 12 dB,
// exact_at_ebn0_db, and the same threshold with the centre 50 Hz off and
// with the sample clock 0.1 % off.
void PrintReceiverFigures();

} // namespace navtex::bench
