/*
 * Follows a key press from SDL to the program: an SDL scancode becomes a PC scan code, that code
 * becomes raw bytes, and the bytes update the key tables as a PC keyboard interrupt handler would.
 * It also checks which character or extended code a key gives under a set of modifiers, and which
 * keys leave their character to the keyboard layout. Each test builds its own state or table, so
 * the tests can run in any order.
 */
#include "platform/sdl/key_translation.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace klar::keys {
namespace {

// Puts both fields into one string, so a mismatch prints as a readable code: {0x1D, true} gives
// "E0 1D" and {0x1D, false} gives "1D".
std::string Show(PcScan k) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%02X", k.extended ? "E0 " : "", k.code);
  return buf;
}

TEST(PcScanForSdl, MapsEveryNoteKeyToItsSet1Code) {
  // The note keys go by position: these are the codes the pattern editor looks up.
  struct Case {
    int sdl;
    uint8_t code;
  };
  const Case cases[] = {
      {SDL_SCANCODE_Z, 0x2C},
      {SDL_SCANCODE_S, 0x1F},
      {SDL_SCANCODE_X, 0x2D},
      {SDL_SCANCODE_D, 0x20},
      {SDL_SCANCODE_C, 0x2E},
      {SDL_SCANCODE_V, 0x2F},
      {SDL_SCANCODE_G, 0x22},
      {SDL_SCANCODE_B, 0x30},
      {SDL_SCANCODE_H, 0x23},
      {SDL_SCANCODE_N, 0x31},
      {SDL_SCANCODE_J, 0x24},
      {SDL_SCANCODE_M, 0x32},
      {SDL_SCANCODE_COMMA, 0x33},
      {SDL_SCANCODE_L, 0x26},
      {SDL_SCANCODE_PERIOD, 0x34},
      {SDL_SCANCODE_SEMICOLON, 0x27},
      {SDL_SCANCODE_SLASH, 0x35},
      {SDL_SCANCODE_Q, 0x10},
      {SDL_SCANCODE_2, 0x03},
      {SDL_SCANCODE_W, 0x11},
      {SDL_SCANCODE_3, 0x04},
      {SDL_SCANCODE_E, 0x12},
      {SDL_SCANCODE_R, 0x13},
      {SDL_SCANCODE_5, 0x06},
      {SDL_SCANCODE_T, 0x14},
      {SDL_SCANCODE_6, 0x07},
      {SDL_SCANCODE_Y, 0x15},
      {SDL_SCANCODE_7, 0x08},
      {SDL_SCANCODE_U, 0x16},
      {SDL_SCANCODE_I, 0x17},
      {SDL_SCANCODE_9, 0x0A},
      {SDL_SCANCODE_O, 0x18},
      {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_P, 0x19},
      {SDL_SCANCODE_LEFTBRACKET, 0x1A},
      {SDL_SCANCODE_EQUALS, 0x0D},
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_BACKSLASH, 0x2B},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PcScanForSdl(c.sdl), (PcScan{c.code, false})) << "SDL scancode " << c.sdl;
  }
}

TEST(PcScanForSdl, HeldKeysAndExtendedKeys) {
  struct Case {
    int sdl;
    PcScan pc;
  };
  // Several pairs share a code and differ only in the flag: Delete and keypad period are both
  // 0x53, Up and keypad 8 both 0x48, Return and keypad Enter both 0x1C. F13 has no mapping and
  // gives code 0 with no prefix.
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01, false}},
      {SDL_SCANCODE_LCTRL, {0x1D, false}},
      {SDL_SCANCODE_RCTRL, {0x1D, true}},
      {SDL_SCANCODE_LALT, {0x38, false}},
      {SDL_SCANCODE_RALT, {0x38, true}},
      {SDL_SCANCODE_LSHIFT, {0x2A, false}},
      {SDL_SCANCODE_RSHIFT, {0x36, false}},
      {SDL_SCANCODE_F1, {0x3B, false}},
      {SDL_SCANCODE_F10, {0x44, false}},
      {SDL_SCANCODE_F11, {0x57, false}},
      {SDL_SCANCODE_F12, {0x58, false}},
      {SDL_SCANCODE_DELETE, {0x53, true}},
      {SDL_SCANCODE_KP_PERIOD, {0x53, false}},
      {SDL_SCANCODE_UP, {0x48, true}},
      {SDL_SCANCODE_DOWN, {0x50, true}},
      {SDL_SCANCODE_LEFT, {0x4B, true}},
      {SDL_SCANCODE_RIGHT, {0x4D, true}},
      {SDL_SCANCODE_KP_8, {0x48, false}},
      {SDL_SCANCODE_PAGEUP, {0x49, true}},
      {SDL_SCANCODE_KP_ENTER, {0x1C, true}},
      {SDL_SCANCODE_RETURN, {0x1C, false}},
      {SDL_SCANCODE_SPACE, {0x39, false}},
      {SDL_SCANCODE_NONUSBACKSLASH, {0x56, false}},
      {SDL_SCANCODE_F13, {0, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(PcScanForSdl(c.sdl)), Show(c.pc)) << "SDL scancode " << c.sdl;
  }
}

