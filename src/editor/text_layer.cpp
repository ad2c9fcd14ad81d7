/*
 * Provides text output at a cursor and keyboard input fields on the text screen. The cursor lives
 * in the TextScreen and counts from 1, while Put counts from 0; the colour comes from the
 * console's TextAttr. Write and its relatives go through Output, which obeys control characters
 * and scrolls at the bottom, whereas WriteAtCursor stores bytes as they are and never scrolls. The
 * number inputs build on RunLineInput, which edits one field and returns false for Escape.
 */
#include "editor/text_layer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/program.h"
#include "player/player.h"

namespace klar {

namespace {

constexpr uint8_t kEsc = 27, kEnter = 13, kBackspace = 8;

TextScreen& Screen(Program& p) {
  return p.screen();
}

// One row up; the new last row is blank in the current colour.
void ScrollUp(Program& p) {
  TextScreen& s = Screen(p);
  const int stride = s.RowStride();
  std::memmove(s.memory.data(), s.memory.data() + stride,
               static_cast<std::size_t>(stride * (s.rows - 1)));
  for (int c = 0; c < s.columns; ++c) s.Put(c, s.rows - 1, ' ', p.console.TextAttr);
  s.dirty = true;
}

void NextLine(Program& p) {
  TextScreen& s = Screen(p);
  s.cursor_column = 1;
  if (s.cursor_row >= s.rows) {
    ScrollUp(p);
    s.cursor_row = s.rows;
  } else {
    ++s.cursor_row;
  }
  s.dirty = true;
}

// Cursor output of one character.
void Output(Program& p, uint8_t ch) {
  TextScreen& s = Screen(p);
  switch (ch) {
    case kBellChar:
      p.platform.Bell();
      return;
    case 13:
      s.cursor_column = 1;
      s.dirty = true;
      return;
    case 10: {
      // NextLine goes to column 1, but a line feed alone keeps the column, so it is saved and put
      // back.
      const int column = s.cursor_column;
      NextLine(p);
      s.cursor_column = column;
      return;
    }
    case 8:
      if (s.cursor_column > 1) --s.cursor_column;
      s.dirty = true;
      return;
    default:
      break;
  }
  s.Put(s.cursor_column - 1, s.cursor_row - 1, ch, p.console.TextAttr);
  // The wrap happens as soon as the last column is filled, so a character in the bottom right
  // corner scrolls the screen at once.
  if (s.cursor_column >= s.columns) {
    NextLine(p);
  } else {
    ++s.cursor_column;
  }
}

// Stores one character at the cursor in the current colour without looking at it (echo of
// typed characters, which may be control codes in a free-text field).
void EchoAt(Program& p, int column, int row, uint8_t ch) {
  Screen(p).Put(column - 1, row - 1, ch, p.console.TextAttr);
}

uint8_t ReadKey(Program& p) {
  Player player = p.player();
  return ReadKeyTicking(player);
}

bool CursorKeyHeld(Program& p) {
  const auto& held = p.platform.Keyboard().KeyStateTable;
  return held[scan::kUp] || held[scan::kDown] || held[scan::kLeft] || held[scan::kRight];
}

struct LineField {
  bool has_first_key;
  uint8_t first_key;
};

bool RunLineInput(Program& p, std::string& text, int length, uint8_t lowest, uint8_t highest,
                  LineField mode) {
  // Positions run from 1 to n in a 256-byte array, so 255 is the longest field that fits.
  const int n = std::clamp(length, 1, 255);
  // Positions 1..n; index 0 unused. The field starts empty whatever the text held.
  std::array<uint8_t, 256> buffer{};
  const int origin_column = WhereX(p);
  const int origin_row = WhereY(p);
  for (int i = 0; i < n; ++i) WriteChar(p, ' ');
  const auto place = [&](int pos) { SetCursor(p, origin_column + pos - 1, origin_row); };
  place(1);
  int pos = 1;
  bool first = true;
  for (;;) {
    const uint8_t key = first && mode.has_first_key ? mode.first_key : ReadKey(p);
    first = false;
    if (key == kEsc) return false;
    // When the caller supplied the first key, a held cursor key accepts the field like Enter. This
    // is tested before the key could be stored.
    const bool ends_by_cursor_key = mode.has_first_key && CursorKeyHeld(p);
    if (key == kEnter || ends_by_cursor_key) {
      // pos is the next cell to fill, except that it stays on the last cell once there. A nonzero
      // byte in that cell means the field is full: with n = 3, typing 12 leaves pos at 3 and cell
      // 3 empty, so used is 2; typing 123 gives 3.
      const int used = pos == n && buffer[pos] != 0 ? n : pos - 1;
      text.assign(reinterpret_cast<const char*>(buffer.data() + 1), static_cast<std::size_t>(used));
      return true;
    }
    // Zero is caught before the range test and so never enters the buffer, where it marks an empty
    // cell.
    if (key == 0) {
      ReadKey(p);  // the extended code: no use in a text field
    } else if (key == kBackspace) {
      if (pos > 1) {
        // A full field clears its last cell in place; otherwise the cursor steps back first. With
        // n = 3 and 123 typed, the first Backspace empties cell 3 and the second moves to cell 2
        // and empties that.
        if (pos < n || buffer[pos] == 0) --pos;
        buffer[pos] = 0;
        EchoAt(p, origin_column + pos - 1, origin_row, ' ');
        place(pos);
      }
    } else if (key >= lowest && key <= highest) {
      buffer[pos] = key;
      EchoAt(p, origin_column + pos - 1, origin_row, key);
      // In the last cell, further characters overwrite: with n = 3, typing 1234 leaves 124.
      if (pos < n) ++pos;
      place(pos);
    }
  }
}

int DigitCount(int value) {
  if (value >= 100) return 3;
  if (value >= 10) return 2;
  return 1;
}

template <typename T>
bool RunNumberInput(Program& p, T& value, uint8_t maximum, LineField mode) {
  const int origin_column = WhereX(p);
  const int origin_row = WhereY(p);
  const int width = DigitCount(maximum);
  bool entered = false;
  for (;;) {
    GotoXY(p, origin_column, origin_row);
    Write(p, std::string(static_cast<std::size_t>(width), ' '));
    GotoXY(p, origin_column, origin_row);
    std::string digits;
    if (!RunLineInput(p, digits, width, '0', '9', mode)) break;
    // std::stoi throws on an empty string, so Enter without a digit rings the bell and starts the
    // field again.
    if (digits.empty()) {
      WriteChar(p, kBellChar);
      continue;
    }
    // At most three digits reach this point, so the conversion cannot overflow. With maximum 63,
    // typing 99 stores 63.
    value = static_cast<T>(std::min(std::stoi(digits), static_cast<int>(maximum)));
    entered = true;
    break;
  }
  // Reached after Escape too: an old value above maximum is lowered even though the call returns
  // false, and the value is then written back over the blanked field.
  if (value > maximum) value = maximum;
  GotoXY(p, origin_column, origin_row);
  WriteNumber(p, value, width);
  return entered;
}

}  // namespace

void GotoXY(Program& p, int column, int row) {
  SetCursor(p, column, row);
}
int WhereX(Program& p) {
  return Screen(p).cursor_column;
}
int WhereY(Program& p) {
  return Screen(p).cursor_row;
}

void TextColor(Program& p, int colour) {
  p.console.TextAttr = static_cast<uint8_t>((p.console.TextAttr & 0xF0) | (colour & 0x0F));
}

void TextBackground(Program& p, int colour) {
  // Replaces only the upper four bits: 0x07 with background 1 becomes 0x17.
  p.console.TextAttr = static_cast<uint8_t>((p.console.TextAttr & 0x0F) | ((colour & 0x0F) << 4));
}

void Write(Program& p, std::string_view text) {
  for (char c : text) Output(p, static_cast<uint8_t>(c));
}

void WriteChar(Program& p, uint8_t ch) {
  Output(p, ch);
}

void WriteNumber(Program& p, long value, int width) {
  std::string digits = std::to_string(value);
  // A number wider than width is written whole, so 123 at width 2 takes three cells.
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  }
  Write(p, digits);
}

