// From SDL's keyboard to the PC's: SDL scancodes to set-1 scan codes, the keyboard
// interrupt's handling of each scan byte, the BIOS key codes of each key and modifier
// layer, and typed text to code page 437. Pure functions; the platform feeds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace klar::keys {

// A key as the keyboard sends it in scan code set 1: its make code, and whether the
// code is preceded by the 0xE0 prefix (the grey cursor block, right Ctrl and Alt ...).
struct PcScan {
  uint8_t code = 0;  // 0: a key the PC keyboard does not have
  bool extended = false;
  bool operator==(const PcScan&) const = default;
};

// `sdl_scancode` is an SDL_Scancode value (USB HID usage).
PcScan PcScanForSdl(int sdl_scancode);

// The bytes the keyboard sends for a press or release: the prefix (if any), then the
// code, with bit 7 set on a release. Returns how many (1 or 2).
int ScanBytes(PcScan key, bool pressed, uint8_t out[2]);

// The keyboard interrupt for one scan byte: records the key's state and LastScanCode,
// and says whether the byte is passed on to the BIOS (false when SwallowNextKey ate it).
// The 0xE0 prefix is a byte like any other: it records a release of index 0x60.
bool HandleScanByte(KeyboardState& state, uint8_t byte);

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
  bool caps_lock = false;
};

// What the BIOS puts into the key buffer: a character, or 0 and an extended code.
struct BiosKey {
  uint8_t ch = 0;
  uint8_t extended = 0;
  bool operator==(const BiosKey&) const = default;
};

// The BIOS key of a key press under the given modifiers, by the standard PC keyboard
// tables (US layout for the characters); nothing for modifier keys and for the
// combinations the BIOS key read drops (F11, F12, Ctrl+Up ...). Alt wins over Ctrl,
// Ctrl over Shift, as in the BIOS.
std::optional<BiosKey> BiosKeyFor(PcScan key, Modifiers mods);

// Whether a press of this key without Ctrl or Alt types a character, which then comes
// from the user's layout (the text input) rather than from the tables.
bool TypesText(PcScan key, Modifiers mods);

// The set-1 code of a letter key on a US keyboard ('a'..'z'), or 0. Ctrl and Alt with a
// letter go by the letter the user's layout puts on the key, looked up here.
uint8_t LetterScan(char32_t letter);

}  // namespace klar::keys
