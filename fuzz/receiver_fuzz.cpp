// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as the bits of a line ('0'/'1', the rest
// ignored, as navtex-receive reads them), and also as raw bits. Beyond the
// sanitizers, what a receiver shows must hold together whatever it read.
#include "Receiver.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(const navtex::Receiver& r)
{
    const std::string printed = r.Printed();
    const bool consistent = r.Lost() >= 0 && r.Corrected() >= 0 && r.Lost() + r.Corrected() <= r.Received() &&
                            (printed.empty() || printed.compare(0, 4, "ZCZC") == 0) &&
                            printed.size() <= r.KeptCharacters() && !(r.Finished() && r.SignalLost()) &&
                            (r.Phased() || (printed.empty() && r.Received() == 0));
    if (!consistent)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    navtex::Receiver asText;
    navtex::Receiver asBits;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '0' || data[i] == '1')
            asText.PushBit(data[i] == '1');
        for (int b = 7; b >= 0; --b)
            asBits.PushBit((data[i] >> b) & 1);
    }
    Check(asText);
    Check(asBits);
    // The receiver window copies receivers as they run.
    navtex::Receiver copy = asBits;
    copy.PushBit(true);
    Check(copy);
    return 0;
}