void WriteLine(Program& p, std::string_view text) {
  Write(p, text);
  NextLine(p);
}

void ClearScreen(Program& p) {
  TextScreen& s = Screen(p);
  for (int r = 0; r < s.rows; ++r) {
    for (int c = 0; c < s.columns; ++c) s.Put(c, r, ' ', p.console.TextAttr);
  }
  SetCursor(p, 1, 1);
}

int RowOffset(Program& p, int row) {
  return row * Screen(p).RowStride();
}

void WriteAtCursor(Program& p, std::string_view text) {
  TextScreen& s = Screen(p);
  int row = s.cursor_row - 1;
  int column = s.cursor_column - 1;
  for (char c : text) {
    // Put drops cells outside the screen.
    s.Put(column, row, static_cast<uint8_t>(c), p.console.TextAttr);
    ++column;
    while (column >= s.columns) {
      column -= s.columns;
      ++row;
    }
  }
  // The hardware cursor cannot leave the screen: keep it on the last cell.
  if (row >= s.rows) {
    row = s.rows - 1;
    column = s.columns - 1;
  }
  SetCursor(p, column + 1, row + 1);
}

void WriteLineAtCursor(Program& p, std::string_view text) {
  WriteAtCursor(p, text);
  TextScreen& s = Screen(p);
  // On the last row the cursor stays on that row, where WriteLine would scroll.
  SetCursor(p, 1, std::min(s.cursor_row + 1, s.rows));
}

void CursorLeft(Program& p) {
  TextScreen& s = Screen(p);
  if (s.cursor_column > 1) SetCursor(p, s.cursor_column - 1, s.cursor_row);
}

void SetCursor(Program& p, int column, int row) {
  TextScreen& s = Screen(p);
  // Clamping lets callers pass a position outside the screen: column 0 becomes 1.
  s.cursor_column = std::clamp(column, 1, s.columns);
  s.cursor_row = std::clamp(row, 1, s.rows);
  s.dirty = true;
}

bool LineInput(Program& p, std::string& text, int length, uint8_t lowest, uint8_t highest) {
  return RunLineInput(p, text, length, lowest, highest, {false, 0});
}

bool LineInputFirstKey(Program& p, std::string& text, int length, uint8_t lowest, uint8_t highest,
                       uint8_t first_key) {
  return RunLineInput(p, text, length, lowest, highest, {true, first_key});
}

bool NumberInput(Program& p, uint8_t& value, uint8_t maximum) {
  return RunNumberInput(p, value, maximum, {false, 0});
}

bool NumberInput(Program& p, uint16_t& value, uint8_t maximum) {
  return RunNumberInput(p, value, maximum, {false, 0});
}

bool NumberInputFirstKey(Program& p, uint8_t& value, uint8_t maximum, uint8_t first_key) {
  return RunNumberInput(p, value, maximum, {true, first_key});
}

bool NumberInputFirstKey(Program& p, uint16_t& value, uint8_t maximum, uint8_t first_key) {
  return RunNumberInput(p, value, maximum, {true, first_key});
}

}  // namespace klar
