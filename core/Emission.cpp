// SPDX-License-Identifier: GPL-3.0-or-later
#include "Emission.h"

#include "Printout.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace navtex {

namespace {

// The emission character after which both copies of message code j are out:
// its RX copy sits five slots after its DX copy at 2j.
long DoneAfterCode(int phasing, std::size_t j)
{
    return phasing + 2 * static_cast<long>(j) + 6;
}

std::vector<std::uint8_t> LineCharacters(const std::uint8_t* stream, std::size_t length, int phasing)
{
    std::vector<std::uint8_t> characters;
    characters.reserve(static_cast<std::size_t>(phasing) + length + 1);
    for (int i = 0; i < phasing; ++i)
        characters.push_back(i % 2 == 0 ? DX_PHASING : RX_PHASING);
    characters.insert(characters.end(), stream, stream + length);
    characters.push_back(CLOSING_CODE);
    return characters;
}

// What a receiver prints of the framed message, between the header's line
// and the trailer: the receiver's own table, not the encoder's, decides.
std::string PrintedBody(const std::vector<Code>& message)
{
    Printout printout;
    for (Code code : message)
        printout.Decided(code, false);
    std::string printed = printout.Printed();
    const std::size_t headerEnd = printed.find('\n');
    printed.erase(0, headerEnd == std::string::npos ? printed.size() : headerEnd + 1);
    static constexpr std::string_view TRAILER = "\n\nNNNN\n";
    if (printed.size() >= TRAILER.size() && printed.compare(printed.size() - TRAILER.size(), TRAILER.size(), TRAILER) == 0)
        printed.resize(printed.size() - TRAILER.size());
    return printed;
}

} // namespace

int PhasingCharacters(double seconds)
{
    const double bits = std::ceil(seconds * NAVTEX_BAUD - 1e-9);
    const int characters = static_cast<int>(std::ceil(bits / BITS_PER_CHARACTER - 1e-9));
    // Whole pairs, DX first, so that the stream's first DX follows an RX.
    return std::max(PHASING_CHARACTERS, characters + characters % 2);
}

double PhasingSeconds(int characters)
{
    return static_cast<double>(characters * BITS_PER_CHARACTER) / NAVTEX_BAUD;
}

std::vector<std::uint8_t> EmissionCharacters(const ModeBStream& modeB)
{
    return LineCharacters(modeB.data(), EndMarkPosition(modeB), PHASING_CHARACTERS);
}

std::vector<std::uint8_t> EmissionBits(const std::vector<std::uint8_t>& characters)
{
    std::vector<std::uint8_t> bits;
    bits.reserve(characters.size() * BITS_PER_CHARACTER);
    for (std::uint8_t c : characters)
        for (int bit = BITS_PER_CHARACTER - 1; bit >= 0; --bit)
            bits.push_back((c >> bit) & 1);
    return bits;
}

namespace {

// An emission from its framed message, its stream and where each typed
// character ends in the body: however they were encoded.
Emission Assemble(const Identity& id, std::string_view text, int phasing, const std::vector<Code>& message,
                  const std::uint8_t* stream, std::size_t streamLength, const std::vector<std::size_t>& ends,
                  std::size_t bodySize)
{
    phasing = std::max(PHASING_CHARACTERS, phasing + phasing % 2);
    Emission e;
    e.identity = id;
    e.typed = std::string(text);
    e.onAir = PrintedBody(message);
    e.phasing = phasing;
    e.characters = LineCharacters(stream, streamLength, phasing);
    e.bits = EmissionBits(e.characters);
    const std::size_t header = MessageHeader(id).size();
    e.textDone.reserve(ends.size());
    for (std::size_t end : ends)
        e.textDone.push_back(DoneAfterCode(phasing, header + end - 1));
    // The trailer is CR LF LF N N N N CR LF LF.
    e.trailerDone = DoneAfterCode(phasing, header + bodySize + 6);
    return e;
}

} // namespace

Emission MakeEmission(const Identity& id, std::string_view text, int phasing)
{
    const EncodedText encoded = EncodeText(text);
    const std::vector<Code> message = FrameMessage(id, encoded.body);
    const std::vector<std::uint8_t> stream = InterleaveModeB(message);
    return Assemble(id, text, phasing, message, stream.data(), stream.size(), encoded.ends, encoded.body.size());
}

Emission MakeEmission(const WorkingBuffers& generated, const Identity& id, std::string_view text, int phasing)
{
    const std::size_t framed = EndMarkPosition(generated.MessageBuffer);
    const std::vector<Code> message(generated.MessageBuffer.begin(),
                                    generated.MessageBuffer.begin() + static_cast<std::ptrdiff_t>(framed));
    const std::size_t bodySize = framed - MessageHeader(id).size() - TrailerCodes.size();
    return Assemble(id, text, phasing, message, generated.ModeBBuffer.data(), EndMarkPosition(generated.ModeBBuffer),
                    generated.TextEnds, bodySize);
}

Emission MakeEmission(const ModeBStream& modeB)
{
    Emission e;
    e.characters = EmissionCharacters(modeB);
    e.bits = EmissionBits(e.characters);
    return e;
}

long Emission::TextCharactersSent(long sent) const
{
    return static_cast<long>(std::upper_bound(textDone.begin(), textDone.end(), sent) - textDone.begin());
}

std::string Emission::TextSent(long sent) const
{
    if (!HasText())
        return {};
    const long text = static_cast<long>(textDone.size());
    const long done = TextCharactersSent(sent);
    if (done < text)
        return std::to_string(done) + (done > 1 ? " caractères" : " caractère") + " du texte sur " +
               std::to_string(text);
    if (sent < trailerDone)
        return "texte émis en entier, fin de message (NNNN) non émise";
    return "message émis en entier, fin de message (NNNN) comprise";
}

ShipsPrint HowShipsPrint(std::string_view text)
{
    ShipsPrint print;
    print.printed = MakeEmission(Identity{'A', 'A', 1}, text).onAir;
    if (print.printed.size() != text.size())
        return print;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char typed = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        const char printed = print.printed[i];
        if (typed != printed &&
            std::none_of(print.otherwise.begin(), print.otherwise.end(), [&](const auto& p) { return p.first == text[i]; }))
            print.otherwise.emplace_back(text[i], printed);
    }
    return print;
}

std::string ShipsPrint::FrenchNote() const
{
    std::string note;
    for (const auto& [typed, shown] : otherwise)
        note += (note.empty() ? "" : ", ") + std::string("« ") + typed + " » " +
                (shown == ' ' ? std::string("comme une espace") : std::string("comme « ") + shown + " »");
    return note.empty() ? note : "les récepteurs impriment " + note;
}

} // namespace navtex
