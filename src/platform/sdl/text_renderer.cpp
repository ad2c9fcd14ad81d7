/*
 * Converts a text screen's character and attribute bytes into a flat array of 0xRRGGBB pixels, and
 * works out the sizes needed to show it. RenderTextScreen resolves the palette once, then walks
 * the cells, picking a glyph and two colours for each. When the caller passes the previous screen
 * along with the pixels drawn from it, unchanged cells are left as they are. Those two must belong
 * together, since skipped cells keep whatever the array holds.
 */
#include "platform/sdl/text_renderer.h"

#include <algorithm>

namespace klar {

namespace {
// The cursor covers the two scan lines below the glyphs' baseline area, as the BIOS
// sets it for 16-line characters.
constexpr int kCursorFirstLine = 14;
constexpr int kCursorLastLine = 15;
}  // namespace

// Both usual modes come out 720 pixels wide: 80 columns of 9 or 90 columns of 8.
int CellWidth(const TextScreen& screen) {
  return screen.columns == 80 ? 9 : kGlyphWidth;
}
int FrameWidth(const TextScreen& screen) {
  return screen.columns * CellWidth(screen);
}
int FrameHeight(const TextScreen& screen) {
  return screen.rows * kGlyphHeight;
}

uint32_t PaletteRgb(const Rgb& c) {
  // Widens 6 bits to 8 by repeating the top bits at the bottom, so 63 gives 255, 42 gives 170 and
  // 0 stays 0. The clamp keeps a larger value from spilling into the neighbouring channel.
  const auto scale = [](uint8_t v) -> uint32_t {
    v = std::min<uint8_t>(v, 63);
    return static_cast<uint32_t>(v << 2 | v >> 4);
  };
  return scale(c.r) << 16 | scale(c.g) << 8 | scale(c.b);
}

namespace {

// The screen's cursor position is 1-based while col and row count from 0, hence the + 1.
bool CursorAt(const TextScreen& s, bool shown, int col, int row) {
  return shown && s.cursor_visible && s.cursor_column == col + 1 && s.cursor_row == row + 1;
}

// Whether the cell looks the same in both screens apart from what CursorAt tells.
bool SameLook(const TextScreen& a, const TextScreen& b) {
  // A new palette or glyph set changes cells whose bytes did not change, so a difference here
  // forces a full redraw. Glyph data is compared only when loaded, as it is not drawn otherwise.
  return a.columns == b.columns && a.rows == b.rows && a.palette == b.palette &&
         a.user_glyphs_loaded == b.user_glyphs_loaded &&
         (!a.user_glyphs_loaded || a.user_glyphs == b.user_glyphs);
}

}  // namespace

void RenderTextScreen(const TextScreen& screen, const Font& font, bool cursor_shown,
                      std::vector<uint32_t>& pixels, const TextScreen* previous,
                      bool previous_cursor_shown) {
  const int cell_w = CellWidth(screen);
  const int width = FrameWidth(screen);
  const int columns = std::clamp(screen.columns, 1, kScreenColumns);
  const int rows = std::clamp(screen.rows, 1, kScreenRows);
  const std::size_t size = static_cast<std::size_t>(width) * FrameHeight(screen);
  // Must be decided before the resize below: afterwards the size always matches, and skipped cells
  // would stay black.
  const bool incremental =
      previous != nullptr && pixels.size() == size && SameLook(screen, *previous);
  if (pixels.size() != size) pixels.assign(size, 0);
  uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = PaletteRgb(screen.palette[i]);
  uint32_t* const frame = pixels.data();

  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col) {
      const uint8_t ch = screen.CharAt(col, row);
      const uint8_t attr = screen.AttrAt(col, row);
      const bool cursor_here = CursorAt(screen, cursor_shown, col, row);
      // Comparing the cursor state too redraws both the cell the cursor left and the one it
      // entered.
      if (incremental && previous->CharAt(col, row) == ch && previous->AttrAt(col, row) == attr &&
          CursorAt(*previous, previous_cursor_shown, col, row) == cursor_here) {
        continue;
      }
      const uint32_t fg = rgb[attr & 0x0F];
      const uint32_t bg = rgb[attr >> 4];
      const uint8_t* glyph = (screen.user_glyphs_loaded && ch >= kUserGlyphFirst)
                                 ? screen.user_glyphs[ch - kUserGlyphFirst].data()
                                 : font.glyphs[ch].data();
      const bool line_graphic = ch >= 0xC0 && ch <= 0xDF;
      uint32_t* out = frame + static_cast<std::size_t>(row * kGlyphHeight) * width +
                      static_cast<std::size_t>(col * cell_w);
      for (int y = 0; y < kGlyphHeight; ++y, out += width) {
        const bool cursor_line = cursor_here && y >= kCursorFirstLine && y <= kCursorLastLine;
        // Nine bits, leftmost pixel at 0x100. A glyph row of 0x81 becomes 0x102, with a blank
        // ninth pixel, or 0x103 for a line-drawing character; cells 8 wide never test the lowest
        // bit.
        const unsigned bits =
            cursor_line ? 0x1FFu : (glyph[y] << 1 | (line_graphic ? glyph[y] & 1 : 0));
        for (int x = 0; x < cell_w; ++x) out[x] = (bits & (0x100u >> x)) ? fg : bg;
      }
    }
  }
}

int FitScale(int window_w, int window_h, int frame_w, int frame_h) {
  const int w = frame_w + 2 * kBorderPixels;
  const int h = frame_h + 2 * kBorderPixels;
  // Integer division rounds down and the tighter direction wins: a 720 x 400 frame needs 736 x
  // 416, so a 1600 x 900 window gives 2. A window too small for the frame still gives 1.
  return std::max(1, std::min(window_w / w, window_h / h));
}

}  // namespace klar
