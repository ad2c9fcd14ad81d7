// The two YM3812 timers, their flags and the status byte.
#pragma once

#include <array>
#include <cstdint>

namespace ym3812 {

// Timer 1 ticks every 4 samples (80.46 us), timer 2 every 16 (321.8 us), both from one
// free-running sample counter [die]. Each is an 8-bit up-counter that loads its preset on
// the start edge and on every overflow [die].
struct Timers {
  std::array<uint8_t, 2> preset{};
  std::array<uint8_t, 2> count{};
  std::array<bool, 2> run{};       // ST1, ST2 as written
  std::array<bool, 2> run_seen{};  // as sampled at the last clock (start edge detection)
  std::array<bool, 2> mask{};
  std::array<bool, 2> flag{};

  // Registers 02, 03, 04.
  void Write(uint8_t reg, uint8_t value) {
    if (reg == 0x02 || reg == 0x03) {
      preset[reg - 2] = value;  // used from the next load on [die]
      return;
    }
    if (value & 0x80) {  // IRQ reset clears both flags; the rest of the byte is ignored [die]
      flag = {false, false};
      return;
    }
    mask = {(value & 0x40) != 0, (value & 0x20) != 0};
    run = {(value & 0x01) != 0, (value & 0x02) != 0};
    for (int i = 0; i < 2; ++i) {
      if (mask[i]) flag[i] = false;  // a masked flag is held at 0 [die; one emulator only hides it]
    }
  }

  // One sample at counter value t. Returns true when timer 1 started or overflowed: the
  // CSM key-on sources [die].
  bool Clock(uint64_t t) {
    bool t1_event = false;
    for (int i = 0; i < 2; ++i) {
      const bool tick = i == 0 ? (t & 3) == 0 : (t & 15) == 0;  // tick phase [guess]
      if (run[i] && !run_seen[i]) {
        count[i] = preset[i];
        t1_event |= i == 0;
      } else if (run[i] && tick && ++count[i] == 0) {  // passed 255
        count[i] = preset[i];
        if (!mask[i]) flag[i] = true;
        t1_event |= i == 0;
      }
      run_seen[i] = run[i];
    }
    return t1_event;
  }

  bool Idle() const { return !run[0] && !run[1] && !run_seen[0] && !run_seen[1]; }

  //  7    6    5    4    3    2    1    0
  // [IRQ  FT1  FT2  0    0    1    1    0 ]
  // Bits 2..1 read as 1 on the YM3812 [doc: reported for real chips; the die model leaves
  // them undriven]; software uses them to tell it from an OPL3, which reads 0 there.
  uint8_t Status() const {
    uint8_t s = 0x06;
    if (flag[0]) s |= 0x40;
    if (flag[1]) s |= 0x20;
    if (flag[0] || flag[1]) s |= 0x80;
    return s;
  }
};

}  // namespace ym3812
