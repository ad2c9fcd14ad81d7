/*
 * Checks the conversions between UTF-8 and code page 437: literals while compiling, strings at run
 * time, single typed characters, and the decoding of damaged UTF-8.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace klar {
namespace {

TEST(Cp437, LiteralsConvertWhileCompiling) {
  // A wrong byte here, or a conversion that is no longer constexpr, stops the build.
  static_assert("╔═╗"_cp437 == "\xC9\xCD\xBB");
  static_assert("║│█▀½·"_cp437 == "\xBA\xB3\xDB\xDF\xAB\xFA");
  static_assert("plain"_cp437 == "plain");
  EXPECT_EQ("╒╕╘╛"_cp437, "\xD5\xB8\xD4\xBE");
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // No two bytes may share a character, or one would come back as the other.
  EXPECT_EQ(ToCp437(FromCp437(all)), all);
}

TEST(Cp437, RunTimeTextWithoutAGlyphBecomesAQuestionMark) {
  EXPECT_EQ(ToCp437("a€b"), "a?b");      // the euro sign is not in code page 437
  EXPECT_EQ(ToCp437("\xE2\x95"), "??");  // cut short: each byte stands for itself
  EXPECT_EQ(ToCp437("Ä"), "\x8E");
}

TEST(Cp437, TypedCharacters) {
  struct Case {
    char32_t in;
    int want;  // -1: none
  };
  // Two characters may lead to one byte: U+00DF and U+03B2 both give 0xE1. The control code 0x07
  // gives none, though the glyph U+263A gives 0x01.
  const Case cases[] = {
      {'A', 0x41},    {'~', 0x7E},    {0x00C7, 0x80}, {0x00E9, 0x82}, {0x00FC, 0x81},
      {0x00E4, 0x84}, {0x00D6, 0x99}, {0x00DF, 0xE1}, {0x03B2, 0xE1}, {0x00A7, 0x15},
      {0x00B6, 0x14}, {0x2588, 0xDB}, {0x2502, 0xB3}, {0x00A0, 0xFF}, {0x00B0, 0xF8},
      {0x263A, 0x01}, {0x2302, 0x7F}, {0x20AC, -1},   {0x07, -1},     {0x1F600, -1},
  };
  for (const Case& c : cases) {
    const std::optional<uint8_t> got = Cp437FromTypedCharacter(c.in);
    EXPECT_EQ(got ? int{*got} : -1, c.want) << "U+" << std::hex << static_cast<uint32_t>(c.in);
  }
}

TEST(Cp437, DecodeUtf8WellFormedAndDamaged) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
            (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
  EXPECT_EQ(DecodeUtf8("\xC3"), std::u32string{0xFFFD});
  // The literal is split because a hex escape takes in all hex digits after it, and a is one.
  EXPECT_EQ(DecodeUtf8("\x80"
                       "a"),
            (std::u32string{0xFFFD, U'a'}));
  EXPECT_EQ(DecodeUtf8("\xE2\x82"
                       "b"),
            (std::u32string{0xFFFD, 0xFFFD, U'b'}));
  EXPECT_EQ(DecodeUtf8(""), std::u32string{});
}

}  // namespace
}  // namespace klar