// The prefix byte passes through the same handler as ordinary codes. 0xE0 has the release bit 0x80
// set and 0x60 in its low seven bits, so it is recorded as a release of index 0x60 before the real
// code arrives.
TEST(KeyboardHandler, ExtendedPrefixRecordsAReleaseOfIndex60) {
  KeyboardState state;
  // Starts as held, because on an entry that was already 0 the release would leave no trace to
  // check.
  state.KeyStateTable[0x60] = 1;
  uint8_t bytes[2];
  ASSERT_EQ(ScanBytes({0x48, true}, true, bytes), 2);
  EXPECT_EQ(bytes[0], 0xE0);
  EXPECT_EQ(bytes[1], 0x48);
  EXPECT_TRUE(HandleScanByte(state, bytes[0]));
  EXPECT_EQ(state.KeyStateTable[0x60], 0);
  EXPECT_EQ(state.LastScanCode, 0x60);
  EXPECT_TRUE(HandleScanByte(state, bytes[1]));
  EXPECT_EQ(state.KeyStateTable[0x48], 1);
  EXPECT_EQ(state.LastScanCode, 0x48);

  ASSERT_EQ(ScanBytes({0x48, true}, false, bytes), 2);
  // A release is the press code with 0x80 added, so 0x48 becomes 0xC8.
  EXPECT_EQ(bytes[1], 0xC8);
  HandleScanByte(state, bytes[0]);
  HandleScanByte(state, bytes[1]);
  EXPECT_EQ(state.KeyStateTable[0x48], 0);
  EXPECT_EQ(state.LastScanCode, 0x48);
}

// The table is indexed by the code alone, so a program reading index 0x1D cannot tell the right
// Ctrl from the left one.
TEST(KeyboardHandler, RightCtrlSharesTheLeftIndex) {
  KeyboardState state;
  uint8_t bytes[2];
  const int n = ScanBytes({0x1D, true}, true, bytes);
  for (int i = 0; i < n; ++i) HandleScanByte(state, bytes[i]);
  EXPECT_EQ(state.KeyStateTable[0x1D], 1);
}

TEST(KeyboardHandler, SwallowsOneEventButRecordsIt) {
  KeyboardState state;
  // The flag covers a single scan byte. The press of 0x1E returns false, so it yields no key, yet
  // its table entry is set; the handler then clears the flag, and the release, 0x9E, is reported
  // as usual.
  state.SwallowNextKey = 1;
  EXPECT_FALSE(HandleScanByte(state, 0x1E));
  EXPECT_EQ(state.KeyStateTable[0x1E], 1);
  EXPECT_EQ(state.SwallowNextKey, 0);
  EXPECT_TRUE(HandleScanByte(state, 0x9E));
  EXPECT_EQ(state.KeyStateTable[0x1E], 0);
}

