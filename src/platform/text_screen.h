// The text-mode screen as the video hardware holds it: character and attribute bytes,
// the hardware cursor, the border colour, the palette and the 16 loadable bar glyphs.
// The program writes it; a presenter (the window) or a test reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace klar {

constexpr int kScreenColumns = 90;
constexpr int kScreenRows = 30;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;  // 5400
constexpr int kGlyphHeight = 16;
constexpr int kGlyphWidth = 8;
constexpr int kUserGlyphFirst = 0xF0;
constexpr int kUserGlyphCount = 16;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;  // 0..63, as the VGA palette registers take them
  bool operator==(const Rgb&) const = default;
};

// Standard VGA text palette on the 0..63 scale.
constexpr std::array<Rgb, 16> kStandardPalette = {{{0, 0, 0},
                                                   {0, 0, 42},
                                                   {0, 42, 0},
                                                   {0, 42, 42},
                                                   {42, 0, 0},
                                                   {42, 0, 42},
                                                   {42, 21, 0},
                                                   {42, 42, 42},
                                                   {21, 21, 21},
                                                   {21, 21, 63},
                                                   {21, 63, 21},
                                                   {21, 63, 63},
                                                   {63, 21, 21},
                                                   {63, 21, 63},
                                                   {63, 63, 21},
                                                   {63, 63, 63}}};

struct TextScreen {
  // Current mode: 80 x 25 (start-up, credits, after exit) or 90 x 30 (the tracker).
  int columns = 80;
  int rows = 25;
  // Video memory: the cell of row r, column c (0-based) at r * columns * 2 + c * 2.
  std::array<uint8_t, kScreenBytes> memory{};
  // Hardware cursor, 1-based, column first.
  int cursor_column = 1;
  int cursor_row = 1;
  bool cursor_visible = true;
  uint8_t border = 0;
  std::array<Rgb, 16> palette = kStandardPalette;
  bool user_glyphs_loaded = false;
  std::array<std::array<uint8_t, kGlyphHeight>, kUserGlyphCount> user_glyphs{};
  // Set by every writer; the presenter clears it after drawing.
  bool dirty = true;

  int RowStride() const { return columns * 2; }
  uint8_t CharAt(int column0, int row0) const { return memory[row0 * RowStride() + column0 * 2]; }
  uint8_t AttrAt(int column0, int row0) const {
    return memory[row0 * RowStride() + column0 * 2 + 1];
  }
  void Put(int column0, int row0, uint8_t ch, uint8_t attr) {
    if (column0 < 0 || column0 >= columns || row0 < 0 || row0 >= rows) return;
    memory[row0 * RowStride() + column0 * 2] = ch;
    memory[row0 * RowStride() + column0 * 2 + 1] = attr;
    dirty = true;
  }
  // Sets the mode and blanks the screen in light grey on black.
  void SetMode(int new_columns, int new_rows) {
    columns = new_columns;
    rows = new_rows;
    for (int i = 0; i < kScreenBytes; i += 2) {
      memory[i] = ' ';
      memory[i + 1] = 0x07;
    }
    cursor_column = cursor_row = 1;
    dirty = true;
  }
  // Row as text (code page 437 bytes), for tests and debugging.
  std::string RowText(int row0) const {
    std::string text;
    for (int c = 0; c < columns; ++c) text.push_back(static_cast<char>(CharAt(c, row0)));
    return text;
  }
};

}  // namespace klar
