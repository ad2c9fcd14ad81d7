// A made-up console font for tests, so they need no installed font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klar::testing {

// The row pattern of glyph g, row r in the test font.
uint8_t TestGlyphRow(int g, int r);
// A PSF1 file (256 glyphs of 8 x 16) holding that font.
std::vector<uint8_t> TestPsf1();
// A fresh directory for one test's files, removed by the caller if it cares.
std::string TempDir(const std::string& name);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace klar::testing
