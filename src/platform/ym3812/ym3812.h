// YM3812 (OPL2) emulator. Self-contained: no klar headers, no clock of its own.
// The host passes the master-clock time of every port access and pulls samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ym3812 {

constexpr uint32_t kDefaultClock = 3579545;  // Hz, the card's crystal
constexpr int kCyclesPerSample = 72;         // one output frame of 18 x 4 slot cycles
constexpr int kResetCycles = 288;            // reset pin held low by Reset()
// The pacing the chip needs (datasheet): after an address write, after a data write.
constexpr int kAddressToDataCycles = 12;
constexpr int kDataToNextCycles = 84;

enum class EnvelopeState : uint8_t { kAttack, kDecay, kSustain, kRelease };

// A look inside one operator, for tests and tools.
struct OperatorProbe {
  int eg_level;  // 0 (loudest) .. 511 (silent), 0.1875 dB units
  EnvelopeState eg_state;
  uint32_t pg_phase;  // 19-bit phase accumulator, 10.9 fixed point
  uint32_t pg_increment;
  int output;  // last operator output, -4085..4084
};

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

  // Address at `cycle`, data 17 cycles later (a typical bus schedule).
  void Write(uint64_t cycle, uint8_t reg, uint8_t value);

  // Renders n samples at clock / 72. `out` gets the DAC's output (floating-point
  // format), `predac` (may be null) the output sum before the DAC, clamped to 16 bits.
  void Generate(int16_t* out, std::size_t n, int16_t* predac = nullptr);

  // Master-clock time at which the next sample to be generated starts.
  uint64_t CurrentCycle() const;

  // Operator state after the last generated sample (opnum = slot 0..17).
  OperatorProbe Probe(int opnum) const;

  // Renders every frame slot by slot, the slow way the fast path must agree with (tests).
  void SetSlotBySlot(bool on);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The DAC's floating-point format applied to a clamped output sum: 10-bit mantissa,
// 3-bit exponent, the low (exponent - 1) bits cleared (rounded toward minus infinity).
int16_t DacOutput(int16_t sum);

}  // namespace ym3812
