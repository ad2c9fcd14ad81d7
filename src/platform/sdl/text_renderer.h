// Draws the text screen into pixels as the VGA text mode shows it: 16-pixel-high cells,
// 9 pixels wide in the 80-column mode (the line-drawing characters 0xC0..0xDF carry their
// eighth column into the ninth) and 8 wide otherwise, foreground = attribute bits 0-3,
// background = bits 4-7 (bright backgrounds, no blinking), the loadable glyphs
// 0xF0..0xFF when the program has loaded them, and the underline cursor.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sdl/psf_font.h"
#include "platform/text_screen.h"

namespace klar {

// The border drawn around the text area, in text-area pixels at scale 1.
constexpr int kBorderPixels = 8;

int CellWidth(const TextScreen& screen);
int FrameWidth(const TextScreen& screen);  // text area only, unscaled
int FrameHeight(const TextScreen& screen);

// 0xRRGGBB of a palette entry (0..63 per channel).
uint32_t PaletteRgb(const Rgb& c);

// Fills `pixels` (FrameWidth x FrameHeight, 0xRRGGBB, rows from the top) with the screen.
// Given the screen as `pixels` last showed it (with its cursor state), only the cells
// that differ are drawn again.
void RenderTextScreen(const TextScreen& screen, const Font& font, bool cursor_shown,
                      std::vector<uint32_t>& pixels, const TextScreen* previous = nullptr,
                      bool previous_cursor_shown = false);

// The largest whole scale at which a frame of w x h plus the border fits in the given
// window (at least 1).
int FitScale(int window_w, int window_h, int frame_w, int frame_h);

}  // namespace klar