TEST(BiosKeyFor, StandardTables) {
  struct Case {
    const char* what;
    PcScan key;
    Modifiers mods;
    std::optional<BiosKey> want;
  };
  const Modifiers none{};
  const Modifiers shift{.shift = true};
  const Modifiers ctrl{.ctrl = true};
  const Modifiers alt{.alt = true};
  const Modifiers num{.num_lock = true};
  const Modifiers num_shift{.shift = true, .num_lock = true};
  const Modifiers caps{.caps_lock = true};
  const Modifiers caps_shift{.shift = true, .caps_lock = true};
  const std::optional<BiosKey> nothing;
  const auto ch = [](uint8_t c) { return std::optional<BiosKey>(BiosKey{c, 0}); };
  // An extended key has ch 0 and its code in the second field; a program sees it as two reads, 0
  // and then the code.
  const auto ext = [](uint8_t e) { return std::optional<BiosKey>(BiosKey{0, e}); };
  // Rules the rows sample: CapsLock flips Shift for letters but leaves 1 alone; NumLock and Shift
  // cancel out on keypad 8; Ctrl with a letter gives its place in the alphabet, so Z gives 26; Alt
  // wins when Ctrl is held as well. Function keys move by a fixed step per modifier: F1 is 0x3B,
  // with Shift 0x3B + 0x19 = 0x54, with Ctrl 0x3B + 0x23 = 0x5E, with Alt 0x3B + 0x2D = 0x68.
  const Case cases[] = {
      {"a", {0x1E, false}, none, ch('a')},
      {"Shift+a", {0x1E, false}, shift, ch('A')},
      {"CapsLock a", {0x1E, false}, caps, ch('A')},
      {"CapsLock Shift+a", {0x1E, false}, caps_shift, ch('a')},
      {"CapsLock 1", {0x02, false}, caps, ch('1')},
      {"Shift+1", {0x02, false}, shift, ch('!')},
      {"Ctrl+A", {0x1E, false}, ctrl, ch(1)},
      {"Ctrl+Z", {0x2C, false}, ctrl, ch(26)},
      {"Ctrl+L", {0x26, false}, ctrl, ch(12)},
      {"Ctrl+P", {0x19, false}, ctrl, ch(16)},
      {"Ctrl+Q", {0x10, false}, ctrl, ch(17)},
      {"Ctrl+S", {0x1F, false}, ctrl, ch(19)},
      {"Ctrl+I", {0x17, false}, ctrl, ch(9)},
      {"Ctrl+[", {0x1A, false}, ctrl, ch(27)},
      {"Ctrl+2", {0x03, false}, ctrl, ext(0x03)},
      {"Ctrl+1", {0x02, false}, ctrl, nothing},
      {"Alt+A", {0x1E, false}, alt, ext(0x1E)},
      {"Alt+W", {0x11, false}, alt, ext(0x11)},
      {"Alt+P", {0x19, false}, alt, ext(0x19)},
      {"Alt+Ctrl+P", {0x19, false}, {.ctrl = true, .alt = true}, ext(0x19)},
      {"Alt+1", {0x02, false}, alt, ext(0x78)},
      {"Alt+9", {0x0A, false}, alt, ext(0x80)},
      {"Alt+0", {0x0B, false}, alt, ext(0x81)},
      {"F1", {0x3B, false}, none, ext(0x3B)},
      {"F10", {0x44, false}, none, ext(0x44)},
      {"Shift+F1", {0x3B, false}, shift, ext(0x54)},
      {"Shift+F10", {0x44, false}, shift, ext(0x5D)},
      {"Ctrl+F1", {0x3B, false}, ctrl, ext(0x5E)},
      {"Ctrl+F8", {0x42, false}, ctrl, ext(0x65)},
      {"Alt+F1", {0x3B, false}, alt, ext(0x68)},
      {"Alt+F8", {0x42, false}, alt, ext(0x6F)},
      {"F11", {0x57, false}, none, nothing},
      {"F12", {0x58, false}, shift, nothing},
      {"Esc", {0x01, false}, none, ch(27)},
      {"Enter", {0x1C, false}, none, ch(13)},
      {"Ctrl+Enter", {0x1C, false}, ctrl, ch(10)},
      {"keypad Enter", {0x1C, true}, none, ch(13)},
      {"Backspace", {0x0E, false}, none, ch(8)},
      {"Tab", {0x0F, false}, none, ch(9)},
      {"Shift+Tab", {0x0F, false}, shift, ext(0x0F)},
      {"Space", {0x39, false}, none, ch(' ')},
      {"Alt+Space", {0x39, false}, alt, ch(' ')},
      {"Up", {0x48, true}, none, ext(0x48)},
      {"Shift+Up", {0x48, true}, shift, ext(0x48)},
      {"Down", {0x50, true}, num, ext(0x50)},
      {"Left", {0x4B, true}, none, ext(0x4B)},
      {"Right", {0x4D, true}, none, ext(0x4D)},
      {"Home", {0x47, true}, none, ext(0x47)},
      {"End", {0x4F, true}, none, ext(0x4F)},
      {"Ins", {0x52, true}, none, ext(0x52)},
      {"Del", {0x53, true}, none, ext(0x53)},
      {"PgUp", {0x49, true}, none, ext(0x49)},
      {"PgDn", {0x51, true}, none, ext(0x51)},
      {"Ctrl+PgUp", {0x49, true}, ctrl, ext(0x84)},
      {"Ctrl+PgDn", {0x51, true}, ctrl, ext(0x76)},
      {"Ctrl+Up", {0x48, true}, ctrl, nothing},
      {"Alt+Up", {0x48, true}, alt, nothing},
      {"keypad 8", {0x48, false}, none, ext(0x48)},
      {"keypad 8, NumLock", {0x48, false}, num, ch('8')},
      {"keypad Shift+8, NumLock", {0x48, false}, num_shift, ext(0x48)},
      {"keypad Shift+8", {0x48, false}, shift, ch('8')},
      {"keypad 5", {0x4C, false}, none, nothing},
      {"keypad -", {0x4A, false}, none, ch('-')},
      {"keypad /", {0x35, true}, none, ch('/')},
      {"Left Shift", {0x2A, false}, none, nothing},
      {"Right Alt", {0x38, true}, none, nothing},
      {"Windows key", {0x5B, true}, none, nothing},
      {"no key", {0, false}, none, nothing},
  };
  for (const Case& c : cases) {
    const std::optional<BiosKey> got = BiosKeyFor(c.key, c.mods);
    // Has to be an assertion that ends the test: if only one side held a value, the code below
    // could go on to read an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->ch, c.want->ch) << c.what;
    // The extended field counts only when ch is 0, so for ordinary characters its value is left
    // unchecked.
    if (c.want->ch == 0) {
      EXPECT_EQ(got->extended, c.want->extended) << c.what;
    }
  }
}

