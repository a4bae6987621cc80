// libFuzzer target: any bytes as the bits of a line ('0'/'1', the rest
// ignored, as navtex-receive reads them), and also as raw bits.
#include "Receiver.h"

#include <cstddef>
#include <cstdint>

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
    (void)asText.Printed();
    (void)asBits.Printed();
    return 0;
}
