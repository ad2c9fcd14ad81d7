/*
 * Checks how a script of blank-separated words becomes a list of keys and waits, and that a bad
 * word fails the whole parse with a message in the error string.
 */
#include "app/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klar {
namespace {

TEST(KeyScript, WordsBecomeBiosKeysWithTheirPhysicalKeys) {
  std::string error;
  const auto keys = ParseKeyScript("Enter z Q ^Q @W F1 F10 Down wait:25 ,", error);
  ASSERT_TRUE(keys) << error;
  // A caret word gives the letter's code minus 64: ^Q is 81 - 64 = 17, on the same physical key as
  // Q.
  const std::vector<ScriptedKey> expected = {
      {0x1C, 13, 0, 0},   {0x2C, 'z', 0, 0},  {0x10, 'Q', 0, 0},  {0x10, 17, 0, 0},
      {0x11, 0, 0x11, 0}, {0x3B, 0, 0x3B, 0}, {0x44, 0, 0x44, 0}, {0x50, 0, 0x50, 0},
      {0, 0, 0, 25},      {0x33, ',', 0, 0},
  };
  EXPECT_EQ(*keys, expected);
}

TEST(KeyScript, UnknownWordsAreNamed) {
  for (const char* script : {"Enter F11", "wait:", "wait:x", "^1", "Enterr", "é"}) {
    std::string error;
    EXPECT_FALSE(ParseKeyScript(script, error)) << script;
    EXPECT_NE(error.find("unknown key"), std::string::npos) << script;
  }
  std::string error;
  // Blanks alone are a valid script, so an empty list is not a failure.
  const auto empty = ParseKeyScript("   ", error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace klar
