/*
 * Paints the EditBuffer as a view that keeps the current row on the cursor line and scrolls the
 * other rows past it. DrawPatternView rebuilds the lines one by one; RowDown and RowUp, unless
 * they wrap, shift the unchanged lines in screen memory and repaint just the rest. Ordinary rows
 * are put cell by cell with their own attributes. The highlighted row is written as one string in
 * the console's colour, so DrawCurrentRow sets that colour, resets it and places the text cursor
 * again.
 */
#include "editor/pattern_view.h"

#include <cstring>
#include <string>

#include "core/program.h"
#include "platform/cp437.h"
#include "editor/main_screen.h"
#include "editor/text_layer.h"

namespace klar {

namespace {

constexpr uint8_t kDoubleBar = 0xBA;  // ║
constexpr uint8_t kSingleBar = 0xB3;  // │
constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kDim = 1, kBright = 9, kMuted = 5;
// The highest attribute DrawRow makes itself is 9 + 16 x 8 = 0x89, so its own colours stay below
// this limit and are not mistaken for a bar.
constexpr uint8_t kMeterAttr = 0xA0;  // from here up the channel bars own the cells
constexpr int kViewHalf = 11;

uint8_t Digit(int value) {
  return static_cast<uint8_t>(kDigits[static_cast<std::size_t>(value & 31)]);
}

std::string_view NoteText(int note) {
  return note >= 1 && note <= kMaxNote ? NoteName(note) : std::string_view("---");
}

uint8_t Attr(int foreground, int background) {
  return static_cast<uint8_t>(foreground + 16 * background);
}

// Copies whole screen lines [from, from + count) to start at `to` (1-based lines).
void MoveLines(Program& p, int from, int to, int count) {
  TextScreen& s = p.screen();
  const int stride = s.RowStride();
  std::memmove(s.memory.data() + (to - 1) * stride, s.memory.data() + (from - 1) * stride,
               static_cast<std::size_t>(count * stride));
  s.dirty = true;
}

}  // namespace

void DrawRow(Program& p, int row, int line) {
  TextScreen& s = p.screen();
  const int y = line - 1;
  const int bg = p.editor.MarkEvery4thLine && row % 4 == 0 ? 8 : 0;
  s.Put(0, y, ' ', Attr(1, 0));
  s.Put(1, y, kDoubleBar, Attr(7, bg));
  s.Put(2, y, ' ', Attr(7, bg));
  const int tens = row / 10 % 10;
  s.Put(3, y, tens == 0 ? 0 : static_cast<uint8_t>('0' + tens), Attr(9, bg));
  s.Put(4, y, static_cast<uint8_t>('0' + row % 10), Attr(9, bg));
  s.Put(5, y, ' ', Attr(9, bg));
  s.Put(6, y, kDoubleBar, Attr(7, bg));
  for (int ch = 0; ch < kChannels; ++ch) {
    const PatternCell& cell = p.song.EditBuffer.At(row, ch);
    const bool voice_on = p.player_state.Channels[static_cast<std::size_t>(ch)].VoiceOn != 0;
    const uint8_t dim = Attr(voice_on ? kDim : kMuted, bg);
    const uint8_t bright = Attr(voice_on ? kBright : kMuted, bg);
    // Seven cells of frame and row number come first, then nine per channel: channel 8 starts at
    // column 79 and its closing bar lands on column 87.
    const int x = 7 + 9 * ch;
    const std::string_view note = NoteText(cell.note);
    for (int i = 0; i < 3; ++i) {
      s.Put(x + i, y, static_cast<uint8_t>(note[static_cast<std::size_t>(i)]),
            cell.note == 0 ? dim : bright);
    }
    uint8_t instrument_attr = cell.instrument == 0 ? dim : bright;
    // A channel bar standing on the instrument digits stays where it is.
    if (s.AttrAt(x + 3, y) >= kMeterAttr && voice_on) instrument_attr = s.AttrAt(x + 3, y);
    s.Put(x + 3, y, Digit(cell.instrument / 16), instrument_attr);
    s.Put(x + 4, y, Digit(cell.instrument % 16), instrument_attr);
    // Command 0 with a parameter counts as filled: 0 with x = 4 is bright, and only three zeros
    // are dim.
    const bool no_command = cell.command == 0 && cell.x == 0 && cell.y == 0;
    const uint8_t command_attr = no_command ? dim : bright;
    s.Put(x + 5, y, Digit(cell.command), command_attr);
    s.Put(x + 6, y, Digit(cell.x), command_attr);
    s.Put(x + 7, y, Digit(cell.y), command_attr);
    s.Put(x + 8, y, ch < kChannels - 1 ? kSingleBar : kDoubleBar, Attr(7, bg));
  }
}

void DrawCurrentRow(Program& p, int row) {
  std::string text;
  text.reserve(88);
  // The string must cover the same 88 columns as DrawRow: 7 before the channels and 9 for each of
  // the nine.
  text.push_back(static_cast<char>(kFullBlock));
  text.push_back(' ');
  const std::string number = std::to_string(row);
  // Right-aligns the number in three cells. A row of more than three digits would make this
  // unsigned count wrap around.
  text.append(3 - number.size(), ' ');
  text += number;
  text += "  ";
  for (int ch = 0; ch < kChannels; ++ch) {
    const PatternCell& cell = p.song.EditBuffer.At(row, ch);
    text += NoteText(cell.note);
    text.push_back(static_cast<char>(Digit(cell.instrument / 16)));
    text.push_back(static_cast<char>(Digit(cell.instrument % 16)));
    text.push_back(static_cast<char>(Digit(cell.command)));
    text.push_back(static_cast<char>(Digit(cell.x)));
    text.push_back(static_cast<char>(Digit(cell.y)));
    text.push_back(' ');
  }
  SetCursor(p, 1, kCursorLine);
  TextColor(p, 0);
  TextBackground(p, 7);
  WriteAtCursor(p, text);
  // Back to the screen's normal colour for whatever is written next.
  TextBackground(p, 0);
  TextColor(p, 7);
  PlaceCursor(p);
}

void DrawEmptyLine(Program& p, int line) {
  std::string text = " ";
  text += "║    ║"_cp437;
  for (int ch = 0; ch < kChannels; ++ch) {
    text += "        ";
    text += ch < kChannels - 1 ? "│"_cp437 : "║"_cp437;
  }
  TextScreen& s = p.screen();
  for (std::size_t i = 0; i < text.size(); ++i) {
    s.Put(static_cast<int>(i), line - 1, static_cast<uint8_t>(text[i]), Attr(7, 0));
  }
}

void DrawPatternView(Program& p, int centre) {
  for (int i = 0; i <= kLastViewLine - kFirstViewLine; ++i) {
    const int line = kFirstViewLine + i;
    const int row = centre - kViewHalf + i;
    if (line == kCursorLine) {
      DrawCurrentRow(p, centre);
    } else if (row < 0 || row >= kRows) {
      DrawEmptyLine(p, line);
    } else {
      DrawRow(p, row, line);
    }
  }
}

void RowDown(Program& p) {
  uint16_t& row = p.song.CurrentRow;
  if (row >= kRows - 1) {
    row = 0;
    DrawPatternView(p, 0);
  } else {
    ++row;
    MoveLines(p, 9, 8, 10);
    MoveLines(p, 21, 20, 10);
    DrawCurrentRow(p, row);
    DrawRow(p, row - 1, kCursorLine - 1);
    // From row 53 on, 53 + 11 = 64 lies past the last row and the bottom line shows only the
    // frame.
    if (row + kViewHalf < kRows) {
      DrawRow(p, row + kViewHalf, kLastViewLine);
    } else {
      DrawEmptyLine(p, kLastViewLine);
    }
  }
  PlaceCursor(p);
}

void RowUp(Program& p) {
  uint16_t& row = p.song.CurrentRow;
  if (row == 0 || row >= kRows) {
    row = kRows - 1;
    DrawPatternView(p, row);
  } else {
    --row;
    MoveLines(p, 8, 9, 10);
    MoveLines(p, 20, 21, 10);
    DrawCurrentRow(p, row);
    if (row >= kViewHalf) {
      DrawRow(p, row - kViewHalf, kFirstViewLine);
    } else {
      DrawEmptyLine(p, kFirstViewLine);
    }
    DrawRow(p, row + 1, kCursorLine + 1);
  }
  PlaceCursor(p);
}

}  // namespace klar
