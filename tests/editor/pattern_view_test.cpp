#include "editor/pattern_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "editor/main_screen.h"
#include "editor/text_layer.h"
#include "editor_fixture.h"

namespace klar {
namespace {

class PatternView : public EditorTest {
 protected:
  PatternView() {
    NewSong(p.song, p.memory);
    // The string already holds the seven columns around the row number; nine channels of nine
    // columns bring it to 7 + 81 = 88. The last channel closes the frame with a double line.
    for (int ch = 0; ch < 9; ++ch) empty_line += ch < 8 ? "        │" : "        ║";
  }
  std::string empty_line = " ║    ║";
};

TEST_F(PatternView, RowsAroundTheTopOfThePattern) {
  PatternCell& cell = p.song.EditBuffer.At(1, 0);
  cell = {37, 0x1F, 0xA, 0, 3};
  p.song.EditBuffer.At(0, 8) = {96, 0, 0, 0, 0};
  DrawPatternView(p, 0);
  for (int line = 8; line <= 18; ++line) EXPECT_EQ(Text(1, line, 88), empty_line) << line;
  EXPECT_EQ(Attr(2, 8), 0x07);
  std::string current = "█   0  ";
  for (int ch = 0; ch < 8; ++ch) current += "---00000 ";
  current += "B-700000 ";
  EXPECT_EQ(Text(1, 19, 88), current);
  for (int column = 1; column <= 88; ++column) EXPECT_EQ(Attr(column, 19), 0x70) << column;
  // Row 1: the tens digit 0 is the character 0, the rest as drawn.
  EXPECT_EQ(Char(4, 20), 0x00);
  EXPECT_EQ(Text(5, 20, 1), "1");
  EXPECT_EQ(Text(8, 20, 9), "C-31FA03│");
  EXPECT_EQ(Text(17, 20, 9), "---00000│");
  EXPECT_EQ(Text(80, 20, 9), "---00000║");
  EXPECT_EQ(Text(2, 20, 1), "║");
  EXPECT_EQ(Attr(1, 20), 0x01);
  EXPECT_EQ(Attr(2, 20), 0x07);
  EXPECT_EQ(Attr(4, 20), 0x09);
  EXPECT_EQ(Attr(8, 20), 0x09);   // a note in bright
  EXPECT_EQ(Attr(11, 20), 0x09);  // instrument 1F
  EXPECT_EQ(Attr(13, 20), 0x09);  // command A03
  EXPECT_EQ(Attr(16, 20), 0x07);
  EXPECT_EQ(Attr(17, 20), 0x01);  // an empty cell in dim
  EXPECT_EQ(Attr(20, 20), 0x01);
  EXPECT_EQ(Attr(22, 20), 0x01);
  // The last line shows row 11.
  EXPECT_EQ(Text(4, 30, 2), "11");
  EXPECT_EQ(WhereX(p), 8);
  EXPECT_EQ(WhereY(p), 19);
}

TEST_F(PatternView, CommandDigitsAreBrightWhenAnyOfThemIsSet) {
  p.song.EditBuffer.At(20, 2) = {0, 0, 0, 0, 1};
  DrawPatternView(p, 21);
  EXPECT_EQ(Text(26, 18, 8), "---00001");
  EXPECT_EQ(Attr(26, 18), 0x01);
  EXPECT_EQ(Attr(29, 18), 0x01);
  EXPECT_EQ(Attr(31, 18), 0x09);
  EXPECT_EQ(Attr(33, 18), 0x09);
}

TEST_F(PatternView, MarkedRowsAndMutedChannels) {
  p.editor.MarkEvery4thLine = 1;
  p.player_state.Channels[1].VoiceOn = 0;
  p.song.EditBuffer.At(8, 1).note = 25;
  DrawPatternView(p, 9);
  // Row 8 on line 18: dark grey background except for column 1.
  EXPECT_EQ(Attr(1, 18), 0x01);
  // The mark adds 0x80 to the attribute, so 0x07 becomes 0x87 and the muted 0x05 becomes 0x85.
  EXPECT_EQ(Attr(2, 18), 0x87);
  EXPECT_EQ(Attr(4, 18), 0x89);
  EXPECT_EQ(Attr(8, 18), 0x81);
  EXPECT_EQ(Attr(17, 18), 0x85);  // muted: note and digits in the dark blue, bright or not
  EXPECT_EQ(Attr(20, 18), 0x85);
  EXPECT_EQ(Text(17, 18, 3), "C-2");
  // Row 7 is not marked.
  EXPECT_EQ(Attr(2, 17), 0x07);
  EXPECT_EQ(Attr(17, 17), 0x05);
  // The cursor row ignores both.
  EXPECT_EQ(Attr(17, 19), 0x70);
}

TEST_F(PatternView, CursorDownOnTheLastRowShowsRowZeroWithElevenEmptyLines) {
  p.song.CurrentRow = 63;
  DrawPatternView(p, 63);
  EXPECT_EQ(Text(1, 30, 88), empty_line);
  RowDown(p);
  EXPECT_EQ(p.song.CurrentRow, 0);
  for (int line = 8; line <= 18; ++line) EXPECT_EQ(Text(1, line, 88), empty_line) << line;
  EXPECT_EQ(Text(1, 19, 6), "█   0 ");
  RowUp(p);
  EXPECT_EQ(p.song.CurrentRow, 63);
  EXPECT_EQ(Text(1, 19, 6), "█  63 ");
}

// Scrolling by one row must give exactly what a full redraw gives.
TEST_F(PatternView, RowDownAndRowUpMatchAFullRedraw) {
  // The fixed seed gives the same cells in every run.
  std::mt19937 random(7);
  for (auto& cell : p.song.EditBuffer.cells) {
    if (random() % 3 == 0) {
      cell = {static_cast<uint8_t>(random() % 97), static_cast<uint8_t>(random() % 32),
              static_cast<uint8_t>(random() % 16), static_cast<uint8_t>(random() % 16),
              static_cast<uint8_t>(random() % 16)};
    }
  }
  p.editor.MarkEvery4thLine = 1;
  p.player_state.Channels[6].VoiceOn = 0;
  p.song.CurrentRow = 0;
  DrawPatternView(p, 0);
  for (int step = 0; step < 300; ++step) {
    // The first 140 steps go down, wrap twice and end on row 12. Later, seven steps up alternate
    // with fourteen down; the last six, from step 294, go up from row 4 across row 0 to row 62, so
    // both wraps are covered.
    const bool down = step < 140 || (step / 7) % 3 != 0;
    if (down) {
      RowDown(p);
    } else {
      RowUp(p);
    }
    // The copy has to be taken before the redraw overwrites the scrolled picture.
    const auto scrolled = screen().memory;
    DrawPatternView(p, p.song.CurrentRow);
    ASSERT_EQ(screen().memory, scrolled) << "step " << step << " row " << p.song.CurrentRow;
  }
}

}  // namespace
}  // namespace klar
