// SPDX-License-Identifier: GPL-3.0-or-later
#include "FonctionsC.h"

#include "TextCheck.h"

#include <algorithm>
#include <stdexcept>

namespace navtex {

namespace {

enum class Shift { Letters, Figures };

// Header codes shown before the body in the mode B display: the stretch
// starts with the DX copy of the first body code.
constexpr int DISPLAY_FIRST = 2 * static_cast<int>(HeaderCodes.size());

// HexEntry, appended in place: the displays are built a byte at a time and
// formatting each through printf took most of a generation's time.
void AppendHexEntry(std::string& out, std::uint8_t byte)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    // A byte from 0x80 up shows as a sign-extended 32-bit value.
    if (byte & 0x80)
        out += "FFFFFF";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0x0F];
    out += ' ';
}

} // namespace

std::string HexEntry(std::uint8_t byte)
{
    std::string entry;
    AppendHexEntry(entry, byte);
    return entry;
}

std::string HexEntries(std::string_view bytes)
{
    std::string entries;
    entries.reserve(bytes.size() * 3);
    for (char c : bytes)
        AppendHexEntry(entries, static_cast<std::uint8_t>(c));
    return entries;
}

EncodedText EncodeText(std::string_view text)
{
    EncodedText encoded;
    auto& out = encoded.body;
    out.reserve(2 * text.size() + 1);
    encoded.ends.reserve(text.size());
    Shift shift = Shift::Letters; // the header ends with LTRS
    auto shiftTo = [&](Shift wanted, Code code) {
        if (shift != wanted) {
            out.push_back(code);
            shift = wanted;
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            // The same in both cases: no shift.
            out.push_back(CR_CODE);
            out.push_back(LF_CODE);
        } else if (!HasNavtexCode(c)) {
            throw std::invalid_argument("Le caractère en position " + std::to_string(i + 1) +
                                        " n'a pas de code NAVTEX.");
        } else if (c == ' ') {
            out.push_back(SPACE_CODE); // the same in both cases: no shift
        } else if (c >= 0x21 && c <= 0x3F) {
            shiftTo(Shift::Figures, FIGS);
            out.push_back(FiguresTable[c - 0x20]);
        } else if (c >= 'A' && c <= 'Z') {
            shiftTo(Shift::Letters, LTRS);
            out.push_back(LettersTable[c - 'A']);
        } else { // small letter: the code of its capital
            shiftTo(Shift::Letters, LTRS);
            out.push_back(LettersTable[c - 'a']);
        }
        encoded.ends.push_back(out.size());
    }
    // Receivers must be in letter case for the NNNN of the trailer.
    if (shift == Shift::Figures)
        out.push_back(LTRS);
    return encoded;
}

std::vector<Code> FrameMessage(const Identity& id, const std::vector<Code>& body)
{
    if (!id.Valid())
        throw std::invalid_argument("Identité de message invalide : il faut deux lettres et deux chiffres.");
    const auto header = MessageHeader(id);
    std::vector<Code> message;
    message.reserve(header.size() + body.size() + TrailerCodes.size());
    message.insert(message.end(), header.begin(), header.end());
    message.insert(message.end(), body.begin(), body.end());
    message.insert(message.end(), TrailerCodes.begin(), TrailerCodes.end());
    return message;
}

std::vector<std::uint8_t> InterleaveModeB(const std::vector<Code>& message)
{
    const std::size_t n = message.size();
    std::vector<std::uint8_t> stream(2 * n + 6);
    for (std::size_t j = 0; j < n; ++j) {
        stream[2 * j] = message[j];     // DX
        stream[2 * j + 5] = message[j]; // RX, four characters later
    }
    // Slots that no copy fills: the two RX slots before the first RX copy
    // continue the phasing, and the DX tail slots form the end-of-emission
    // signal.
    for (std::size_t gap : {std::size_t{1}, std::size_t{3}, 2 * n, 2 * n + 2, 2 * n + 4, 2 * n + 5})
        stream[gap] = RX_PHASING;
    return stream;
}

std::string EncodeMessage(WorkingBuffers& buffers, std::string_view text)
{
    if (text.size() > MAX_TEXT_LENGTH)
        throw std::invalid_argument("Le message compte " + std::to_string(text.size()) +
                                    " caractères, pour " + std::to_string(MAX_TEXT_LENGTH) +
                                    " au maximum.");
    // Checked before writing, so that a refused text leaves the buffers as
    // they were; a line break has no place in the one-line message either.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!HasNavtexCode(static_cast<unsigned char>(text[i])))
            throw std::invalid_argument("Le caractère en position " + std::to_string(i + 1) +
                                        " n'a pas de code NAVTEX.");
    EncodedText encoded = EncodeText(text);
    const std::vector<Code>& body = encoded.body;
    buffers.TextEnds = std::move(encoded.ends);
    auto& out = buffers.CodeBuffer;
    std::copy(body.begin(), body.end(), out.begin());
    std::copy(TrailerCodes.begin(), TrailerCodes.end(), out.begin() + static_cast<std::ptrdiff_t>(body.size()));
    out[body.size() + TrailerCodes.size()] = END_MARK;
    return HexEntries({reinterpret_cast<const char*>(body.data()), body.size()});
}

void AssembleMessage(WorkingBuffers& buffers, const Identity& id)
{
    if (!id.Valid())
        throw std::invalid_argument("Identité de message invalide : il faut deux lettres et deux chiffres.");
    auto& message = buffers.MessageBuffer;
    std::size_t p = 0;
    for (Code code : MessageHeader(id))
        message[p++] = code;
    const std::size_t length = EndMarkPosition(buffers.CodeBuffer);
    if (length == buffers.CodeBuffer.size() || p + length >= message.size())
        throw std::logic_error("CodeBuffer ne contient pas de message encodé valide.");
    for (std::size_t k = 0; k < length; ++k)
        message[p++] = buffers.CodeBuffer[k];
    message[p] = END_MARK;
}

std::string BuildModeB(WorkingBuffers& buffers)
{
    const std::size_t n = EndMarkPosition(buffers.MessageBuffer);
    auto& stream = buffers.ModeBBuffer;
    if (n == buffers.MessageBuffer.size() || 2 * n + 6 >= stream.size())
        throw std::logic_error("MessageBuffer ne contient pas de message assemblé valide.");
    // Every slot up to 2n + 5 is written at each generation, the gaps
    // included, so that no older byte goes on the air.
    const std::vector<std::uint8_t> interleaved =
        InterleaveModeB({buffers.MessageBuffer.begin(), buffers.MessageBuffer.begin() + static_cast<std::ptrdiff_t>(n)});
    std::copy(interleaved.begin(), interleaved.end(), stream.begin());
    const int k = static_cast<int>(2 * n + 5);
    stream[static_cast<std::size_t>(k) + 1] = END_MARK;

    // From the DX copy of the first body code to the RX copy of the first
    // trailer code.
    std::string display;
    display.reserve(3 * static_cast<std::size_t>(k));
    for (int l = DISPLAY_FIRST; l <= k - 20; ++l)
        AppendHexEntry(display, stream[static_cast<std::size_t>(l)]);
    return display;
}

Generation Generate(WorkingBuffers& buffers, std::string_view text, const Identity& id)
{
    Generation g;
    g.ascii = HexEntries(text);
    g.navtex = EncodeMessage(buffers, text);
    AssembleMessage(buffers, id);
    g.modeB = BuildModeB(buffers);
    return g;
}

std::string LongestEmissionText()
{
    std::string text;
    while (text.size() < MAX_TEXT_LENGTH)
        text += "1A";
    return text;
}

} // namespace navtex
