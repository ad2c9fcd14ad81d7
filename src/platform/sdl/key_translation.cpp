/*
 * Turns SDL scancodes into what a PC program expects from its keyboard. PcScanForSdl gives the
 * set-1 code, and from there two paths part: ScanBytes and HandleScanByte carry presses and
 * releases into the key state table, while BiosKeyFor picks a character and scan code from a table
 * built at compile time, by modifier layer. TypesText and LetterScan answer side questions about
 * the same codes. The only state changed is the KeyboardState passed in; the tables are constant.
 */
#include "platform/sdl/key_translation.h"

#include <SDL_scancode.h>

#include <array>

namespace klar::keys {

namespace {

// SDL scancode -> set-1 make code, for the keys of a 102-key PC keyboard.
struct ScanEntry {
  int sdl;
  PcScan pc;
};

// Searched from the top by SDL code, which appears once per entry. PC codes do repeat: both
// backslash positions give 0x2B, and keypad 7 and Home share 0x47, told apart only by the prefix
// flag.
constexpr ScanEntry kScanTable[] = {
    {SDL_SCANCODE_ESCAPE, {0x01, false}},
    {SDL_SCANCODE_1, {0x02, false}},
    {SDL_SCANCODE_2, {0x03, false}},
    {SDL_SCANCODE_3, {0x04, false}},
    {SDL_SCANCODE_4, {0x05, false}},
    {SDL_SCANCODE_5, {0x06, false}},
    {SDL_SCANCODE_6, {0x07, false}},
    {SDL_SCANCODE_7, {0x08, false}},
    {SDL_SCANCODE_8, {0x09, false}},
    {SDL_SCANCODE_9, {0x0A, false}},
    {SDL_SCANCODE_0, {0x0B, false}},
    {SDL_SCANCODE_MINUS, {0x0C, false}},
    {SDL_SCANCODE_EQUALS, {0x0D, false}},
    {SDL_SCANCODE_BACKSPACE, {0x0E, false}},
    {SDL_SCANCODE_TAB, {0x0F, false}},
    {SDL_SCANCODE_Q, {0x10, false}},
    {SDL_SCANCODE_W, {0x11, false}},
    {SDL_SCANCODE_E, {0x12, false}},
    {SDL_SCANCODE_R, {0x13, false}},
    {SDL_SCANCODE_T, {0x14, false}},
    {SDL_SCANCODE_Y, {0x15, false}},
    {SDL_SCANCODE_U, {0x16, false}},
    {SDL_SCANCODE_I, {0x17, false}},
    {SDL_SCANCODE_O, {0x18, false}},
    {SDL_SCANCODE_P, {0x19, false}},
    {SDL_SCANCODE_LEFTBRACKET, {0x1A, false}},
    {SDL_SCANCODE_RIGHTBRACKET, {0x1B, false}},
    {SDL_SCANCODE_RETURN, {0x1C, false}},
    {SDL_SCANCODE_LCTRL, {0x1D, false}},
    {SDL_SCANCODE_A, {0x1E, false}},
    {SDL_SCANCODE_S, {0x1F, false}},
    {SDL_SCANCODE_D, {0x20, false}},
    {SDL_SCANCODE_F, {0x21, false}},
    {SDL_SCANCODE_G, {0x22, false}},
    {SDL_SCANCODE_H, {0x23, false}},
    {SDL_SCANCODE_J, {0x24, false}},
    {SDL_SCANCODE_K, {0x25, false}},
    {SDL_SCANCODE_L, {0x26, false}},
    {SDL_SCANCODE_SEMICOLON, {0x27, false}},
    {SDL_SCANCODE_APOSTROPHE, {0x28, false}},
    {SDL_SCANCODE_GRAVE, {0x29, false}},
    {SDL_SCANCODE_LSHIFT, {0x2A, false}},
    {SDL_SCANCODE_BACKSLASH, {0x2B, false}},
    {SDL_SCANCODE_NONUSHASH, {0x2B, false}},
    {SDL_SCANCODE_Z, {0x2C, false}},
    {SDL_SCANCODE_X, {0x2D, false}},
    {SDL_SCANCODE_C, {0x2E, false}},
    {SDL_SCANCODE_V, {0x2F, false}},
    {SDL_SCANCODE_B, {0x30, false}},
    {SDL_SCANCODE_N, {0x31, false}},
    {SDL_SCANCODE_M, {0x32, false}},
    {SDL_SCANCODE_COMMA, {0x33, false}},
    {SDL_SCANCODE_PERIOD, {0x34, false}},
    {SDL_SCANCODE_SLASH, {0x35, false}},
    {SDL_SCANCODE_RSHIFT, {0x36, false}},
    {SDL_SCANCODE_KP_MULTIPLY, {0x37, false}},
    {SDL_SCANCODE_LALT, {0x38, false}},
    {SDL_SCANCODE_SPACE, {0x39, false}},
    {SDL_SCANCODE_CAPSLOCK, {0x3A, false}},
    {SDL_SCANCODE_F1, {0x3B, false}},
    {SDL_SCANCODE_F2, {0x3C, false}},
    {SDL_SCANCODE_F3, {0x3D, false}},
    {SDL_SCANCODE_F4, {0x3E, false}},
    {SDL_SCANCODE_F5, {0x3F, false}},
    {SDL_SCANCODE_F6, {0x40, false}},
    {SDL_SCANCODE_F7, {0x41, false}},
    {SDL_SCANCODE_F8, {0x42, false}},
    {SDL_SCANCODE_F9, {0x43, false}},
    {SDL_SCANCODE_F10, {0x44, false}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x45, false}},
    {SDL_SCANCODE_SCROLLLOCK, {0x46, false}},
    {SDL_SCANCODE_KP_7, {0x47, false}},
    {SDL_SCANCODE_KP_8, {0x48, false}},
    {SDL_SCANCODE_KP_9, {0x49, false}},
    {SDL_SCANCODE_KP_MINUS, {0x4A, false}},
    {SDL_SCANCODE_KP_4, {0x4B, false}},
    {SDL_SCANCODE_KP_5, {0x4C, false}},
    {SDL_SCANCODE_KP_6, {0x4D, false}},
    {SDL_SCANCODE_KP_PLUS, {0x4E, false}},
    {SDL_SCANCODE_KP_1, {0x4F, false}},
    {SDL_SCANCODE_KP_2, {0x50, false}},
    {SDL_SCANCODE_KP_3, {0x51, false}},
    {SDL_SCANCODE_KP_0, {0x52, false}},
    {SDL_SCANCODE_KP_PERIOD, {0x53, false}},
    {SDL_SCANCODE_NONUSBACKSLASH, {0x56, false}},
    {SDL_SCANCODE_F11, {0x57, false}},
    {SDL_SCANCODE_F12, {0x58, false}},
    // The keys that came with the 101-key keyboard send the 0xE0 prefix.
    {SDL_SCANCODE_KP_ENTER, {0x1C, true}},
    {SDL_SCANCODE_RCTRL, {0x1D, true}},
    {SDL_SCANCODE_KP_DIVIDE, {0x35, true}},
    {SDL_SCANCODE_PRINTSCREEN, {0x37, true}},
    {SDL_SCANCODE_RALT, {0x38, true}},
    {SDL_SCANCODE_HOME, {0x47, true}},
    {SDL_SCANCODE_UP, {0x48, true}},
    {SDL_SCANCODE_PAGEUP, {0x49, true}},
    {SDL_SCANCODE_LEFT, {0x4B, true}},
    {SDL_SCANCODE_RIGHT, {0x4D, true}},
    {SDL_SCANCODE_END, {0x4F, true}},
    {SDL_SCANCODE_DOWN, {0x50, true}},
    {SDL_SCANCODE_PAGEDOWN, {0x51, true}},
    {SDL_SCANCODE_INSERT, {0x52, true}},
    {SDL_SCANCODE_DELETE, {0x53, true}},
    {SDL_SCANCODE_LGUI, {0x5B, true}},
    {SDL_SCANCODE_RGUI, {0x5C, true}},
    {SDL_SCANCODE_APPLICATION, {0x5D, true}},
};

// The BIOS key table by set-1 code, one column per modifier layer. An entry is the word
// the BIOS stores: scan code in the high byte, character in the low byte; 0 = no key.
struct Layers {
  uint16_t normal, shift, ctrl, alt;
};

// Zero can stand for no key because a real entry has a non-zero high byte, even when its character
// is 0, as in 0x0300 for Ctrl+2.
constexpr uint16_t kNone = 0;

// Covers codes 0x00 to 0x58. Entries start out zeroed, so keys not filled in below, such as the
// Shift keys, F11 and F12, give no BIOS key.
constexpr std::array<Layers, 0x59> MakeBiosTable() {
  std::array<Layers, 0x59> t{};
  t[0x01] = {0x011B, 0x011B, 0x011B, kNone};
  // Digit row: Ctrl gives only 2 (NUL as 0, 3), 6 (RS) and - (US); Alt+1..0 are 0x78..0x81.
  constexpr const char* kDigits = "1234567890-=";
  constexpr const char* kShiftedDigits = "!@#$%^&*()_+";
  for (int i = 0; i < 12; ++i) {
    // For i = 0 the scan code is 0x02, and the layers become 0x0231 ('1'), 0x0221 ('!'), none and
    // 0x7800.
    const uint16_t scan = static_cast<uint16_t>(0x02 + i);
    t[scan] = {static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(kDigits[i])),
               static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(kShiftedDigits[i])), kNone,
               static_cast<uint16_t>((0x78 + i) << 8)};
  }
  // These three must come after the loop, which clears the Ctrl layer of the whole row.
  t[0x03].ctrl = 0x0300;
  t[0x07].ctrl = 0x071E;
  t[0x0C].ctrl = 0x0C1F;
  t[0x0E] = {0x0E08, 0x0E08, 0x0E7F, kNone};
  t[0x0F] = {0x0F09, 0x0F00, kNone, kNone};
  // Letters: Ctrl gives 1..26, Alt gives 0 and the scan code.
  constexpr const char* kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // Codes run on within a row but not from one row to the next, so each row needs its own start.
  constexpr uint16_t kRowStart[] = {0x10, 0x1E, 0x2C};
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; kLetterRows[row][i]; ++i) {
      const char c = kLetterRows[row][i];
      const uint16_t scan = static_cast<uint16_t>(kRowStart[row] + i);
      // For 'q' at 0x10 this gives 0x1071, 0x1051 for 'Q', 0x1011 for Ctrl (17th letter) and
      // 0x1000 for Alt.
      t[scan] = {static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(c)),
                 static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(c - 'a' + 'A')),
                 static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(c - 'a' + 1)),
                 static_cast<uint16_t>(scan << 8)};
    }
  }
  t[0x1A] = {0x1A5B, 0x1A7B, 0x1A1B, kNone};
  t[0x1B] = {0x1B5D, 0x1B7D, 0x1B1D, kNone};
  t[0x1C] = {0x1C0D, 0x1C0D, 0x1C0A, kNone};
  t[0x27] = {0x273B, 0x273A, kNone, kNone};
  t[0x28] = {0x2827, 0x2822, kNone, kNone};
  t[0x29] = {0x2960, 0x297E, kNone, kNone};
  t[0x2B] = {0x2B5C, 0x2B7C, 0x2B1C, kNone};
  t[0x33] = {0x332C, 0x333C, kNone, kNone};
  t[0x34] = {0x342E, 0x343E, kNone, kNone};
  t[0x35] = {0x352F, 0x353F, kNone, kNone};
  t[0x37] = {0x372A, 0x372A, kNone, kNone};
  // Space is the one key here whose word is the same in all four layers, Alt included.
  t[0x39] = {0x3920, 0x3920, 0x3920, 0x3920};
  for (uint16_t f = 0; f < 10; ++f) {
    // Outside the normal layer the high byte is an extended code rather than the key's own scan
    // code: F1 gives 0x3B, then 0x54 with Shift, 0x5E with Ctrl and 0x68 with Alt.
    t[0x3B + f] = {static_cast<uint16_t>((0x3B + f) << 8), static_cast<uint16_t>((0x54 + f) << 8),
                   static_cast<uint16_t>((0x5E + f) << 8), static_cast<uint16_t>((0x68 + f) << 8)};
  }
  // Keypad, NumLock off: the cursor block. Shift holds the digits (see KeypadDigit).
  t[0x47] = {0x4700, 0x4737, 0x7700, kNone};
  t[0x48] = {0x4800, 0x4838, kNone, kNone};
  t[0x49] = {0x4900, 0x4939, 0x8400, kNone};
  t[0x4A] = {0x4A2D, 0x4A2D, kNone, kNone};
  t[0x4B] = {0x4B00, 0x4B34, 0x7300, kNone};
  // Keypad 5 has no cursor function, so it gives a key only in the digit layer.
  t[0x4C] = {kNone, 0x4C35, kNone, kNone};
  t[0x4D] = {0x4D00, 0x4D36, 0x7400, kNone};
  t[0x4E] = {0x4E2B, 0x4E2B, kNone, kNone};
  t[0x4F] = {0x4F00, 0x4F31, 0x7500, kNone};
  t[0x50] = {0x5000, 0x5032, kNone, kNone};
  t[0x51] = {0x5100, 0x5133, 0x7600, kNone};
  t[0x52] = {0x5200, 0x5230, kNone, kNone};
  t[0x53] = {0x5300, 0x532E, kNone, kNone};
  t[0x56] = {0x565C, 0x567C, kNone, kNone};
  return t;
}

