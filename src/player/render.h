// Playing a song without a window or a sound device: the player runs on a platform
// whose time is the chip's master clock, the emulator renders the samples between
// ticks, and the register writes keep the spacing the card's port delays give them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/song.h"
#include "opl/opl.h"
#include "platform/platform.h"
#include "player/player.h"

namespace ym3812 {
class Chip;
}

namespace klar {

// What a render produces, as it happens.
class RenderSink {
 public:
  virtual ~RenderSink() = default;
  // A register write at its master-clock time (the data port access).
  virtual void OnWrite(uint64_t /*cycle*/, uint8_t /*reg*/, uint8_t /*value*/) {}
  // Samples at the chip's rate, in order.
  virtual void OnSamples(std::span<const int16_t> /*samples*/) {}
  // The song comes back to the position it loops to; called before that tick's writes.
  virtual void OnLoopPoint(uint64_t /*cycle*/) {}
};

// A platform with no keys and no screen to speak of. Ticks follow the timer divisor
// exactly (3 master cycles per count); each port access takes the card's bus time, and
// the emulator, when there is one, gets every access at that time.
class RenderPlatform : public Platform {
 public:
  // `chip` and `sink` may be null; neither is owned.
  RenderPlatform(ym3812::Chip* chip, RenderSink* sink);

  // Start of the current tick and the bus time reached, in master cycles.
  uint64_t TickCycle() const { return tick_cycle_; }
  uint64_t BusCycle() const { return bus_centicycles_ / 100; }
  uint64_t Ticks() const { return ticks_; }
  uint32_t TimerDivisor() const { return divisor_; }
  // Renders chip samples up to `cycle` (whole samples only) and hands them to the sink.
  void RenderUntil(uint64_t cycle);
  uint64_t SamplesRendered() const { return samples_; }
  // Nothing is rendered past this cycle (0 = no limit).
  void SetRenderLimit(uint64_t cycle) { limit_cycle_ = cycle; }

  void OplWriteAddress(uint8_t reg) override;
  void OplWriteData(uint8_t value) override;
  uint8_t OplReadStatus() override;
  void OplReadData() override;
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
  KeyboardState& Keyboard() override { return keyboard_; }
  void Idle() override {}
  void SetTimerDivisor(uint32_t divisor) override;
  // Moves to the next tick, rendering the samples up to it.
  void WaitTickFlag() override;
  TextScreen& Screen() override { return screen_; }
  void Bell() override {}

 private:
  uint64_t AccessCycle();

  ym3812::Chip* chip_;
  RenderSink* sink_;
  KeyboardState keyboard_;
  TextScreen screen_;
  uint8_t address_ = 0;
  uint32_t divisor_ = 65536;
  uint64_t ticks_ = 0;
  uint64_t tick_cycle_ = 0;
  uint64_t bus_centicycles_ = 0;
  uint64_t samples_ = 0;
  uint64_t limit_cycle_ = 0;
  std::vector<int16_t> buffer_;
};

struct RenderOptions {
  int loops = 1;             // passes through the song
  double max_seconds = 0.0;  // cap on the whole length; 0 = none
  // After the last pass, sounding notes ring until the output has been silent this
  // long, or for at most tail_seconds. No tail after a render whose loop is marked.
  double tail_seconds = 2.0;
  double silence_seconds = 0.1;
  // Whether the sink hears of the loop point: the start of the second pass (for a
  // looped VGM, which then ends without a tail).
  bool mark_loop = false;
};

// Plays a song once (or `loops` times) from its first order position, as song play
// does after the chip and the channels were reset. The song ends where playback comes
// back to an order position it has already played (the restart, or a backward jump).
// The song's EditBuffer, Speed, Bpm and CallsPerSecond change as playback changes them.
class SongRenderer {
 public:
  SongRenderer(Song& song, ym3812::Chip* chip, RenderSink* sink, const RenderOptions& options);

  // Renders the next tick, or the next piece of the tail; false once the render is done.
  bool Step();
  // Master-clock time rendered so far and the chip's sample rate.
  uint64_t Cycle() const { return platform_.TickCycle(); }
  uint64_t SamplesRendered() const { return platform_.SamplesRendered(); }
  uint64_t Ticks() const { return platform_.Ticks(); }
  // Where the last pass ended (before the tail), once it has.
  std::optional<uint64_t> SongEndCycle() const { return song_end_cycle_; }
  std::optional<uint64_t> LoopCycle() const { return loop_cycle_; }
  bool Capped() const { return capped_; }

 private:
  // Passes samples on and counts how long the output has been quiet.
  struct Monitor : RenderSink {
    RenderSink* next = nullptr;
    uint64_t quiet_run = 0;
    uint64_t limit = 0;  // writes from this cycle on are past the end; 0 = none
    void OnWrite(uint64_t cycle, uint8_t reg, uint8_t value) override;
    void OnSamples(std::span<const int16_t> samples) override;
  };

  void EndSong();
  bool StepTail();

  Song& song_;
  ym3812::Chip* chip_;
  RenderSink* sink_;
  RenderOptions options_;
  Monitor monitor_;
  RenderPlatform platform_;
  OplDriver opl_;
  PlayerState state_;
  PlayerDisplay display_;
  Player player_;
  std::vector<bool> played_;
  int passes_done_ = 0;
  uint64_t cap_cycle_ = 0;  // 0 = no cap
  std::optional<uint64_t> song_end_cycle_;
  std::optional<uint64_t> loop_cycle_;
  bool in_tail_ = false;
  bool done_ = false;
  bool capped_ = false;
  uint64_t tail_end_cycle_ = 0;
};

// Master-clock length of a render without audio (no tail), for progress bars. The song
// is left as it was.
uint64_t MeasureSong(Song& song, const RenderOptions& options);

// Master-clock cycles for a time in seconds.
uint64_t SecondsToCycles(double seconds);

}  // namespace klar
