// A host for the chip in tests: writes paced as on the card, rendering in between.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ym3812/ym3812.h"

namespace ym3812::testing {

class TestBus {
 public:
  explicit TestBus(Chip& chip) : chip_(chip) {
    chip_.Reset();
    cursor_ = chip_.CurrentCycle();
  }

  // One register write at the bus cursor (address, data 17 cycles later, 101 in all).
  void Write(uint8_t reg, uint8_t value) {
    Sync();
    chip_.Write(cursor_, reg, value);
    cursor_ += 101;
  }

  // Renders n samples; the cursor follows the render position.
  std::vector<int16_t> Run(std::size_t n) {
    std::vector<int16_t> out(n);
    chip_.Generate(out.data(), n);
    return out;
  }

  uint8_t Status() {
    Sync();
    return chip_.ReadStatus(cursor_);
  }

  // Lets `cycles` of bus time pass without rendering.
  void Wait(uint64_t cycles) { cursor_ += cycles; }

  uint64_t cursor() const { return cursor_; }

 private:
  void Sync() { cursor_ = std::max(cursor_, chip_.CurrentCycle()); }

  Chip& chip_;
  uint64_t cursor_ = 0;
};

// Channel 0 as a plain sine voice: silent modulator, carrier with the given envelope.
inline void SineVoice(TestBus& bus, uint8_t ar_dr, uint8_t sl_rr, uint8_t am_vib_egt = 0x21) {
  bus.Write(0x20, 0x21);
  bus.Write(0x40, 0x3F);
  bus.Write(0x60, 0x00);
  bus.Write(0x80, 0x0F);
  bus.Write(0xC0, 0x00);
  bus.Write(0x23, am_vib_egt);
  bus.Write(0x43, 0x00);
  bus.Write(0x63, ar_dr);
  bus.Write(0x83, sl_rr);
}

}  // namespace ym3812::testing
