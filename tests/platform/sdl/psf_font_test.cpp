/*
 * Runs bitmap fonts through the PSF parser and the file loader and compares the resulting glyph
 * rows with a formula, TestGlyphRow, which the in-memory fonts follow too. A glyph or row read
 * from the wrong offset therefore shows up as a wrong byte. The parser tests work on byte vectors;
 * the loader tests use files in a temporary directory, apart from the last, which reads an
 * installed console font.
 */
#include "platform/sdl/psf_font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "platform/sdl/sdl_platform.h"
#include "test_font.h"

namespace klar {
namespace {

using testing::TestGlyphRow;
using testing::TestPsf1;

// A failed ASSERT_EQ leaves only this helper, at the first wrong row; the test that called it
// carries on.
void ExpectTestGlyphs(const Font& font) {
  for (int g = 0; g < 256; ++g) {
    for (int r = 0; r < 16; ++r) {
      ASSERT_EQ(font.glyphs[g][r], TestGlyphRow(g, r)) << "glyph " << g << " row " << r;
    }
  }
}

std::vector<uint8_t> Psf2(uint32_t count, uint32_t width, uint32_t height) {
  // Rows are padded to whole bytes: width 8 and height 16 give 1 * 16 = 16 bytes a glyph, width 9
  // gives 2 * 16 = 32.
  const uint32_t bytes_per_glyph = (width + 7) / 8 * height;
  const uint32_t header[8] = {0x864AB572, 0, 32, 0, count, bytes_per_glyph, height, width};
  std::vector<uint8_t> bytes;
  for (uint32_t v : header) {
    // Header fields are stored low byte first, so the magic number starts with the byte 0x72.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  for (uint32_t g = 0; g < count; ++g) {
    for (uint32_t r = 0; r < bytes_per_glyph; ++r) {
      bytes.push_back(TestGlyphRow(static_cast<int>(g % 256), static_cast<int>(r)));
    }
  }
  return bytes;
}

TEST(ParsePsf, Version1) {
  Font font;
  std::string error;
  ASSERT_TRUE(ParsePsf(TestPsf1(), font, error)) << error;
  ExpectTestGlyphs(font);
}

TEST(ParsePsf, Version1With512GlyphsTakesTheFirst256) {
  std::vector<uint8_t> bytes = TestPsf1();
  // Byte 2 is the mode, where 1 announces 512 glyphs. The data grows to match, and the added half
  // is filled with 0xAA to tell it from the first 256.
  bytes[2] = 0x01;
  bytes.resize(4 + 512 * 16, 0xAA);
  Font font;
  std::string error;
  ASSERT_TRUE(ParsePsf(bytes, font, error)) << error;
  ExpectTestGlyphs(font);
}

TEST(ParsePsf, Version2) {
  Font font;
  std::string error;
  ASSERT_TRUE(ParsePsf(Psf2(256, 8, 16), font, error)) << error;
  ExpectTestGlyphs(font);
}

TEST(ParsePsf, RefusesWhatItCannotDraw) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> short_psf1 = TestPsf1();
  // One glyph short of the 256 the header promises: 4 + 255 * 16 = 4084 bytes.
  short_psf1.resize(4 + 255 * 16);
  std::vector<uint8_t> psf1_8 = TestPsf1();
  psf1_8[3] = 8;
  const Case cases[] = {
      {"empty", {}, "is not a PSF font"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "is not a PSF font"},
      {"cut short", short_psf1, "is cut short"},
      {"8 lines high", psf1_8, "8-pixel-high"},
      {"9 wide", Psf2(256, 9, 16), "9 x 16"},
      {"too few glyphs", Psf2(128, 8, 16), "only 128 glyphs"},
  };
  for (const Case& c : cases) {
    Font font;
    std::string error;
    EXPECT_FALSE(ParsePsf(c.bytes, font, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(LoadPsfFont, ReadsGzipAndPlainFiles) {
  const std::string dir = testing::TempDir("psf");
  const std::vector<uint8_t> psf = TestPsf1();
  testing::WriteFile(dir + "/plain.psf", psf);
  gzFile gz = gzopen((dir + "/packed.psf.gz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, psf.data(), static_cast<unsigned>(psf.size())),
            static_cast<int>(psf.size()));
  // Closing writes out the compressed data still buffered, so it must come before the load.
  gzclose(gz);
  for (const char* name : {"/plain.psf", "/packed.psf.gz"}) {
    Font font;
    std::string error;
    ASSERT_TRUE(LoadPsfFont(dir + name, font, error)) << name << ": " << error;
    ExpectTestGlyphs(font);
  }
  std::filesystem::remove_all(dir);
}

TEST(LoadPsfFont, MissingOrDamagedFileIsAMessage) {
  const std::string dir = testing::TempDir("psf_bad");
  Font font;
  std::string error;
  EXPECT_FALSE(LoadPsfFont(dir + "/none.psf.gz", font, error));
  EXPECT_NE(error.find(dir + "/none.psf.gz"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

  // The ten-byte gzip header is valid and the damage begins after it, so the failure comes while
  // unpacking, not while opening.
  std::vector<uint8_t> broken_gzip = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF};
  testing::WriteFile(dir + "/broken.psf.gz", broken_gzip);
  EXPECT_FALSE(LoadPsfFont(dir + "/broken.psf.gz", font, error));
  EXPECT_NE(error.find("broken.psf.gz"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST(LoadPsfFont, TheConsoleDefaultFont) {
  if (!std::filesystem::exists(kDefaultFontPath)) GTEST_SKIP() << "console-data is not installed";
  Font font;
  std::string error;
  ASSERT_TRUE(LoadPsfFont(kDefaultFontPath, font, error)) << error;
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(font.glyphs[' '][r], 0) << r;
    EXPECT_EQ(font.glyphs[0xDB][r], 0xFF) << r;  // full block
  }
  int lit = 0;
  // Counts the rows of A with a pixel set; at least 7 of the 16 must have one.
  for (uint8_t row : font.glyphs['A']) lit += row != 0;
  EXPECT_GT(lit, 6);
  // Code page 437 order: the single vertical line 0xB3 is one column the whole height.
  for (int r = 0; r < 16; ++r) EXPECT_NE(font.glyphs[0xB3][r], 0) << r;
}

}  // namespace
}  // namespace klar
