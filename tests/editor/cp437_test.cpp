#include "editor/cp437.h"

#include <gtest/gtest.h>

namespace klar {
namespace {

TEST(Cp437, LiteralsConvertWhileCompiling) {
  static_assert("╔═╗"_cp437 == "\xC9\xCD\xBB");
  static_assert("║│█▀½·"_cp437 == "\xBA\xB3\xDB\xDF\xAB\xFA");
  static_assert("plain"_cp437 == "plain");
  EXPECT_EQ("╒╕╘╛"_cp437, "\xD5\xB8\xD4\xBE");
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(ToCp437(FromCp437(all)), all);
}

TEST(Cp437, RunTimeTextWithoutAGlyphBecomesAQuestionMark) {
  EXPECT_EQ(ToCp437("a€b"), "a?b");      // the euro sign is not in code page 437
  EXPECT_EQ(ToCp437("\xE2\x95"), "??");  // cut short: each byte stands for itself
  EXPECT_EQ(ToCp437("Ä"), "\x8E");
}

}  // namespace
}  // namespace klar
