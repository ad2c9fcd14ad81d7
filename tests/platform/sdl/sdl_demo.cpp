// A manual check of the SDL platform (not installed): the 90 x 30 screen with the bar
// glyphs, all attribute colours and the border, and the keyboard shown as the program
// sees it. Letter keys play a note on the emulator; Space rings the bell; Esc quits.
//   sdl_demo [--font FILE] [--record FILE.wav|FILE.vgm] [--no-chip]
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sdl/sdl_platform.h"

namespace {

// Each byte goes to its own cell with no wrapping, so the caller has to fit the text to the row.
// The cast keeps bytes such as 0xC9 from turning negative where char is signed.
void Write(klar::TextScreen& s, int col, int row, const std::string& text, uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    s.Put(col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
  }
}

// Address first, then data, each followed by reads whose values are dropped: they only pass the
// bus time the chip needs before the next access.
void WriteRegister(klar::Platform& p, uint8_t reg, uint8_t value) {
  p.OplWriteAddress(reg);
  for (int i = 0; i < 6; ++i) p.OplReadStatus();
  p.OplWriteData(value);
  for (int i = 0; i < 35; ++i) p.OplReadData();
}

// Sets up channel 0, where registers 3 apart address the modulator and then the carrier. Pitch and
// key-on are left to the main loop.
void SetUpVoice(klar::Platform& p) {
  WriteRegister(p, 0x20, 0x01);  // modulator: multiplier 1
  WriteRegister(p, 0x23, 0x01);
  WriteRegister(p, 0x40, 0x10);
  WriteRegister(p, 0x43, 0x00);
  WriteRegister(p, 0x60, 0xF2);
  WriteRegister(p, 0x63, 0xF2);
  WriteRegister(p, 0x80, 0x54);
  WriteRegister(p, 0x83, 0x54);
  WriteRegister(p, 0xC0, 0x06);
}

}  // namespace

int main(int argc, char** argv) {
  klar::SdlOptions options;
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value fails the bound check and is ignored; the increment
    // below skips the value so it is not read as an option.
    if (!std::strcmp(argv[i], "--font") && i + 1 < argc) {
      options.font_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--record") && i + 1 < argc) {
      options.record_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--no-chip")) {
      options.backend = klar::SdlOptions::Backend::kNone;
    }
  }
  std::string error;
  auto platform = klar::SdlPlatform::Create(options, error);
  if (!platform) {
    std::fprintf(stderr, "sdl_demo: %s\n", error.c_str());
    return 1;
  }
  klar::TextScreen& s = platform->Screen();
  s.SetMode(klar::kScreenColumns, klar::kScreenRows);
  for (int k = 0; k < klar::kUserGlyphCount; ++k) {
    // Glyph k is blank above row k and filled from there down, so glyph 0 is the tallest bar and
    // each next one is a row shorter.
    for (int r = 0; r < klar::kGlyphHeight; ++r) s.user_glyphs[k][r] = r < k ? 0 : 0xFE;
  }
  s.user_glyphs_loaded = true;
  s.palette[5] = {0, 0, 25};
  s.border = 1;
  Write(s, 1, 0, "klar SDL platform check - keys show below, letters play, Esc quits", 0x0F);
  for (int bg = 0; bg < 16; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      s.Put(2 + fg * 2, 2 + bg, 'A' + fg, static_cast<uint8_t>(bg * 16 + fg));
      s.Put(3 + fg * 2, 2 + bg, 0xDB, static_cast<uint8_t>(bg * 16 + fg));
    }
  }
  for (int k = 0; k < 16; ++k) s.Put(40 + k, 5, static_cast<uint8_t>(0xF0 + k), 0x0A);
  Write(s, 40, 7, "\xC9\xCD\xCD\xCD\xBB \xDA\xC4\xC4\xC4\xBF \xB0\xB1\xB2\xDB", 0x07);
  Write(s, 40, 8, "\xBA   \xBA \xB3   \xB3", 0x07);
  Write(s, 40, 9, "\xC8\xCD\xCD\xCD\xBC \xC0\xC4\xC4\xC4\xD9", 0x07);
  Write(s, 1, 29, std::string(88, ' '), 0x1F);
  Write(s, 2, 29, platform->HasAudioDevice() ? "sound: on" : "sound: silent", 0x1F);
  s.cursor_column = 3;
  s.cursor_row = 21;
  SetUpVoice(*platform);

  platform->SetTimerDivisor(2982950 / 125);
  int line = 0;
  for (;;) {
    const uint8_t ch = platform->ReadKey();
    // A 0 announces an extended key, whose code is the next read. Left unread, that code would be
    // taken for a character on the next pass.
    const uint8_t ext = ch == 0 ? platform->ReadKey() : 0;
    const klar::KeyboardState& kb = platform->Keyboard();
    char text[90];
    std::snprintf(text, sizeof text,
                  "key %3d ext 0x%02X  last scan 0x%02X  held: Ctrl %d Alt %d RShift %d", ch, ext,
                  kb.LastScanCode, kb.KeyStateTable[0x1D], kb.KeyStateTable[0x38],
                  kb.KeyStateTable[0x36]);
    Write(s, 2, 20 + line, std::string(80, ' '), 0x07);
    Write(s, 2, 20 + line, text, 0x07);
    line = (line + 1) % 8;
    if (ch == 27) break;
    if (ch == ' ') platform->Bell();
    if (ch >= 'a' && ch <= 'z') {
      // Runs from 345 for a to 845 for z, within the ten bits of the frequency number. For a, 345
      // is 0x159: 0x59 goes to 0xA0, and 0x20 | 0x10 | 0x01 = 0x31 to 0xB0.
      const uint16_t fnum = static_cast<uint16_t>(345 + (ch - 'a') * 20);
      // Key-off comes first because the chip starts a note only when the key bit goes from 0 to 1.
      WriteRegister(*platform, 0xB0, 0x00);
      WriteRegister(*platform, 0xA0, static_cast<uint8_t>(fnum & 0xFF));
      WriteRegister(*platform, 0xB0, static_cast<uint8_t>(0x20 | 4 << 2 | fnum >> 8));
    }
  }
  WriteRegister(*platform, 0xB0, 0x00);
  if (!platform->Shutdown(error)) {
    std::fprintf(stderr, "sdl_demo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
