// The time arithmetic shared by the audio thread and the foreground, in master-clock
// cycles (3579545 Hz). The chip renders one sample per 72 cycles; the interval timer
// counts once per 3 cycles, so a tick of divisor d lasts exactly 3 * d cycles (d / 24
// samples) and no rounding ever accumulates.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/opl_bus.h"
#include "platform/platform.h"

namespace klar {

// The interval timer's ticks along the audio clock.
class TickTimeline {
 public:
  // A divisor of 0 means 65536, as on the timer. The new period starts with the next tick.
  void SetDivisor(uint32_t divisor) { divisor_ = divisor == 0 ? 65536 : divisor; }
  uint32_t Divisor() const { return divisor_; }

  // Raises every tick due at or before `cycle`; returns how many were raised.
  uint64_t AdvanceTo(uint64_t cycle) {
    uint64_t raised = 0;
    while (next_tick_cycle_ <= cycle) {
      last_tick_cycle_ = next_tick_cycle_;
      next_tick_cycle_ += kMasterCyclesPerPitCount * divisor_;
      ++ticks_;
      ++raised;
    }
    return raised;
  }

  uint64_t Ticks() const { return ticks_; }
  uint64_t LastTickCycle() const { return last_tick_cycle_; }
  uint64_t NextTickCycle() const { return next_tick_cycle_; }

 private:
  uint32_t divisor_ = 65536;
  uint64_t ticks_ = 0;
  uint64_t last_tick_cycle_ = 0;
  // The first tick comes one standard period after start.
  uint64_t next_tick_cycle_ = kMasterCyclesPerPitCount * 65536;
};

// Gives each port access of the foreground its time on the chip's timeline.
//
// The foreground runs a fixed latency behind the audio: after a tick, accesses are placed
// at that tick's time plus the latency, then one bus access apart, so the music keeps the
// timer's timing whatever the foreground's scheduling. An access made with no recent
// tick (test notes, start-up) goes at the render position plus the same latency, so that
// a note struck before the first tick keeps its distance to the ones after it; the
// following accesses keep the bus spacing from there. Times never go backwards.
class WriteStamper {
 public:
  explicit WriteStamper(uint64_t latency_cycles) : latency_(latency_cycles) {}

  // The foreground saw the tick of `tick_cycle`.
  void OnTick(uint64_t tick_cycle) {
    next_centi_ = std::max(next_centi_, (tick_cycle + latency_) * 100);
  }

  // The time of the next access, given that the audio has been rendered up to
  // `rendered_cycle`; the access then takes its bus time.
  uint64_t Access(uint64_t rendered_cycle) {
    // Still ahead of the audio: the tick's schedule holds. Already rendered: start again
    // from the render position, one latency behind it.
    const uint64_t at =
        next_centi_ >= rendered_cycle * 100 ? next_centi_ : (rendered_cycle + latency_) * 100;
    next_centi_ = at + kBusCentiCyclesPerAccess;
    return at / 100;
  }

  // Where the next access would go if nothing were rendered meanwhile.
  uint64_t NextCycle() const { return next_centi_ / 100; }
  uint64_t Latency() const { return latency_; }

 private:
  uint64_t latency_;
  uint64_t next_centi_ = 0;  // hundredths of a cycle
};

}  // namespace klar
