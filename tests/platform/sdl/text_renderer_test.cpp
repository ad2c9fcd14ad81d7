/*
 * Draws text screens into pixel buffers and compares them dot by dot with colours given as plain
 * RGB values. The made-up font goes through ParsePsf once per test, and its parsed rows serve both
 * as input to RenderTextScreen and as the expected pattern. A test sets the mode first, then
 * cells, palette and cursor, and renders. Redraws that are given the previous screen are held
 * against a full redraw of the same state.
 */
#include "platform/sdl/text_renderer.h"

#include <gtest/gtest.h>

#include "test_font.h"

namespace klar {
namespace {

Font TestFont() {
  Font font;
  std::string error;
  // EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
  EXPECT_TRUE(ParsePsf(testing::TestPsf1(), font, error)) << error;
  return font;
}

TextScreen TrackerScreen() {
  TextScreen s;
  s.SetMode(kScreenColumns, kScreenRows);
  return s;
}

uint32_t Pixel(const std::vector<uint32_t>& px, const TextScreen& s, int x, int y) {
  return px[static_cast<std::size_t>(y) * FrameWidth(s) + x];
}

// Checks that cell (col, row) shows `glyph` rows in fg on bg, cell width w.
void ExpectCell(const std::vector<uint32_t>& px, const TextScreen& s, int col, int row,
                const uint8_t* glyph, uint32_t fg, uint32_t bg) {
  // Looks at the first eight columns only; in nine-dot modes the caller checks the ninth. A failed
  // ASSERT leaves this helper, not the test that called it.
  const int w = CellWidth(s);
  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool lit = glyph[y] & (0x80 >> x);
      ASSERT_EQ(Pixel(px, s, col * w + x, row * kGlyphHeight + y), lit ? fg : bg)
          << "cell " << col << "," << row << " pixel " << x << "," << y;
    }
  }
}

TEST(PaletteRgb, SixBitToEightBit) {
  EXPECT_EQ(PaletteRgb({0, 0, 0}), 0x000000u);
  EXPECT_EQ(PaletteRgb({63, 63, 63}), 0xFFFFFFu);
  // 6-bit levels scale to the full byte: 42 * 255 / 63 = 170 = 0xAA. In the next case 25 becomes
  // 101 = 0x65, where a plain shift by two would give 0x64.
  EXPECT_EQ(PaletteRgb({42, 21, 0}), 0xAA5500u);  // brown
  EXPECT_EQ(PaletteRgb({0, 0, 25}), 0x000065u);   // the program's colour 5
}

TEST(RenderTextScreen, CellsInTheirAttributeColours) {
  const Font font = TestFont();
  TextScreen s = TrackerScreen();
  s.cursor_visible = false;
  s.Put(0, 0, 'A', 0x1E);    // yellow on blue
  s.Put(89, 29, 'z', 0xF0);  // black on bright white: bit 7 is a bright background
  s.Put(10, 5, 'q', 0x5C);   // light red on colour 5
  // Set after the cell using colour 5 was put, so the colour has to be looked up at drawing time.
  s.palette[5] = {0, 0, 25};
  std::vector<uint32_t> px;
  RenderTextScreen(s, font, true, px);
  // 90 columns of 8 dots by 30 rows of 16, which makes (89, 29) the last cell.
  ASSERT_EQ(px.size(), 720u * 480u);
  ExpectCell(px, s, 0, 0, font.glyphs['A'].data(), 0xFFFF55, 0x0000AA);
  ExpectCell(px, s, 89, 29, font.glyphs['z'].data(), 0x000000, 0xFFFFFF);
  ExpectCell(px, s, 10, 5, font.glyphs['q'].data(), 0xFF5555, 0x000065);
  ExpectCell(px, s, 1, 0, font.glyphs[' '].data(), 0xAAAAAA, 0x000000);
}

TEST(RenderTextScreen, UserGlyphsReplaceTheBarCharactersOnceLoaded) {
  const Font font = TestFont();
  TextScreen s = TrackerScreen();
  s.cursor_visible = false;
  s.Put(0, 0, 0xF3, 0x0F);
  s.Put(1, 0, 0xEF, 0x0F);
  std::vector<uint32_t> px;
  RenderTextScreen(s, font, true, px);
  ExpectCell(px, s, 0, 0, font.glyphs[0xF3].data(), 0xFFFFFF, 0);

  for (int k = 0; k < kUserGlyphCount; ++k) {
    // Glyph k has k blank rows on top, so a wrong index shows: character 0xF3 must pick glyph 3,
    // with three blank rows. 0xEF lies just below the replaced characters and keeps its font
    // glyph.
    for (int r = 0; r < kGlyphHeight; ++r) s.user_glyphs[k][r] = r < k ? 0 : 0xFE;
  }
  s.user_glyphs_loaded = true;
  RenderTextScreen(s, font, true, px);
  ExpectCell(px, s, 0, 0, s.user_glyphs[3].data(), 0xFFFFFF, 0);
  ExpectCell(px, s, 1, 0, font.glyphs[0xEF].data(), 0xFFFFFF, 0);
}

