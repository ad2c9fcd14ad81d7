// A platform for tests: keys come from a script, time is virtual (whole ticks),
// register writes are recorded with their tick, the screen is inspected directly.
// An emulated chip may sit behind the ports.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/opl_bus.h"
#include "platform/platform.h"

namespace ym3812 {
class Chip;
}

namespace klar {

// Thrown when the program waits for a key and the script has none left.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("key script ended") {}
};

struct RecordedWrite {
  uint64_t tick;   // ticks elapsed when the write was made
  uint64_t cycle;  // master-clock time of the data write
  uint8_t reg;
  uint8_t value;
  bool operator==(const RecordedWrite&) const = default;
};

class ScriptedPlatform : public Platform {
 public:
  // `chip` (optional, not owned) receives every port access in master-clock time.
  explicit ScriptedPlatform(ym3812::Chip* chip = nullptr);

  // --- the script -------------------------------------------------------------
  // A press (and release right after) delivering the BIOS key: `ch`, or 0 then `extended`.
  void PressKey(uint8_t scan, uint8_t ch, uint8_t extended = 0, uint64_t at_tick = 0);
  // Typed characters on a US layout (letters, digits, punctuation, Enter, Esc, Tab, Backspace).
  void Type(const std::string& text, uint64_t at_tick = 0);
  // An extended key (0, code); its scan code is taken from the code where one matches.
  void PressExtended(uint8_t code, uint64_t at_tick = 0);
  // A key held down from `at_tick` for `ticks` ticks, giving `ch`/`extended` once if non-zero.
  void HoldKey(uint8_t scan, uint64_t ticks, uint64_t at_tick = 0, uint8_t ch = 0,
               uint8_t extended = 0);
  // A bare key event (press or release) without a BIOS key.
  void KeyEvent(uint8_t scan, bool pressed, uint64_t at_tick = 0);

  // --- what the program did ---------------------------------------------------
  const std::vector<RecordedWrite>& Writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }
  uint64_t Ticks() const { return tick_; }
  uint32_t TimerDivisor() const { return divisor_; }
  int BellCount() const { return bells_; }
  uint64_t PortReads() const { return port_reads_; }
  uint64_t NowCycle() const;

  // Status answered when no chip sits behind the ports.
  void SetEmptyBusStatus(uint8_t status) { empty_bus_status_ = status; }

  // --- Platform ---------------------------------------------------------------
  void OplWriteAddress(uint8_t reg) override;
  void OplWriteData(uint8_t value) override;
  uint8_t OplReadStatus() override;
  void OplReadData() override;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  KeyboardState& Keyboard() override { return keyboard_; }
  void Idle() override;  // jumps to the next scripted event; ScriptEnded when there is none
  void SetTimerDivisor(uint32_t divisor) override;
  void WaitTickFlag() override;
  TextScreen& Screen() override { return screen_; }
  void Bell() override { ++bells_; }

 private:
  struct Event {
    uint64_t at_tick;
    uint8_t scan;
    bool pressed;
    uint8_t ch;
    uint8_t extended;
    bool gives_key;
  };
  void Deliver();  // applies every event due at the current tick
  void Schedule(const Event& e);
  void AdvanceBus();

  ym3812::Chip* chip_;
  std::vector<Event> script_;  // kept sorted by tick, stable
  std::size_t next_event_ = 0;
  std::deque<uint8_t> keys_;
  KeyboardState keyboard_;
  TextScreen screen_;
  std::vector<RecordedWrite> writes_;
  uint8_t address_ = 0;
  uint8_t empty_bus_status_ = kEmptyBusStatus;
  uint32_t divisor_ = 65536;
  uint64_t tick_ = 0;
  uint64_t tick_cycle_ = 0;       // master-clock time of the last tick
  uint64_t bus_centicycles_ = 0;  // bus time since the last tick, hundredths of a cycle
  uint64_t port_reads_ = 0;
  int bells_ = 0;
};

}  // namespace klar
