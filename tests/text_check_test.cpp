// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrenchNumber.h"
#include "TextCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace navtex;

namespace {

TEST(CheckText, AcceptsEveryCodedCharacter)
{
    std::u32string all;
    for (char32_t c = 0x20; c <= 0x3F; ++c)
        all += c;
    all += U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // 116 characters: check them in two texts within the limit.
    for (auto part : {all.substr(0, 58), all.substr(58)}) {
        const TextCheck check = CheckText(part);
        EXPECT_TRUE(check.Accepted());
        EXPECT_EQ(check.ascii.size(), part.size());
    }
}

TEST(CheckText, RefusesEveryUncodedCharacterAtItsPosition)
{
    std::u32string uncoded;
    for (char32_t c = 0; c < 0x20; ++c)
        uncoded += c;
    uncoded += U"@[\\]^_`{|}~\x7F";
    for (char32_t c = 0x80; c <= 0xFF; ++c)
        uncoded += c;
    uncoded += U"€œ\U0001F600";
    for (std::size_t i = 0; i < uncoded.size(); ++i) {
        const std::u32string text = U"AB" + std::u32string(1, uncoded[i]) + U"C";
        const TextCheck check = CheckText(text);
        ASSERT_FALSE(check.Accepted()) << unsigned(uncoded[i]);
        ASSERT_EQ(check.refused.size(), 1u);
        EXPECT_EQ(check.refused[0].position, 3u);
        EXPECT_TRUE(check.ascii.empty());
    }
}

TEST(CheckText, ReasonNamesPositionsAndReplacements)
{
    const TextCheck check = CheckText(U"Côte@\tÉ");
    const std::string reason = check.FrenchReason();
    EXPECT_NE(reason.find("Position 2 : « ô » est une lettre accentuée, tapez O à la place."), std::string::npos) << reason;
    EXPECT_NE(reason.find("Position 5 : « @ » n'existe pas en NAVTEX"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Position 6 : tabulation, tapez une espace à la place."), std::string::npos) << reason;
    EXPECT_NE(reason.find("Position 7 : « É » est une lettre accentuée, tapez E"), std::string::npos) << reason;
    EXPECT_EQ(reason.substr(reason.rfind('\n') + 1),
              "Seules les lettres non accentuées, les chiffres, l'espace et la ponctuation peuvent être transmis.");
}

std::string LineFor(std::u32string_view text, std::size_t position)
{
    const std::string reason = CheckText(text).FrenchReason();
    const std::string start = "Position " + std::to_string(position) + " : ";
    const std::size_t at = reason.find(start);
    if (at == std::string::npos)
        return reason;
    return reason.substr(at + start.size(), reason.find('\n', at) - at - start.size());
}

TEST(CheckText, SaysWhatToTypeInsteadOfEachCharacter)
{
    struct Case {
        std::u32string text;
        std::size_t position;
        std::string said;
    };
    for (const Case& c : {
             // Ligatures and letters of their own are no accented letters.
             Case{U"NŒUDS", 2, "« Œ » n'existe pas en NAVTEX, tapez OE à la place."},
             Case{U"cœur", 2, "« œ » n'existe pas en NAVTEX, tapez OE à la place."},
             Case{U"Æ", 1, "« Æ » n'existe pas en NAVTEX, tapez AE à la place."},
             Case{U"Straße", 5, "« ß » n'existe pas en NAVTEX, tapez SS à la place."},
             Case{U"Ÿ", 1, "« Ÿ » est une lettre accentuée, tapez Y à la place."},
             Case{U"Škoda", 1, "« Š » est une lettre accentuée, tapez S à la place."},
             Case{U"Łódź", 4, "« ź » est une lettre accentuée, tapez Z à la place."},
             // Invisible ones by their name, or by their code point alone.
             Case{U"AB\tC", 3, "tabulation, tapez une espace à la place."},
             Case{U"A\nB", 2, "saut de ligne, tapez une espace à la place."},
             Case{U"A\rB", 2, "saut de ligne, tapez une espace à la place."},
             Case{U"A\u2028B", 2, "saut de ligne, tapez une espace à la place."},
             Case{U"12\u00A0NM", 3, "espace insécable (U+00A0), tapez une espace ordinaire à la place."},
             Case{U"CAP\u202F: 270", 4, "espace fine insécable (U+202F), tapez une espace ordinaire à la place."},
             Case{U"A\u2009B", 2, "espace spéciale (U+2009), tapez une espace ordinaire à la place."},
             Case{U"A\aB", 2, "caractère de contrôle (U+0007), à retirer."},
             Case{U"A\u0085B", 2, "saut de ligne, tapez une espace à la place."},
             Case{U"A\u202EB", 2, "caractère invisible de mise en forme (U+202E), à retirer."},
             Case{U"\uFEFFA", 1, "caractère invisible de mise en forme (U+FEFF), à retirer."},
             Case{U"A\u200BB", 2, "caractère invisible de mise en forme (U+200B), à retirer."},
             Case{U"Co\u0302te", 3, "accent séparé de sa lettre (U+0302), à retirer."},
             Case{std::u32string{U'A', char32_t{0xD800}}, 2, "caractère invalide (U+D800), à retirer."},
             Case{std::u32string{char32_t{0x110000}}, 1, "caractère invalide (U+110000), à retirer."},
             Case{U"5 €", 3, "« € » (U+20AC) n'existe pas en NAVTEX, à retirer."},
             // The signs a French editor puts in: the plain one to type.
             Case{U"L’EST", 2, "« ’ » (U+2019) n'existe pas en NAVTEX, tapez ' à la place."},
             Case{U"«EPAVE»", 1, "« « » (U+00AB) n'existe pas en NAVTEX, tapez \" à la place."},
             Case{U"«EPAVE»", 7, "« » » (U+00BB) n'existe pas en NAVTEX, tapez \" à la place."},
             Case{U"5–6", 2, "« – » (U+2013) n'existe pas en NAVTEX, tapez - à la place."},
             Case{U"\u22125 C", 1, "« − » (U+2212) n'existe pas en NAVTEX, tapez - à la place."},
             Case{U"VOIR…", 5, "« … » (U+2026) n'existe pas en NAVTEX, tapez ... à la place."},
             Case{U"45°N", 3, "« ° » (U+00B0) n'existe pas en NAVTEX, tapez une espace ou rien à la place."}}) {
        EXPECT_EQ(LineFor(c.text, c.position), c.said);
    }
}

TEST(CheckText, ReasonNeverShowsAControlOrFormatCharacterAsItIs)
{
    // The C0 and C1 controls, and the format characters a paste may bring:
    // bidirectional marks, embeddings, overrides and isolates, zero-width
    // ones, the byte order mark and the soft hyphen.
    struct Range {
        char32_t first;
        char32_t last;
    };
    std::u32string invisible;
    for (Range r : {Range{0x00, 0x1F}, Range{0x7F, 0x9F}, Range{0xAD, 0xAD}, Range{0x061C, 0x061C},
                    Range{0x200B, 0x200F}, Range{0x202A, 0x202E}, Range{0x2060, 0x2064}, Range{0x2066, 0x2069},
                    Range{0xFEFF, 0xFEFF}, Range{0xE0001, 0xE0001}, Range{0xE0020, 0xE007F}})
        for (char32_t c = r.first; c <= r.last; ++c)
            invisible += c;
    for (char32_t c : invisible) {
        EXPECT_TRUE(ShownByCodeOnly(c)) << unsigned(c);
        const auto reason = DecodeUtf8(CheckText(U"A" + std::u32string(1, c)).FrenchReason());
        ASSERT_TRUE(reason.has_value());
        for (char32_t shown : *reason)
            ASSERT_TRUE(shown == U'\n' || invisible.find(shown) == std::u32string::npos)
                << unsigned(c) << " shown as it is";
    }
    for (char32_t visible : {U'A', U' ', U'@', U'é', U'€', U'Œ'})
        EXPECT_FALSE(ShownByCodeOnly(visible)) << unsigned(visible);
}

TEST(CheckText, LengthLimitIsAHundredCharacters)
{
    EXPECT_TRUE(CheckText(std::u32string(100, U'A')).Accepted());
    const TextCheck over = CheckText(std::u32string(250, U'A'));
    EXPECT_FALSE(over.Accepted());
    EXPECT_EQ(over.length, 250u);
    EXPECT_NE(over.FrenchReason().find("Il compte 250 caractères, pour 100 au maximum."), std::string::npos);
}

// A broadcast's text: several lines, CR LF, LF or CR each one break, and a
// refused character named by its line and its place in it.
TEST(CheckText, ABroadcastTextHasLines)
{
    const TextRules lines{true, 5000};
    const TextCheck ok = CheckText(U"GALE 8\r\nSEA ROUGH\nVIS 2NM\r", lines);
    ASSERT_TRUE(ok.Accepted()) << ok.FrenchReason();
    EXPECT_EQ(ok.ascii, "GALE 8\nSEA ROUGH\nVIS 2NM\n");
    EXPECT_EQ(ok.length, 25u);
    const TextCheck bad = CheckText(U"GALE 8\nMER FORTE À TRÈS FORTE", lines);
    EXPECT_FALSE(bad.Accepted());
    EXPECT_NE(bad.FrenchReason().find("Ligne 2, position 11 : « À » est une lettre accentuée, tapez A à la place."),
              std::string::npos)
        << bad.FrenchReason();
    EXPECT_TRUE(CheckText(std::u32string(2000, U'A'), lines).Accepted()) << "no limit of 100 characters";
    EXPECT_FALSE(CheckText(U"A\nB").Accepted()) << "the window's one line keeps its rule";
}

// NNNN ends a message on board and ZCZC starts one: in any case of
// letters, since ships print capitals, wherever they stand.
TEST(CheckText, RefusesTheGroupsThatFrameAMessageOnBoard)
{
    const TextRules lines{true, 5000};
    const struct {
        const char32_t* text;
        bool lineBreaks;
        const char* said; // empty when accepted
    } cases[] = {
        {U"FIRST PART\nNNNN\nZCZC BA99\nFAKE", true, "La ligne 2 « NNNN » contient NNNN : les navires y termineraient"},
        {U"GALE\nzczc ba99", true, "La ligne 2 « zczc ba99 » contient ZCZC"},
        {U"GALE nnnn", false, "Le texte contient NNNN"},
        {U"NNN N ZCZ", false, ""},
        {U"ANNNNB", false, "contient NNNN"},
        {U"NNN\nN", true, ""}, // ships print CR LF between them
    };
    for (const auto& c : cases) {
        const TextCheck check = CheckText(c.text, c.lineBreaks ? lines : TextRules{});
        const std::string said = c.said;
        EXPECT_EQ(check.Accepted(), said.empty()) << said;
        if (!said.empty()) {
            EXPECT_NE(check.FrenchReason().find(said), std::string::npos) << check.FrenchReason();
            EXPECT_TRUE(check.ascii.empty());
        }
    }
}

// A relayed message loses its first line ZCZC and its last line NNNN, the
// empty lines around them too; what is left is its text.
TEST(WithoutRelayFrame, TakesTheHeaderAndTheEndOff)
{
    const struct {
        const char32_t* text;
        std::optional<std::u32string> bare;
    } cases[] = {
        {U"ZCZC OA12\nGALE WARNING\nSEA AREA ONE\nNNNN", U"GALE WARNING\nSEA AREA ONE"},
        {U"\r\n  zczc oa12 \r\nGALE\r\n\r\nNNNN \r\n", U"GALE"},
        {U"GALE WARNING\nNNNN", U"GALE WARNING"},
        {U"ZCZC OA12\nGALE", U"GALE"},
        {U"GALE\nNNNN\nMORE", std::nullopt}, // an NNNN inside is no frame
        {U"GALE", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutRelayFrame(c.text), c.bare) << EncodeUtf8(c.text[0]);
    EXPECT_TRUE(Blank(U"  \n \r\n"));
    EXPECT_TRUE(Blank(U""));
    EXPECT_FALSE(Blank(U" . "));
}

TEST(CheckText, LongListOfRefusalsIsSummarised)
{
    const std::string reason = CheckText(std::u32string(60, U'@')).FrenchReason();
    EXPECT_NE(reason.find("Position 20 :"), std::string::npos);
    EXPECT_EQ(reason.find("Position 21 :"), std::string::npos);
    EXPECT_NE(reason.find("… et 40 autres caractères sans code NAVTEX."), std::string::npos);
    const std::string oneMore = CheckText(std::u32string(21, U'@')).FrenchReason();
    EXPECT_NE(oneMore.find("… et 1 autre caractère sans code NAVTEX."), std::string::npos) << oneMore;
}

TEST(UnaccentedReplacement, CoversLatinOneAndEuropeanLetters)
{
    struct Case {
        char32_t c;
        std::string_view plain;
    };
    for (auto [c, plain] : {Case{U'é', "E"}, Case{U'À', "A"}, Case{U'ç', "C"}, Case{U'Ñ', "N"}, Case{U'æ', "AE"},
                            Case{U'ß', "SS"}, Case{U'ÿ', "Y"}, Case{U'Ø', "O"}, Case{U'×', ""}, Case{U'÷', ""},
                            Case{U'A', ""}, Case{U'€', ""}, Case{U'Œ', "OE"}, Case{U'œ', "OE"},
                            Case{U'Ÿ', "Y"}, Case{U'Š', "S"}, Case{U'š', "S"}, Case{U'Ž', "Z"}, Case{U'ž', "Z"},
                            Case{U'Ł', "L"}, Case{U'ő', "O"}, Case{U'ę', "E"}, Case{U'č', "C"}, Case{U'ğ', "G"},
                            Case{U'ı', "I"}, Case{U'İ', "I"}, Case{U'Ĳ', "IJ"}, Case{U'ŉ', "'N"}, Case{U'ſ', "S"},
                            Case{U'Ș', "S"}, Case{U'ț', "T"}, Case{U'ẞ', "SS"}, Case{U'ĸ', ""}, Case{U'Ω', ""}})
        EXPECT_EQ(UnaccentedReplacement(c), plain) << unsigned(c);
}

TEST(Printable, QuotesCommandLineBytesSafely)
{
    struct Case {
        std::string bytes;
        std::string shown;
    };
    for (const Case& c : {Case{"-x", "-x"}, Case{"-\xC3\xA9", "-é"}, Case{"-\xE2\x80\xAEx", "-[U+202E]x"},
                          Case{"\t\x1B", "[U+0009][U+001B]"}, Case{"A\xE9", "A[0xE9]"}, Case{"\xC3(", "[0xC3]("},
                          Case{"\xED\xA0\x80", "[0xED][0xA0][0x80]"}})
        EXPECT_EQ(Printable(c.bytes), c.shown);
}

TEST(DecodeUtf8, DecodesAndRejectsMalformedInput)
{
    EXPECT_EQ(DecodeUtf8("C\xC3\xB4te \xE2\x82\xAC \xF0\x9F\x98\x80"), std::u32string(U"Côte € 😀"));
    struct Bad {
        std::string bytes;
        std::size_t offset;
    };
    for (const Bad& bad : {Bad{"A\xE9", 2}, Bad{"\xC3", 1}, Bad{"AB\xC3(", 4}, Bad{"\xC0\xAF", 1},
                           Bad{"\xED\xA0\x80", 1}, Bad{"\xF4\x90\x80\x80", 1}, Bad{"\xFF", 1}}) {
        Utf8Error error{};
        EXPECT_FALSE(DecodeUtf8(bad.bytes, &error).has_value());
        EXPECT_EQ(error.offset, bad.offset);
    }
}

TEST(EncodeUtf8, RoundTripsThroughDecode)
{
    for (char32_t c : {U'A', U'é', U'€', U'\U0001F600', char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF}})
        EXPECT_EQ(DecodeUtf8(EncodeUtf8(c)), std::u32string(1, c));
}

} // namespace

// Numbers in messages: French grouping and comma, and a power of ten for
// what would otherwise be a line of digits.
TEST(FrenchNumbers, AsAFrenchReaderReadsThem)
{
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{-0.001, "0"}, Case{11025, "11\u202F025"}, Case{-6.5, "-6,5"},
                          Case{0.126, "0,13"}, Case{1234567.25, "1\u202F234\u202F567,25"},
                          Case{999999999999999.0, "999\u202F999\u202F999\u202F999\u202F999"}, Case{1e15, "1e15"},
                          Case{1e308, "1e308"}, Case{-2.5e20, "-2,5e20"}, Case{1.23456e100, "1,23e100"},
                          Case{std::numeric_limits<double>::infinity(), "infini"},
                          Case{-std::numeric_limits<double>::infinity(), "-infini"}})
        EXPECT_EQ(navtex::FrenchNumber(c.value), c.text) << c.value;
}