constexpr std::array<Layers, 0x59> kBiosTable = MakeBiosTable();

// Looks at the code alone, so it also holds for the grey cursor keys that share these codes;
// callers test the prefix first. Minus (0x4A) and plus (0x4E) sit inside the range but ignore
// NumLock.
bool IsKeypadCursorKey(uint8_t code) {
  return code >= 0x47 && code <= 0x53 && code != 0x4A && code != 0x4E;
}

// Splits a table word into character and scan code: 0x071E becomes character 0x1E with scan code
// 0x07.
std::optional<BiosKey> FromWord(uint16_t word) {
  if (word == kNone) return std::nullopt;
  return BiosKey{static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

}  // namespace

PcScan PcScanForSdl(int sdl_scancode) {
  for (const ScanEntry& e : kScanTable) {
    if (e.sdl == sdl_scancode) return e.pc;
  }
  // An SDL key without an entry gives an empty PcScan.
  return {};
}

// Returns the number of bytes written, so `out` needs room for two. Releasing Up gives 0xE0 0xC8,
// its code 0x48 with bit 7 set; releasing keypad 8 gives just 0xC8.
int ScanBytes(PcScan key, bool pressed, uint8_t out[2]) {
  const uint8_t code = static_cast<uint8_t>(key.code | (pressed ? 0 : 0x80));
  if (!key.extended) {
    out[0] = code;
    return 1;
  }
  out[0] = 0xE0;
  out[1] = code;
  return 2;
}

// Takes one byte at a time and remembers no prefix, so Up and keypad 8 share entry 0x48 of the
// state table.
bool HandleScanByte(KeyboardState& state, uint8_t byte) {
  const uint8_t index = byte & 0x7F;
  state.KeyStateTable[index] = (byte & 0x80) ? 0 : 1;
  state.LastScanCode = index;
  // The state is already updated here: swallowing affects only the result, where false means this
  // byte used up the flag.
  if (state.SwallowNextKey == 1) {
    state.SwallowNextKey = 0;
    return false;
  }
  return true;
}

std::optional<BiosKey> BiosKeyFor(PcScan key, Modifiers mods) {
  // Keeps the table index in range; the Windows keys, from 0x5B up, drop out here.
  if (key.code == 0 || key.code >= kBiosTable.size()) return std::nullopt;
  if (key.extended) {
    // The grey keys: the cursor block ignores NumLock and Shift; Enter and / as on the
    // main block; nothing for the rest (right Ctrl and Alt, the Windows keys, PrtSc).
    if (IsKeypadCursorKey(key.code)) {
      if (mods.alt) return std::nullopt;
      const Layers& l = kBiosTable[key.code];
      return FromWord(mods.ctrl ? l.ctrl : l.normal);
    }
    // Calls itself once without the prefix, so Ctrl gives character 10 here as well and Alt gives
    // nothing.
    if (key.code == 0x1C) return BiosKeyFor({0x1C, false}, mods);
    if (key.code == 0x35) {
      // The table is not used for this key because its Shift layer holds '?', while the grey key
      // stays '/' with Shift down.
      if (mods.alt || mods.ctrl) return std::nullopt;
      return BiosKey{'/', 0x35};
    }
    return std::nullopt;
  }
  const Layers& l = kBiosTable[key.code];
  // The order sets the priority: Alt beats Ctrl, and Ctrl beats Shift, so Ctrl+Alt+Q reads the Alt
  // layer.
  if (mods.alt) return FromWord(l.alt);
  if (mods.ctrl) return FromWord(l.ctrl);
  bool shifted = mods.shift;
  if (IsKeypadCursorKey(key.code)) {
    shifted = mods.num_lock != mods.shift;  // the digits when exactly one of the two is on
  } else if (mods.caps_lock && key.code >= 0x10 && key.code <= 0x32) {
    // The code range also holds punctuation, which CapsLock must leave alone, so the unshifted
    // character decides. With CapsLock and Shift both on, a letter comes out lower case.
    const uint8_t ch = static_cast<uint8_t>(l.normal & 0xFF);
    if (ch >= 'a' && ch <= 'z') shifted = !shifted;
  }
  return FromWord(shifted ? l.shift : l.normal);
}

// Tells whether the key stands for a printable character, going by position. The gaps between the
// ranges leave out Backspace, Tab, Enter, Ctrl and Shift, and Space (0x39) is not counted either.
// Ctrl and Alt in `mods` make no difference.
bool TypesText(PcScan key, Modifiers mods) {
  if (key.extended) return key.code == 0x35;
  const uint8_t c = key.code;
  if (c >= 0x02 && c <= 0x0D) return true;
  if (c >= 0x10 && c <= 0x1B) return true;
  if (c >= 0x1E && c <= 0x29) return true;
  if (c >= 0x2B && c <= 0x35) return true;
  if (c == 0x37 || c == 0x4A || c == 0x4E || c == 0x56) return true;
  // The same test as in BiosKeyFor, so a keypad key counts as text exactly when it gives its digit
  // or point there.
  if (IsKeypadCursorKey(c)) return mods.num_lock != mods.shift;
  return false;
}

// The table runs in alphabetical order: 'C' is folded to 'c', index 2, and gives 0x2E. Anything
// outside A..Z and a..z, accented letters included, returns 0 before the table is read.
uint8_t LetterScan(char32_t letter) {
  if (letter >= 'A' && letter <= 'Z') letter = letter - 'A' + 'a';
  if (letter < 'a' || letter > 'z') return 0;
  static constexpr uint8_t kScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  return kScans[letter - 'a'];
}

}  // namespace klar::keys
