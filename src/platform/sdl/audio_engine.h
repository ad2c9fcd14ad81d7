// The audio thread's side of the sound: it applies the foreground's stamped port writes
// to the chip at their cycle, renders the chip at its native rate, raises the interval
// timer's ticks from the samples it renders, and mixes in the bell. No SDL here, so the
// scheduling can be tested by calling Render directly.
//
// Threads: Render runs on the audio thread; everything else is for the foreground.
// Render never blocks and never allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sdl/audio_timeline.h"
#include "platform/sdl/spsc_queue.h"

namespace klar {

// One port access on its way to the chip.
struct PortWrite {
  uint64_t cycle = 0;  // master-clock time at which it reaches the chip
  uint32_t seq = 0;    // running number, for the latency probe
  bool data = false;   // false: the address port, true: the data port
  uint8_t value = 0;
};

// What the audio thread renders through: the emulator, or a fake in tests.
class ChipSink {
 public:
  virtual ~ChipSink() = default;
  virtual void WriteAddress(uint64_t cycle, uint8_t value) = 0;
  virtual void WriteData(uint64_t cycle, uint8_t value) = 0;
  virtual void Generate(int16_t* out, std::size_t n) = 0;
};

constexpr int kCyclesPerChipSample = 72;

class AudioEngine {
 public:
  static constexpr std::size_t kQueueCapacity = 1 << 16;
  static constexpr int kBellHz = 880;
  static constexpr int kBellMillis = 120;

  // `chip` (not owned) may be null: an empty bus renders silence. The first sample
  // starts at `first_sample_cycle` on the master clock (the emulator's comes after its
  // reset period).
  AudioEngine(ChipSink* chip, double sample_rate, uint64_t first_sample_cycle = 0);

  // --- audio thread -------------------------------------------------------------
  // Renders n samples at the chip's rate into `out`, applying each queued write at the
  // sample that holds its cycle (earlier ones at once) and raising the ticks due.
  void Render(int16_t* out, std::size_t n);

  // --- foreground ---------------------------------------------------------------
  // False when the queue is full (the caller waits for the audio thread and retries).
  bool Push(const PortWrite& write) { return queue_.Push(write); }
  std::size_t FreeSlots() const { return queue_.FreeSlots(); }
  uint64_t RenderedCycle() const { return rendered_cycle_.load(std::memory_order_acquire); }
  // The latest tick: how many there have been, and the cycle of the last one.
  struct Tick {
    uint64_t count = 0;
    uint64_t cycle = 0;
  };
  Tick LastTick() const;
  // The cycle of tick k (1-based), for the kTickRing latest ticks; 0 for older ones.
  uint64_t TickCycle(uint64_t k) const;
  static constexpr std::size_t kTickRing = 64;
  // The audio thread's timer; read only once the audio thread has stopped.
  TickTimeline Timeline() const { return timeline_; }
  void SetDivisor(uint32_t divisor) { divisor_.store(divisor, std::memory_order_release); }
  void RingBell() { bell_requests_.fetch_add(1, std::memory_order_acq_rel); }
  // Writes that reached the queue after the audio had rendered their time, so they were
  // played later than stamped.
  uint64_t LateWrites() const { return late_writes_.load(std::memory_order_acquire); }

  // Latency probe: after Arm(seq), the first key-on (a data write with bit 5 set to
  // 0xB0..0xB8) of sequence number seq or later is noted with the sample index within
  // the Render call that applied it. TakeProbe returns that index once, or -1.
  void ArmProbe(uint32_t seq) { probe_seq_.store(seq, std::memory_order_release); }
  long TakeProbe() { return probe_hit_.exchange(-1, std::memory_order_acq_rel); }

 private:
  void Apply(const PortWrite& w, uint64_t at_cycle, std::size_t sample_index);
  void MixBell(int16_t* out, std::size_t n);

  ChipSink* chip_;
  SpscQueue<PortWrite, kQueueCapacity> queue_;
  // Audio thread state.
  TickTimeline timeline_;
  uint64_t cycle_ = 0;  // start of the next sample to render
  uint8_t address_ = 0;
  uint32_t bell_served_ = 0;
  int bell_left_ = 0;  // samples of the bell still to play
  int bell_phase_ = 0;
  int bell_half_period_;
  int bell_length_;
  // Shared.
  std::atomic<uint64_t> rendered_cycle_{0};
  std::atomic<uint32_t> divisor_{65536};
  std::atomic<uint32_t> bell_requests_{0};
  std::atomic<uint64_t> tick_count_{0};
  std::array<std::atomic<uint64_t>, kTickRing> tick_cycles_{};
  std::atomic<uint64_t> late_writes_{0};
  std::atomic<uint32_t> probe_seq_{0};  // 0: not armed
  std::atomic<long> probe_hit_{-1};
};

}  // namespace klar
