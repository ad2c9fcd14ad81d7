// YM3812 (OPL2) emulator. Self-contained: no klar headers, no clock of its own.
// The host passes the master-clock time of every port access and pulls samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ym3812 {

constexpr uint32_t kDefaultClock = 3579545;  // Hz, the card's crystal
constexpr int kCyclesPerSample = 72;          // one output frame of 18 x 4 slot cycles

class Chip {
 public:
  explicit Chip(uint32_t clock_hz = kDefaultClock);
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  uint32_t ClockHz() const;
  double SampleRate() const;  // clock / 72

  // Holds the reset pin low for 288 cycles; sample 0 is the first frame after it.
  // Master-clock time restarts at 0.
  void Reset();

  // Port protocol. `cycle` is the master-clock time of the access; it must not be
  // earlier than the previous access. Accesses at or before the current render
  // position take effect as soon as possible.
  void WriteAddress(uint64_t cycle, uint8_t value);  // A0 = 0
  void WriteData(uint64_t cycle, uint8_t value);     // A0 = 1
  uint8_t ReadStatus(uint64_t cycle);                // timers are brought up to `cycle`

  // Renders n samples at clock / 72. `out` gets the DAC's output (floating-point
  // format), `predac` (may be null) the output sum before the DAC, clamped to 16 bits.
  void Generate(int16_t* out, std::size_t n, int16_t* predac = nullptr);

  // Master-clock time at which the next sample to be generated starts.
  uint64_t CurrentCycle() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ym3812
