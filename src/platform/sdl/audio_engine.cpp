#include "platform/sdl/audio_engine.h"

#include <algorithm>
#include <cmath>

namespace klar {

AudioEngine::AudioEngine(ChipSink* chip, double sample_rate, uint64_t first_sample_cycle)
    : chip_(chip),
      cycle_(first_sample_cycle),
      bell_half_period_(std::max(1, static_cast<int>(std::lround(sample_rate / kBellHz / 2)))),
      bell_length_(static_cast<int>(sample_rate * kBellMillis / 1000)) {
  rendered_cycle_.store(cycle_, std::memory_order_release);
}

AudioEngine::Tick AudioEngine::LastTick() const {
  for (;;) {
    const uint64_t count = tick_count_.load(std::memory_order_acquire);
    const uint64_t cycle = tick_cycles_[count % kTickRing].load(std::memory_order_acquire);
    // Only a foreground stalled for a whole ring of ticks could see a newer entry here.
    if (tick_count_.load(std::memory_order_acquire) - count < kTickRing) return {count, cycle};
  }
}

uint64_t AudioEngine::TickCycle(uint64_t k) const {
  const uint64_t count = tick_count_.load(std::memory_order_acquire);
  if (k == 0 || k > count || count - k >= kTickRing) return 0;
  const uint64_t cycle = tick_cycles_[k % kTickRing].load(std::memory_order_acquire);
  // Overwritten meanwhile by a newer tick: too old after all.
  if (tick_count_.load(std::memory_order_acquire) - k >= kTickRing) return 0;
  return cycle;
}

void AudioEngine::Apply(const PortWrite& w, uint64_t at_cycle, std::size_t sample_index) {
  if (!w.data) {
    address_ = w.value;
    if (chip_) chip_->WriteAddress(at_cycle, w.value);
    return;
  }
  if (chip_) chip_->WriteData(at_cycle, w.value);
  const uint32_t probe = probe_seq_.load(std::memory_order_relaxed);
  if (probe != 0 && w.seq >= probe && address_ >= 0xB0 && address_ <= 0xB8 && (w.value & 0x20)) {
    probe_seq_.store(0, std::memory_order_relaxed);
    probe_hit_.store(static_cast<long>(sample_index), std::memory_order_release);
  }
}

void AudioEngine::Render(int16_t* out, std::size_t n) {
  timeline_.SetDivisor(divisor_.load(std::memory_order_acquire));
  std::size_t done = 0;
  while (done < n) {
    // Everything due within the next sample goes in before it; late writes at once.
    const PortWrite* w;
    while ((w = queue_.Front()) != nullptr && w->cycle < cycle_ + kCyclesPerChipSample) {
      if (w->cycle < cycle_) late_writes_.fetch_add(1, std::memory_order_relaxed);
      Apply(*w, std::max(w->cycle, cycle_), done);
      queue_.Pop();
    }
    // Render up to the sample that holds the next write (or the end of the request).
    std::size_t chunk = n - done;
    if (w != nullptr) {
      const uint64_t samples_until = (w->cycle - cycle_) / kCyclesPerChipSample;
      chunk = std::min<std::size_t>(chunk, std::max<uint64_t>(samples_until, 1));
    }
    if (chip_) {
      chip_->Generate(out + done, chunk);
    } else {
      std::fill(out + done, out + done + chunk, int16_t{0});
    }
    cycle_ += chunk * kCyclesPerChipSample;
    done += chunk;
    // Ticks due within the rendered stretch, each at its own exact cycle.
    while (timeline_.NextTickCycle() < cycle_) {
      timeline_.AdvanceTo(timeline_.NextTickCycle());
      const uint64_t count = timeline_.Ticks();
      tick_cycles_[count % kTickRing].store(timeline_.LastTickCycle(), std::memory_order_release);
      tick_count_.store(count, std::memory_order_release);
    }
  }
  MixBell(out, n);
  rendered_cycle_.store(cycle_, std::memory_order_release);
}

void AudioEngine::MixBell(int16_t* out, std::size_t n) {
  const uint32_t requests = bell_requests_.load(std::memory_order_acquire);
  if (requests != bell_served_) {
    bell_served_ = requests;
    bell_left_ = bell_length_;
  }
  constexpr int kAmplitude = 4000;
  for (std::size_t i = 0; i < n && bell_left_ > 0; ++i, --bell_left_) {
    const int sign = (bell_phase_++ / bell_half_period_) % 2 ? -1 : 1;
    // A short fade at the end keeps the tone from clicking off.
    const int amp = std::min(kAmplitude, bell_left_ * 40);
    out[i] = static_cast<int16_t>(std::clamp(out[i] + sign * amp, -32768, 32767));
  }
}

}  // namespace klar
