/*
 * Plays a tick-sorted script of key events against a virtual clock. The scripting calls all end in
 * Schedule; Deliver moves events that are due into the keyboard state and a queue of BIOS bytes,
 * which KeyPressed and ReadKey look at. The tick advances only in Idle and WaitTickFlag, while
 * port accesses add bus time on top of the last tick. Data writes are logged under the address
 * latched before them.
 */
#include "platform/scripted_platform.h"

#include <algorithm>
#include <cctype>

#include "platform/us_layout.h"
#include "platform/ym3812/ym3812.h"

namespace klar {

namespace {

// The key for a typed character, control characters included.
UsKey ScanForChar(char c) {
  switch (c) {
    case 27:
      return {0x01, false};
    case 8:
      return {0x0E, false};
    case 9:
      return {0x0F, false};
    case 13:
      return {0x1C, false};
    case ' ':
      return {0x39, false};
    default:
      break;
  }
  if (c >= 1 && c <= 26) return UsLayoutKey(static_cast<char>('a' + c - 1));  // Ctrl+letter
  return UsLayoutKey(c);
}

// Extended codes whose key has a scan code of its own (cursor keys, F1..F10, Alt+letter).
uint8_t ScanForExtended(uint8_t code) {
  if (code >= 0x10 && code <= 0x44) return code;  // Alt+letters, F1..F10
  if (code >= 0x47 && code <= 0x53) return code;  // cursor block
  // The offset within the block carries over to F1..F10: 0x56 is 2 past 0x54 and gives 0x3D, the
  // F3 key.
  if (code >= 0x54 && code <= 0x5D) return static_cast<uint8_t>(code - 0x54 + 0x3B);  // Shift+F
  if (code >= 0x5E && code <= 0x67) return static_cast<uint8_t>(code - 0x5E + 0x3B);  // Ctrl+F
  if (code >= 0x68 && code <= 0x71) return static_cast<uint8_t>(code - 0x68 + 0x3B);  // Alt+F
  if (code >= 0x78 && code <= 0x80) return static_cast<uint8_t>(code - 0x78 + 0x02);  // Alt+1..
  if (code == 0x84) return 0x49;                                                      // Ctrl+PgUp
  if (code == 0x76) return 0x51;                                                      // Ctrl+PgDn
  if (code == 0x0F) return 0x0F;                                                      // Shift+Tab
  return 0;
}

}  // namespace

ScriptedPlatform::ScriptedPlatform(ym3812::Chip* chip) : chip_(chip) {}

// The search starts at the first undelivered event, so an event dated in the past still lands in
// the pending part and goes out at the next Deliver.
void ScriptedPlatform::Schedule(const Event& e) {
  // Keep the script sorted by tick; events of the same tick keep their order.
  auto pos =
      std::upper_bound(script_.begin() + static_cast<std::ptrdiff_t>(next_event_), script_.end(),
                       e.at_tick, [](uint64_t t, const Event& other) { return t < other.at_tick; });
  script_.insert(pos, e);
}

// Both events share a tick, so one Deliver applies them together: the key is queued, but the state
// table already shows it released.
void ScriptedPlatform::PressKey(uint8_t scan, uint8_t ch, uint8_t extended, uint64_t at_tick) {
  Schedule({at_tick, scan, true, ch, extended, true});
  Schedule({at_tick, scan, false, 0, 0, false});
}

void ScriptedPlatform::Type(const std::string& text, uint64_t at_tick) {
  for (char c : text) {
    const UsKey key = ScanForChar(c);
    if (key.shift) Schedule({at_tick, scan::kLeftShift, true, 0, 0, false});
    PressKey(key.scan, static_cast<uint8_t>(c), 0, at_tick);
    if (key.shift) Schedule({at_tick, scan::kLeftShift, false, 0, 0, false});
  }
}

void ScriptedPlatform::PressExtended(uint8_t code, uint64_t at_tick) {
  PressKey(ScanForExtended(code), 0, code, at_tick);
}

void ScriptedPlatform::HoldKey(uint8_t scan, uint64_t ticks, uint64_t at_tick, uint8_t ch,
                               uint8_t extended) {
  Schedule({at_tick, scan, true, ch, extended, ch != 0 || extended != 0});
  Schedule({at_tick + ticks, scan, false, 0, 0, false});
}

void ScriptedPlatform::KeyEvent(uint8_t scan, bool pressed, uint64_t at_tick) {
  Schedule({at_tick, scan, pressed, 0, 0, false});
}

void ScriptedPlatform::Deliver() {
  while (next_event_ < script_.size() && script_[next_event_].at_tick <= tick_) {
    const Event& e = script_[next_event_++];
    keyboard_.KeyStateTable[e.scan & 0x7F] = e.pressed ? 1 : 0;
    keyboard_.LastScanCode = e.scan & 0x7F;
    // Tested before gives_key, so a release or a bare event uses up the flag too; the state table
    // has changed by then.
    if (keyboard_.SwallowNextKey) {
      keyboard_.SwallowNextKey = 0;
      continue;
    }
    if (!e.gives_key) continue;
    keys_.push_back(e.ch);
    if (e.ch == 0) keys_.push_back(e.extended);
  }
}

// Bus time is summed in hundredths and cut to whole cycles only here, so fractions add up across
// accesses.
uint64_t ScriptedPlatform::NowCycle() const {
  return tick_cycle_ + bus_centicycles_ / 100;
}

void ScriptedPlatform::AdvanceBus() {
  bus_centicycles_ += kBusCentiCyclesPerAccess;
}

void ScriptedPlatform::OplWriteAddress(uint8_t reg) {
  address_ = reg;
  if (chip_) chip_->WriteAddress(NowCycle(), reg);
  AdvanceBus();
}

void ScriptedPlatform::OplWriteData(uint8_t value) {
  writes_.push_back({tick_, NowCycle(), address_, value});
  if (chip_) chip_->WriteData(NowCycle(), value);
  AdvanceBus();
}

uint8_t ScriptedPlatform::OplReadStatus() {
  ++port_reads_;
  const uint8_t status = chip_ ? chip_->ReadStatus(NowCycle()) : empty_bus_status_;
  AdvanceBus();
  return status;
}

void ScriptedPlatform::OplReadData() {
  ++port_reads_;
  AdvanceBus();
}

bool ScriptedPlatform::KeyPressed() {
  Deliver();
  return !keys_.empty();
}

uint8_t ScriptedPlatform::ReadKey() {
  Deliver();
  while (keys_.empty()) Idle();
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScriptedPlatform::Idle() {
  Deliver();
  if (!keys_.empty()) return;
  // Keeps the index below in range. Deliver has already taken what was due, so the next event lies
  // ahead and at least one tick passes.
  if (next_event_ >= script_.size()) throw ScriptEnded();
  // Time passes in whole ticks until the next event is due.
  while (script_[next_event_].at_tick > tick_) {
    tick_cycle_ += kMasterCyclesPerPitCount * divisor_;
    ++tick_;
  }
  bus_centicycles_ = 0;
  Deliver();
}

void ScriptedPlatform::SetTimerDivisor(uint32_t divisor) {
  divisor_ = divisor == 0 ? 65536 : divisor;
}

// Passes exactly one tick, even with keys waiting, and does not throw when the script has run out.
void ScriptedPlatform::WaitTickFlag() {
  tick_cycle_ += kMasterCyclesPerPitCount * divisor_;
  ++tick_;
  bus_centicycles_ = 0;
  Deliver();
}

}  // namespace klar
