// The time arithmetic shared by the audio thread and the foreground, in master-clock
// cycles (3579545 Hz). The chip renders one sample per 72 cycles; the interval timer
// counts once per 3 cycles, so a tick of divisor d lasts exactly 3 * d cycles (d / 24
// samples) and no rounding ever accumulates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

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

// The foreground's present on the chip's timeline, and the time of each port access.
//
// The foreground runs behind the render position: at most `lag` behind it, and right at
// the tick it woke for while it keeps up with the ticks. Each access goes at the present
// plus the latency (`lag` + `lead`), then the present moves on by the access's bus time.
// So a tick's writes keep the timer's timing as long as the foreground does its work
// within `lag` of the tick, whatever its scheduling; a write with no recent tick (a test
// note) goes `lead` ahead of the render position, just far enough for the audio to take
// it in time; and both kinds keep their true distance to each other. Times never go
// backwards.
class WriteStamper {
 public:
  WriteStamper(uint64_t lag_cycles, uint64_t lead_cycles) : lag_(lag_cycles), lead_(lead_cycles) {}

  // New latencies from now on; the present stays where it is.
  void SetLatency(uint64_t lag_cycles, uint64_t lead_cycles) {
    lag_ = lag_cycles;
    lead_ = lead_cycles;
  }

  // Time passes: the present is pulled along to `lag` behind the render position.
  void CatchUp(uint64_t rendered_cycle) {
    const uint64_t floor = rendered_cycle > lag_ ? rendered_cycle - lag_ : 0;
    present_centi_ = std::max(present_centi_, floor * 100);
  }

  // The foreground woke for the tick of `tick_cycle`.
  void WakeAt(uint64_t tick_cycle) { present_centi_ = std::max(present_centi_, tick_cycle * 100); }

  // The time of the next access, given that the audio has been rendered up to
  // `rendered_cycle`; the access then takes its bus time.
  uint64_t Access(uint64_t rendered_cycle) {
    CatchUp(rendered_cycle);
    const uint64_t at = present_centi_ / 100 + Latency();
    present_centi_ += kBusCentiCyclesPerAccess;
    return at;
  }

  uint64_t Present() const { return present_centi_ / 100; }
  // Where the next access would go if no time passed meanwhile.
  uint64_t NextCycle() const { return Present() + Latency(); }
  uint64_t Latency() const { return lag_ + lead_; }
  uint64_t Lag() const { return lag_; }

 private:
  uint64_t lag_;
  uint64_t lead_;
  uint64_t present_centi_ = 0;  // hundredths of a cycle
};

// A tick taken by the foreground's wait for the tick flag.
struct TakenTick {
  uint64_t index = 0;  // 1-based, as counted by the timeline
  uint64_t cycle = 0;
  bool waited = false;  // the foreground waited for it (its present moves to the tick)
};

// The flag as the foreground sees it at its present. Ticks up to `count` are raised and
// the audio is rendered to `rendered`; `cycle_of(k)` gives tick k's cycle, 0 for one too
// old to be known. The flag is one bit: if any tick came between the last one taken and
// the present, the foreground was busy when it came, and it is taken at once as one tick
// however many there were (the present stays). Otherwise the first tick after the present
// is the one waited for. Nothing is decided while the present is not yet rendered.
template <typename CycleOf>
std::optional<TakenTick> TakeTick(uint64_t taken, uint64_t count, uint64_t present,
                                  uint64_t rendered, CycleOf cycle_of) {
  if (rendered <= present || count <= taken) return std::nullopt;
  const uint64_t first_new = cycle_of(taken + 1);
  if (first_new > present) return TakenTick{taken + 1, first_new, true};
  uint64_t k = count;
  while (k > taken + 1 && cycle_of(k) > present) --k;
  return TakenTick{k, cycle_of(k), false};
}

}  // namespace klar
