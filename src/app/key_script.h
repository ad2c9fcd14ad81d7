// Keys for unattended runs of the real program (end-to-end tests, demos, timing): a
// platform that hands out scripted BIOS keys before the real keyboard's and can save the
// first frame of the main screen. Everything else goes to the platform underneath.
//
// Script: keys separated by blanks.
//   a ... z, 0 ... 9, punctuation   that character (its key on a US layout)
//   Enter Esc Space Tab Bksp       those keys
//   ^Q                             Ctrl+letter
//   @P                             Alt+letter
//   F1 ... F10, Up Down Left Right PgUp PgDn Home End Ins Del
//   wait:N                         no key until N more ticks have passed
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace klar {

struct ScriptedKey {
  uint8_t scan = 0;
  uint8_t ch = 0;           // 0: an extended key
  uint8_t extended = 0;     // its code
  uint32_t wait_ticks = 0;  // a pause instead of a key when not 0
  bool operator==(const ScriptedKey&) const = default;
};

// Parses a script; on a word it does not know, returns nothing and names it in `error`.
std::optional<std::vector<ScriptedKey>> ParseKeyScript(const std::string& text, std::string& error);

class KeyScriptPlatform final : public Platform {
 public:
  // `ticks` tells how many timer ticks have passed (for wait:N). `on_first_main_frame`
  // runs once, when the program first waits for input on the 90 x 30 screen.
  KeyScriptPlatform(Platform& inner, std::vector<ScriptedKey> script,
                    std::function<uint64_t()> ticks, std::function<void()> on_first_main_frame);

  void OplWriteAddress(uint8_t reg) override { inner_.OplWriteAddress(reg); }
  void OplWriteData(uint8_t value) override { inner_.OplWriteData(value); }
  uint8_t OplReadStatus() override { return inner_.OplReadStatus(); }
  void OplReadData() override { inner_.OplReadData(); }
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  KeyboardState& Keyboard() override { return inner_.Keyboard(); }
  void Idle() override;
  void SetTimerDivisor(uint32_t divisor) override { inner_.SetTimerDivisor(divisor); }
  void WaitTickFlag() override { inner_.WaitTickFlag(); }
  TextScreen& Screen() override { return inner_.Screen(); }
  void Bell() override { inner_.Bell(); }

 private:
  void Poll();  // the first-frame hook and the script's next key
  bool ScriptKeyReady();

  Platform& inner_;
  std::vector<ScriptedKey> script_;
  std::size_t next_ = 0;
  std::vector<uint8_t> pending_;  // codes of the key being read (0 then extended)
  std::function<uint64_t()> ticks_;
  std::optional<uint64_t> wait_until_;
  std::function<void()> on_first_main_frame_;
  bool frame_taken_ = false;
};

}  // namespace klar
