// The main key map: which action each key of the main screen starts, under which
// condition and with which menu entry marked. The main loop (shell.h) reads a key and
// calls CarryOutMainKey; the actions themselves live with their editors and the player.
#pragma once

#include <cstdint>

namespace klar {

struct Program;

// Extended codes (after a 0) of the main screen's keys, as the PC keyboard BIOS gives them.
namespace keycode {
constexpr uint8_t kShiftTab = 0x0F;
constexpr uint8_t kAltW = 0x11, kAltE = 0x12, kAltR = 0x13, kAltT = 0x14, kAltI = 0x17;
constexpr uint8_t kAltO = 0x18, kAltP = 0x19, kAltA = 0x1E, kAltS = 0x1F, kAltL = 0x26;
constexpr uint8_t kAltC = 0x2E, kAltB = 0x30;
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF6 = 0x40;
constexpr uint8_t kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kDown = 0x50;
constexpr uint8_t kPgDn = 0x51;
constexpr uint8_t kShiftF1 = 0x54, kShiftF2 = 0x55, kShiftF4 = 0x57, kShiftF5 = 0x58;
constexpr uint8_t kShiftF6 = 0x59, kShiftF7 = 0x5A, kShiftF8 = 0x5B;
constexpr uint8_t kCtrlF1 = 0x5E, kCtrlF4 = 0x61, kCtrlF5 = 0x62, kCtrlF6 = 0x63;
constexpr uint8_t kCtrlF7 = 0x64, kCtrlF8 = 0x65;
constexpr uint8_t kAltF1 = 0x68, kAltF7 = 0x6E, kAltF8 = 0x6F;
constexpr uint8_t kCtrlPgDn = 0x76, kAlt1 = 0x78, kAlt9 = 0x80, kCtrlPgUp = 0x84;

// Characters.
constexpr uint8_t kTab = 9, kCtrlL = 12, kCtrlP = 16, kCtrlQ = 17, kCtrlS = 19;
constexpr uint8_t kSpace = 32, kPlus = '+', kMinus = '-';
}  // namespace keycode

// Menu entries the key map marks (SelectedMenuItem).
namespace menu {
constexpr int kOrder = 0, kPlaySong = 1, kLoad = 2, kLoadAmiga = 3, kLength = 4;
constexpr int kPlayPattern = 5, kSave = 6, kSaveCompressed = 7, kRestart = 8;
constexpr int kInstruments = 9, kQuit = 10, kClear = 11, kConfigure = 12, kBpm = 13;
}  // namespace menu

void CarryOutExtendedKey(Program& p, uint8_t code);
void CarryOutCharacterKey(Program& p, uint8_t ch);

// The actions with no editor of their own.
void PlaySongFromPosition(Program& p);  // Alt+P
void PlaySongFromStart(Program& p);     // Ctrl+P
void PlayCurrentPattern(Program& p);    // Alt+T
void EditSongLength(Program& p);        // Alt+E
void EditRestartPosition(Program& p);   // Alt+R
void EditBpm(Program& p);               // Alt+B
void NextInstrument(Program& p);        // +
void PreviousInstrument(Program& p);    // -

}  // namespace klar
