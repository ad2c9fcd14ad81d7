/*
 * Turns a console font file into the 256 glyph bitmaps of a Font. LoadPsfFont reads the whole file
 * into memory through zlib and hands the bytes to ParsePsf, which picks the header layout by its
 * magic and lets CopyGlyphs check the lengths and copy. The glyphs are written only after every
 * check has passed, so a failed load leaves the caller's Font as it was. The inner errors are
 * sentence endings ("is cut short"), which LoadPsfFont completes with the path.
 */
#include "platform/sdl/psf_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace klar {

namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint8_t kPsf1Mode512 = 0x01;
// Larger than any console font; a bigger file is not a font.
constexpr std::size_t kMaxFontBytes = 1 << 20;

// Little-endian on any host: 00 01 00 00 gives 256. The caller guarantees that at + 3 is inside
// the span.
uint32_t Le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Needs a nonzero `bytes_per_glyph` of at least kGlyphHeight; ParsePsf ensures it by checking the
// height first.
bool CopyGlyphs(std::span<const uint8_t> bytes, std::size_t offset, uint32_t count,
                uint32_t bytes_per_glyph, Font& font, std::string& error) {
  if (count < 256) {
    error = "has only " + std::to_string(count) + " glyphs (256 needed)";
    return false;
  }
  // The offset is compared first because the unsigned subtraction would wrap. With offset 4 and
  // 16-byte glyphs, 4100 bytes are the least that pass.
  if (bytes.size() < offset || (bytes.size() - offset) / bytes_per_glyph < 256) {
    error = "is cut short";
    return false;
  }
  for (std::size_t g = 0; g < 256; ++g) {
    std::memcpy(font.glyphs[g].data(), bytes.data() + offset + g * bytes_per_glyph, kGlyphHeight);
  }
  return true;
}

}  // namespace

bool ParsePsf(std::span<const uint8_t> bytes, Font& font, std::string& error) {
  if (bytes.size() >= 4 && bytes[0] == kPsf1Magic[0] && bytes[1] == kPsf1Magic[1]) {
    const uint8_t mode = bytes[2];
    const uint8_t height = bytes[3];
    if (height != kGlyphHeight) {
      error = "has " + std::to_string(height) + "-pixel-high glyphs (16 needed)";
      return false;
    }
    return CopyGlyphs(bytes, 4, (mode & kPsf1Mode512) ? 512 : 256, height, font, error);
  }
  // The 32 bytes cover the last field read below, at 28 to 31.
  if (bytes.size() >= 32 && std::memcmp(bytes.data(), kPsf2Magic, 4) == 0) {
    const uint32_t header_size = Le32(bytes, 8);
    const uint32_t count = Le32(bytes, 16);
    const uint32_t bytes_per_glyph = Le32(bytes, 20);
    const uint32_t height = Le32(bytes, 24);
    const uint32_t width = Le32(bytes, 28);
    if (width != kGlyphWidth || height != kGlyphHeight || bytes_per_glyph != kGlyphHeight) {
      error = "has " + std::to_string(width) + " x " + std::to_string(height) +
              " glyphs (8 x 16 needed)";
      return false;
    }
    return CopyGlyphs(bytes, header_size, count, bytes_per_glyph, font, error);
  }
  error = "is not a PSF font";
  return false;
}

bool LoadPsfFont(const std::string& path, Font& font, std::string& error) {
  // gzread reads plain files as they are, so one path serves both.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open the font " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  bool failed = false;
  while (bytes.size() <= kMaxFontBytes) {
    const int n = gzread(file, chunk, sizeof chunk);
    // Negative is a read or decompression error, zero the end of the data.
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  gzclose(file);
  if (failed) {
    error = "cannot read the font " + path + ": the file is damaged";
    return false;
  }
  std::string why;
  if (!ParsePsf(bytes, font, why)) {
    error = "the font " + path + " " + why;
    return false;
  }
  return true;
}

}  // namespace klar
