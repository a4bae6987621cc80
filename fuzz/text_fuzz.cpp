// libFuzzer target: any bytes as a typed text, through the UTF-8 decoding,
// the check and, when accepted, the whole generation.
#include "FonctionsC.h"
#include "TextCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto text = navtex::DecodeUtf8(bytes);
    if (!text)
        return 0;
    const navtex::TextCheck check = navtex::CheckText(*text);
    if (!check.Accepted()) {
        if (check.FrenchReason().empty())
            std::abort();
        return 0;
    }
    navtex::WorkingBuffers buffers;
    const navtex::Generation g = navtex::Generate(buffers, check.ascii);
    // Every slot of the stream must be a code or the closing mark.
    const std::size_t end = navtex::EndMarkPosition(buffers.ModeBBuffer);
    for (std::size_t i = 0; i < end; ++i)
        if (!navtex::HasFourOnes(buffers.ModeBBuffer[i]))
            std::abort();
    if (g.modeB.empty())
        std::abort();
    return 0;
}
