/*
 * Makes a font from a formula and wraps the file handling tests need. The PSF1 bytes and an
 * expected row come from the same function, so a test can work out any dot itself. ReadFile gives
 * an empty vector for a file it can't open.
 */
#include "test_font.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace klar::testing {

uint8_t TestGlyphRow(int g, int r) {
  if (g == ' ') return 0;
  if (g == 0xDB) return 0xFF;
  // Only the low byte is kept: glyph 65, row 0 gives 455 + 0 + 1 = 456, stored as 0xC8.
  return static_cast<uint8_t>((g * 7 + r * 13 + 1) & 0xFF);
}

std::vector<uint8_t> TestPsf1() {
  // The PSF1 magic, mode 0 for 256 glyphs with no Unicode table, then 16 bytes per glyph.
  std::vector<uint8_t> bytes = {0x36, 0x04, 0x00, 16};
  for (int g = 0; g < 256; ++g) {
    for (int r = 0; r < 16; ++r) bytes.push_back(TestGlyphRow(g, r));
  }
  return bytes;
}

std::string TempDir(const std::string& name) {
  // One per process too: test runs of two builds may overlap.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("klar_sdl_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace klar::testing