// True marks keys whose character depends on the user's layout and so comes from SDL's text event;
// for the false ones the key event itself has to supply the key. Taking a key from both would type
// it twice.
TEST(TypesText, PrintableKeysComeFromTheLayout) {
  EXPECT_TRUE(TypesText({0x1E, false}, {}));  // a
  EXPECT_TRUE(TypesText({0x02, false}, {}));  // 1
  EXPECT_TRUE(TypesText({0x29, false}, {}));  // `
  EXPECT_TRUE(TypesText({0x56, false}, {}));  // the key beside left Shift
  EXPECT_TRUE(TypesText({0x35, true}, {}));   // keypad /
  EXPECT_TRUE(TypesText({0x48, false}, {.num_lock = true}));
  EXPECT_FALSE(TypesText({0x48, false}, {}));
  EXPECT_FALSE(TypesText({0x48, true}, {.num_lock = true}));  // the grey Up
  EXPECT_FALSE(TypesText({0x39, false}, {}));                 // Space: always 32
  EXPECT_FALSE(TypesText({0x1C, false}, {}));
  EXPECT_FALSE(TypesText({0x3B, false}, {}));
  EXPECT_FALSE(TypesText({0x0F, false}, {}));
}

// Both cases of a letter give the same kind of answer, its position code, and 0 is returned for a
// character outside a to z, such as a digit or the accented 0x00E9.
TEST(LetterScan, UsPositions) {
  EXPECT_EQ(LetterScan('a'), 0x1E);
  EXPECT_EQ(LetterScan('Q'), 0x10);
  EXPECT_EQ(LetterScan('z'), 0x2C);
  EXPECT_EQ(LetterScan('m'), 0x32);
  EXPECT_EQ(LetterScan('1'), 0);
  EXPECT_EQ(LetterScan(0x00E9), 0);
}

}  // namespace
}  // namespace klar::keys
