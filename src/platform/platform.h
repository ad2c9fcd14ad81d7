// What the program needs from the machine: the OPL ports, the keyboard, the tick
// timer, the text screen and the bell. The window program and the tests each provide one.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text_screen.h"

namespace klar {

// The held keys by PC scan code, as the keyboard interrupt records them.
struct KeyboardState {
  std::array<uint8_t, 128> KeyStateTable{};
  uint8_t LastScanCode = 0;
  // When 1, the next key event is recorded here but gives no key to ReadKey.
  uint8_t SwallowNextKey = 0;
};

namespace scan {
constexpr uint8_t kEsc = 0x01, kCtrl = 0x1D, kLeftShift = 0x2A, kRightShift = 0x36;
constexpr uint8_t kAlt = 0x38, kSpace = 0x39, kF11 = 0x57, kF12 = 0x58, kDel = 0x53;
constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kExtendedPrefix = 0x60;  // 0xE0 with the release bit stripped
}  // namespace scan

// Interval timer input clock; a divisor of 0 means 65536.
constexpr uint32_t kPitClockHz = 1193182;

class Platform {
 public:
  virtual ~Platform() = default;

  // OPL2 ports: 0x388 write = register number, read = status; 0x389 write = value.
  // Every port access takes bus time (about a microsecond), which is what spaces
  // register writes on the card.
  virtual void OplWriteAddress(uint8_t reg) = 0;
  virtual void OplWriteData(uint8_t value) = 0;
  virtual uint8_t OplReadStatus() = 0;  // a read of 0x388
  virtual void OplReadData() = 0;       // a read of 0x389: only takes bus time

  // Keyboard: a read returns a character code, or 0 and then the extended code.
  virtual bool KeyPressed() = 0;
  virtual uint8_t ReadKey() = 0;
  virtual KeyboardState& Keyboard() = 0;
  // Nothing to do until the next input event: the idle main loop calls this instead of
  // spinning. It may return early; callers check their keys again.
  virtual void Idle() = 0;

  // Interval timer: the tick flag is raised kPitClockHz / divisor times a second.
  virtual void SetTimerDivisor(uint32_t divisor) = 0;
  // Returns once the tick flag is set and clears it (pumping events, presenting).
  virtual void WaitTickFlag() = 0;

  // The text screen the program draws on.
  virtual TextScreen& Screen() = 0;

  // A short beep.
  virtual void Bell() = 0;
};

}  // namespace klar