TEST(RenderTextScreen, UnderlineCursorBlinksInTheCellsForeground) {
  const Font font = TestFont();
  TextScreen s = TrackerScreen();
  s.Put(4, 2, ' ', 0x1E);
  // The cursor position counts from 1, while Put and the pixel sums count from 0: column 5, row 3
  // is cell (4, 2), whose top left dot is (32, 32).
  s.cursor_column = 5;
  s.cursor_row = 3;
  std::vector<uint32_t> on, off;
  RenderTextScreen(s, font, true, on);
  RenderTextScreen(s, font, false, off);
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 16; ++y) {
      // The cell holds a space, so the cursor's two bottom rows, 14 and 15, are the only dots in
      // the foreground colour.
      const uint32_t want = y >= 14 ? 0xFFFF55 : 0x0000AA;
      ASSERT_EQ(Pixel(on, s, 32 + x, 32 + y), want) << x << "," << y;
      ASSERT_EQ(Pixel(off, s, 32 + x, 32 + y), 0x0000AAu) << x << "," << y;
    }
  }
  s.cursor_visible = false;
  RenderTextScreen(s, font, true, on);
  EXPECT_EQ(on, off);
}

TEST(RenderTextScreen, EightyColumnModeHasNineDotCells) {
  const Font font = TestFont();
  TextScreen s;
  s.SetMode(80, 25);
  s.cursor_visible = false;
  s.Put(0, 0, 0xC4, 0x07);  // a line-drawing character: its last column carries on
  s.Put(1, 0, 0xDB, 0x07);  // a full block: 0xDB is in the line-drawing range too
  s.Put(2, 0, 0xB0, 0x07);  // outside the range: the ninth column stays background
  std::vector<uint32_t> px;
  RenderTextScreen(s, font, false, px);
  ASSERT_EQ(FrameWidth(s), 720);
  ASSERT_EQ(FrameHeight(s), 400);
  for (int y = 0; y < 16; ++y) {
    // The ninth columns of the three cells are at x = 8, 17 and 26. Row 0 of 0xB0 is 0xD1, with
    // its last dot lit, so a renderer that carried on every character would fail the third check.
    const bool c4_last = font.glyphs[0xC4][y] & 1;
    EXPECT_EQ(Pixel(px, s, 8, y), c4_last ? 0xAAAAAAu : 0u) << y;
    EXPECT_EQ(Pixel(px, s, 17, y), 0xAAAAAAu) << y;
    EXPECT_EQ(Pixel(px, s, 26, y), 0u) << y;
  }
  ExpectCell(px, s, 2, 0, font.glyphs[0xB0].data(), 0xAAAAAA, 0);
}

TEST(RenderTextScreen, RedrawingOnlyChangedCellsGivesTheFullPicture) {
  const Font font = TestFont();
  TextScreen before = TrackerScreen();
  // The factors 7 and 13 are odd, so any 256 cells in a row hold every character and every
  // attribute once. The palette and glyph steps below therefore have cells to change.
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    before.Put(i % kScreenColumns, i / kScreenColumns, static_cast<uint8_t>(i * 7),
               static_cast<uint8_t>(i * 13));
  }
  std::vector<uint32_t> incremental;
  RenderTextScreen(before, font, true, incremental);
  struct Step {
    const char* what;
    void (*change)(TextScreen&);
    bool blink;
  };
  // The steps build on each other: each starts from the screen and the pixels the one before left
  // behind.
  const Step steps[] = {
      {"a cell", [](TextScreen& s) { s.Put(3, 4, 'x', 0x4E); }, true},
      {"the cursor moves", [](TextScreen& s) { s.cursor_column = 40, s.cursor_row = 12; }, true},
      {"the cursor blinks off", [](TextScreen&) {}, false},
      {"the cursor is hidden", [](TextScreen& s) { s.cursor_visible = false; }, true},
      {"a colour is redefined",
       [](TextScreen& s) {
         s.palette[5] = {0, 0, 25};
       },
       true},
      {"the bar glyphs load",
       [](TextScreen& s) {
         s.user_glyphs[0].fill(0xFE);
         s.user_glyphs_loaded = true;
       },
       true},
      {"the mode changes", [](TextScreen& s) { s.SetMode(80, 25); }, true},
  };
  TextScreen screen = before;
  bool blink = true;
  for (const Step& step : steps) {
    // Copied before the change, because the renderer needs the state that the pixels in
    // incremental still show.
    const TextScreen previous = screen;
    const bool previous_blink = blink;
    step.change(screen);
    blink = step.blink;
    RenderTextScreen(screen, font, blink, incremental, &previous, previous_blink);
    std::vector<uint32_t> full;
    RenderTextScreen(screen, font, blink, full);
    ASSERT_EQ(incremental, full) << step.what;
  }
}

TEST(FitScale, LargestWholeFactorWithTheBorder) {
  struct Case {
    int w, h, want;
  };
  // The border grows with the factor: one step needs 736 x 496, which is 720 x 480 plus 16 each
  // way. So 1472 x 992 just gives 2, one dot less gives 1. At 3840 x 1000 the width would allow 5
  // but the height only 2, and the result never drops below 1.
  const Case cases[] = {
      {736, 496, 1},   {1471, 991, 1},  {1472, 992, 2}, {1920, 1080, 2},
      {2944, 1984, 4}, {3840, 1000, 2}, {100, 100, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitScale(c.w, c.h, 720, 480), c.want) << c.w << " x " << c.h;
  }
}

}  // namespace
}  // namespace klar
