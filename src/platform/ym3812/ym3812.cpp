// Placeholder until the chip model lands: silent output, no timers.
#include "platform/ym3812/ym3812.h"

#include <algorithm>

namespace ym3812 {

struct Chip::State {
  uint32_t clock;
  uint64_t cycle = 0;
};

Chip::Chip(uint32_t clock_hz) : state_(std::make_unique<State>(State{clock_hz})) {}
Chip::~Chip() = default;
uint32_t Chip::ClockHz() const { return state_->clock; }
double Chip::SampleRate() const { return state_->clock / static_cast<double>(kCyclesPerSample); }
void Chip::Reset() { state_->cycle = 0; }
void Chip::WriteAddress(uint64_t, uint8_t) {}
void Chip::WriteData(uint64_t, uint8_t) {}
uint8_t Chip::ReadStatus(uint64_t) { return 0; }
void Chip::Generate(int16_t* out, std::size_t n, int16_t* predac) {
  std::fill(out, out + n, int16_t{0});
  if (predac) std::fill(predac, predac + n, int16_t{0});
  state_->cycle += n * kCyclesPerSample;
}
uint64_t Chip::CurrentCycle() const { return state_->cycle; }

}  // namespace ym3812
