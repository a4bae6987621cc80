#include "TextCheck.h"

#include <gtest/gtest.h>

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
    EXPECT_NE(reason.find("Position 6 : caractère de contrôle (U+0009)"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Position 7 : « É » est une lettre accentuée, tapez E"), std::string::npos) << reason;
}

TEST(CheckText, LengthLimitIsAHundredCharacters)
{
    EXPECT_TRUE(CheckText(std::u32string(100, U'A')).Accepted());
    const TextCheck over = CheckText(std::u32string(250, U'A'));
    EXPECT_FALSE(over.Accepted());
    EXPECT_EQ(over.length, 250u);
    EXPECT_NE(over.FrenchReason().find("Il compte 250 caractères, pour 100 au maximum."), std::string::npos);
}

TEST(CheckText, LongListOfRefusalsIsSummarised)
{
    const std::string reason = CheckText(std::u32string(60, U'@')).FrenchReason();
    EXPECT_NE(reason.find("Position 20 :"), std::string::npos);
    EXPECT_EQ(reason.find("Position 21 :"), std::string::npos);
    EXPECT_NE(reason.find("… et 40 autres caractères"), std::string::npos);
}

TEST(UnaccentedReplacement, CoversLatinOneLetters)
{
    struct Case {
        char32_t c;
        std::string_view plain;
    };
    for (auto [c, plain] : {Case{U'é', "E"}, Case{U'À', "A"}, Case{U'ç', "C"}, Case{U'Ñ', "N"}, Case{U'æ', "AE"},
                            Case{U'ß', "SS"}, Case{U'ÿ', "Y"}, Case{U'Ø', "O"}, Case{U'×', ""}, Case{U'÷', ""},
                            Case{U'A', ""}, Case{U'€', ""}})
        EXPECT_EQ(UnaccentedReplacement(c), plain) << unsigned(c);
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
