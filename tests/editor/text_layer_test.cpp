/*
 * Checks the text output and the keyboard input fields on a screen of 90 by 30 cells. Output comes
 * in two kinds: WriteAtCursor wraps but does not scroll, while Write also scrolls at the bottom.
 * The input functions read scripted keys, so a test queues these before the call, and the field
 * they edit starts at the cursor. Enter returns true and stores the result, while Esc returns
 * false and discards what was typed.
 */
#include "editor/text_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.h"

namespace klar {
namespace {

using TextLayer = EditorTest;

TEST_F(TextLayer, WriteAtCursorWrapsToTheNextRowWithoutScrolling) {
  SetCursor(p, 80, 3);
  TextColor(p, 14);
  // Columns 80 to 90 take the eleven letters A to K. The other four go to columns 1 to 4 of row 4,
  // which leaves the cursor at 5.
  WriteAtCursor(p, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(Text(80, 3, 11), "ABCDEFGHIJK");
  EXPECT_EQ(Text(1, 4, 5), "LMNO ");
  EXPECT_EQ(Attr(80, 3), 0x0E);
  EXPECT_EQ(Attr(4, 4), 0x0E);
  EXPECT_EQ(WhereX(p), 5);
  EXPECT_EQ(WhereY(p), 4);

  // On the last row nothing scrolls: what lies below the screen is dropped.
  SetCursor(p, 89, 30);
  WriteAtCursor(p, "xyz");
  EXPECT_EQ(Text(89, 30, 2), "xy");
  EXPECT_EQ(Text(1, 1, 1), " ");
  EXPECT_EQ(Text(80, 3, 1), "A");
}

TEST_F(TextLayer, WriteAtCursorOfNothingWritesNothing) {
  SetCursor(p, 10, 10);
  WriteAtCursor(p, "");
  EXPECT_EQ(WhereX(p), 10);
  EXPECT_EQ(Line(10), std::string(90, ' '));
  WriteLineAtCursor(p, "ab");
  EXPECT_EQ(WhereX(p), 1);
  EXPECT_EQ(WhereY(p), 11);
}

TEST_F(TextLayer, CursorOutputWrapsAndScrollsAtTheEndOfTheScreen) {
  GotoXY(p, 1, 1);
  Write(p, "top");
  GotoXY(p, 88, 30);
  TextBackground(p, 1);
  Write(p, "abcd");  // c fills the last cell, d scrolls onto a fresh last row
  EXPECT_EQ(Text(88, 29, 3), "abc");
  EXPECT_EQ(Text(1, 30, 2), "d ");
  EXPECT_EQ(Attr(2, 30), 0x17);     // the new row is blank in the current colour
  EXPECT_EQ(Text(1, 1, 3), "   ");  // "top" scrolled away
  EXPECT_EQ(WhereX(p), 2);
  EXPECT_EQ(WhereY(p), 30);
}

TEST_F(TextLayer, WriteLineNumbersBellAndClear) {
  TextColor(p, 15);
  TextBackground(p, 4);
  ClearScreen(p);
  // Background 4 in the high half and foreground 15 in the low half give 0x4F; clearing fills the
  // screen to its last cell with it.
  EXPECT_EQ(Attr(90, 30), 0x4F);
  EXPECT_EQ(WhereX(p), 1);
  WriteNumber(p, 7, 3);
  WriteNumber(p, 1234, 2);  // wider than its field: all digits
  WriteLine(p, "!");
  Write(p, "\x07");
  EXPECT_EQ(Text(1, 1, 8), "  71234!");
  EXPECT_EQ(WhereX(p), 1);
  EXPECT_EQ(WhereY(p), 2);
  EXPECT_EQ(platform.BellCount(), 1);
  EXPECT_EQ(Text(1, 2, 1), " ");  // the bell prints nothing
  CursorLeft(p);
  EXPECT_EQ(WhereX(p), 1);
  // A cell takes two bytes, character and attribute, so a row is 90 * 2 = 180 bytes and the offset
  // is 3 * 180 = 540.
  EXPECT_EQ(RowOffset(p, 3), 540);
}

struct LineCase {
  const char* name;
  std::string keys;
  int length;
  bool accepted;
  std::string text;   // the variable afterwards
  std::string field;  // the field's cells afterwards
};

class LineInputCases : public EditorTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineInputCases, EditsAsSpecified) {
  const LineCase& c = GetParam();
  platform.Type(c.keys);
  // The old content tells a field accepted while empty from one left with Esc.
  std::string text = "old";
  SetCursor(p, 10, 5);
  EXPECT_EQ(LineInput(p, text, c.length, 'a', 'z'), c.accepted);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(Text(10, 5, c.length), c.field);
}

// In a full field the cursor stays on the last cell: a sixth letter replaces the fifth, and the
// first backspace clears that cell without moving. The second steps back, so abcde, two backspaces
// and x give abcx.
INSTANTIATE_TEST_SUITE_P(
    TextLayer, LineInputCases,
    ::testing::Values(
        LineCase{"SixthLetterOverwritesTheFifth", "abcdef\r", 5, true, "abcdf", "abcdf"},
        LineCase{"EnterAtOnceGivesEmpty", "\r", 5, true, "", "     "},
        LineCase{"EscKeepsTheVariable", "abc\x1b", 5, false, "old", "abc  "},
        LineCase{"BackspaceOnEmptyDoesNothing", "\b\bab\r", 5, true, "ab", "ab   "},
        LineCase{"BackspaceOnFullFieldDeletesInPlace", "abcde\b\r", 5, true, "abcd", "abcd "},
        LineCase{"SecondBackspaceMovesBack", "abcde\b\bx\r", 5, true, "abcx", "abcx "},
        LineCase{"BackspaceMidField", "abc\bd\r", 5, true, "abd", "abd  "},
        LineCase{"OutOfRangeIgnored", "aB1-b\r", 5, true, "ab", "ab   "},
        LineCase{"OneCellField", "xy\r", 1, true, "y", "y"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(TextLayer, LineInputIgnoresExtendedKeys) {
  platform.Type("a");
  platform.PressExtended(0x4B);  // cursor left: no meaning in a plain line input
  platform.Type("b\r");
  std::string text;
  EXPECT_TRUE(LineInput(p, text, 5, 'a', 'z'));
  EXPECT_EQ(text, "ab");
}

TEST_F(TextLayer, LineInputFirstKeyStartsTyped) {
  platform.Type("bc\r");
  std::string text;
  SetCursor(p, 1, 1);
  // The last argument counts as typed ahead of the queued keys.
  EXPECT_TRUE(LineInputFirstKey(p, text, 5, 'a', 'z', 'a'));
  EXPECT_EQ(text, "abc");
}

TEST_F(TextLayer, LineInputFirstKeyEndsOnAHeldCursorKeyAndLeavesItToTheCaller) {
  platform.Type("b");
  platform.HoldKey(scan::kDown, 5, 1, 0, 0x50);  // pressed after the b
  std::string text;
  // The cursor key ends the input as Enter would, so ab is accepted.
  EXPECT_TRUE(LineInputFirstKey(p, text, 5, 'a', 'z', 'a'));
  EXPECT_EQ(text, "ab");
  ASSERT_TRUE(platform.KeyPressed());
  EXPECT_EQ(platform.ReadKey(), 0x50);  // the caller still sees the cursor key
}

TEST_F(TextLayer, NumberInputEmptyEnterBeepsAndAsksAgain) {
  platform.Type("\r7\r");
  uint8_t value = 100;
  SetCursor(p, 18, 2);
  EXPECT_TRUE(NumberInput(p, value, 255));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(platform.BellCount(), 1);
  // The number is right-aligned in three columns, the width of the maximum 255.
  EXPECT_EQ(Text(18, 2, 3), "  7");
}

TEST_F(TextLayer, NumberInputLimitsToTheMaximum) {
  platform.Type("999\r");
  uint16_t value = 125;
  SetCursor(p, 35, 5);
  EXPECT_TRUE(NumberInput(p, value, 255));
  // A number above the maximum is lowered to it, not refused.
  EXPECT_EQ(value, 255);
  EXPECT_EQ(Text(35, 5, 4), "255 ");
}

TEST_F(TextLayer, NumberInputFieldIsAsWideAsTheMaximum) {
  platform.Type("1234\r");
  uint8_t value = 0;
  SetCursor(p, 1, 1);
  TextColor(p, 15);
  TextBackground(p, 1);
  EXPECT_TRUE(NumberInput(p, value, 63));
  // The digits 1 and 2 fill the field, then 3 and 4 each replace the second one: 12, 13, 14.
  EXPECT_EQ(value, 14);  // two columns: the third digit overwrote the second
  EXPECT_EQ(Text(1, 1, 3), "14 ");
  EXPECT_EQ(Attr(2, 1), 0x1F);
  EXPECT_EQ(Attr(3, 1), 0x07);
}

TEST_F(TextLayer, NumberInputEscKeepsTheValueLoweredToTheMaximum) {
  platform.Type("5\x1b");
  uint8_t value = 200;
  SetCursor(p, 1, 1);
  EXPECT_FALSE(NumberInput(p, value, 63));
  // The typed 5 is dropped, but 200 does not survive either, because the limit applies to the old
  // value as well.
  EXPECT_EQ(value, 63);
  EXPECT_EQ(Text(1, 1, 2), "63");
}

TEST_F(TextLayer, NumberInputFirstKeyRetriesWithTheFirstKey) {
  // 'x' is no digit, so the first attempt's Enter finds the field empty; the second
  // attempt starts with 'x' again and takes the 3.
  platform.Type("\r3\r");
  uint8_t value = 0;
  SetCursor(p, 1, 1);
  EXPECT_TRUE(NumberInputFirstKey(p, value, 127, 'x'));
  EXPECT_EQ(value, 3);
  EXPECT_EQ(platform.BellCount(), 1);

  platform.Type("2\r");
  SetCursor(p, 1, 1);
  // This time the first key is a digit, so it stays in the field and the 2 makes 12.
  EXPECT_TRUE(NumberInputFirstKey(p, value, 127, '1'));
  EXPECT_EQ(value, 12);
  EXPECT_EQ(Text(1, 1, 3), " 12");
}

}  // namespace
}  // namespace klar
