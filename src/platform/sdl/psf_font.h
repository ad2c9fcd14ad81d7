// The console font the screen is drawn with: PC Screen Font files (version 1 or 2),
// plain or gzip-compressed, with at least 256 glyphs of 8 x 16 pixels in code page 437
// order. One byte per pixel row, the leftmost pixel in bit 7.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/text_screen.h"

namespace klar {

struct Font {
  std::array<std::array<uint8_t, kGlyphHeight>, 256> glyphs{};
};

// Parses the (uncompressed) bytes of a PSF file.
bool ParsePsf(std::span<const uint8_t> bytes, Font& font, std::string& error);

// Reads a PSF file, gzip-compressed or not. The message names the file.
bool LoadPsfFont(const std::string& path, Font& font, std::string& error);

}  // namespace klar
