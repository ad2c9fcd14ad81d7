// Whether the chip library is still the silent stand-in the emulator replaces (no timers,
// no sound). Tests that need the real chip skip themselves then, and say so.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ym3812/ym3812.h"

namespace klar::testing_support {

inline bool EmulatorIsPlaceholder() {
  ym3812::Chip chip;
  chip.Reset();
  uint64_t cycle = 0;
  auto write = [&](uint8_t reg, uint8_t value) {
    chip.WriteAddress(cycle += 100, reg);
    chip.WriteData(cycle += 100, value);
  };
  write(0x20, 0x01);  // modulator: multiplier 1
  write(0x23, 0x01);
  write(0x43, 0x00);  // carrier loudest
  write(0x63, 0xF0);  // instant attack
  write(0xA0, 0x41);
  write(0xB0, 0x32);  // key on
  std::vector<int16_t> out(4096);
  chip.Generate(out.data(), out.size());
  for (int16_t s : out) {
    if (s != 0) return false;
  }
  return true;
}

}  // namespace klar::testing_support
