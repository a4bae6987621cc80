// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a typed text, through the UTF-8 decoding,
// the check and, when accepted, the whole generation; and as the code points
// the window hands over, which need not be characters at all.
#include "FonctionsC.h"
#include "TextCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// What the operator reads must decode, and show nothing invisible as it is.
void MustBeSafeToShow(const std::string& message)
{
    const auto shown = navtex::DecodeUtf8(message);
    if (!shown)
        std::abort();
    for (char32_t c : *shown)
        if (c != U'\n' && navtex::ShownByCodeOnly(c))
            std::abort();
}

void CheckAnyCodePoints(const std::uint8_t* data, std::size_t size)
{
    std::u32string text(size / 4, U'\0');
    if (!text.empty())
        std::memcpy(text.data(), data, text.size() * 4);
    const navtex::TextCheck check = navtex::CheckText(text);
    if (!check.Accepted())
        MustBeSafeToShow(check.FrenchReason());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MustBeSafeToShow(navtex::Printable(bytes));
    CheckAnyCodePoints(data, size);
    const auto text = navtex::DecodeUtf8(bytes);
    if (!text)
        return 0;
    const navtex::TextCheck check = navtex::CheckText(*text);
    if (!check.Accepted()) {
        const std::string reason = check.FrenchReason();
        if (reason.empty())
            std::abort();
        MustBeSafeToShow(reason);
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
