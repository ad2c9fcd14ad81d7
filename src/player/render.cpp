/*
 * Plays a song without a display, stamping the player's port accesses and tick waits with
 * master-clock times for an emulated chip and a sink. SongRenderer::Step runs a PlayerTick and
 * then WaitTick, through which RenderPlatform renders the samples up to the next tick. Reaching an
 * order position already played completes a pass; after the wanted number of passes, EndSong sets
 * the limit of the tail and StepTail renders until silence or that limit. Chip and sink may be
 * null, which MeasureSong uses to get the length from timing alone.
 */
#include "player/render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "opl/voice.h"
#include "platform/opl_bus.h"
#include "platform/ym3812/ym3812.h"

namespace klar {

namespace {
constexpr uint64_t kClockHz = ym3812::kDefaultClock;
constexpr uint64_t kCyclesPerSample = ym3812::kCyclesPerSample;
constexpr std::size_t kTailBlockSamples = 1024;
// Below this the output counts as silence (about -72 dB of full scale).
constexpr int kQuietLevel = 8;
}  // namespace

// Zero or negative seconds give 0, which as a cap means no limit.
uint64_t SecondsToCycles(double seconds) {
  return seconds <= 0 ? 0 : static_cast<uint64_t>(std::llround(seconds * kClockHz));
}

RenderPlatform::RenderPlatform(ym3812::Chip* chip, RenderSink* sink) : chip_(chip), sink_(sink) {}

// Bus time is kept in hundredths of a cycle so that fractions add up instead of being lost. It
// only moves forward, as the chip requires of its access times.
uint64_t RenderPlatform::AccessCycle() {
  const uint64_t cycle = bus_centicycles_ / 100;
  bus_centicycles_ += kBusCentiCyclesPerAccess;
  return cycle;
}

void RenderPlatform::OplWriteAddress(uint8_t reg) {
  // The sink gets register and value together, so the address is kept until the data write.
  address_ = reg;
  const uint64_t cycle = AccessCycle();
  if (chip_) chip_->WriteAddress(cycle, reg);
}

void RenderPlatform::OplWriteData(uint8_t value) {
  const uint64_t cycle = AccessCycle();
  if (chip_) chip_->WriteData(cycle, value);
  if (sink_) sink_->OnWrite(cycle, address_, value);
}

uint8_t RenderPlatform::OplReadStatus() {
  const uint64_t cycle = AccessCycle();
  return chip_ ? chip_->ReadStatus(cycle) : kEmptyBusStatus;
}

void RenderPlatform::OplReadData() {
  // The read yields nothing but still takes its time on the bus.
  AccessCycle();
}

void RenderPlatform::SetTimerDivisor(uint32_t divisor) {
  divisor_ = divisor == 0 ? 65536 : divisor;
}

void RenderPlatform::RenderUntil(uint64_t cycle) {
  // Whole samples that end by `cycle`, so the writes stamped after it are still ahead
  // of the emulator and land on their own cycle.
  if (limit_cycle_ != 0) cycle = std::min(cycle, limit_cycle_);
  const uint64_t target = cycle / kCyclesPerSample;
  // The target comes from absolute time, so rounding does not build up: cycle 200 gives 2 samples,
  // and the other 56 cycles count towards the next call.
  if (target <= samples_) return;
  const std::size_t n = static_cast<std::size_t>(target - samples_);
  if (chip_) {
    buffer_.resize(n);
    chip_->Generate(buffer_.data(), n);
    if (sink_) sink_->OnSamples(buffer_);
  }
  // The count advances without a chip too, so it still measures time in a dry run.
  samples_ = target;
}

void RenderPlatform::WaitTickFlag() {
  // The divisor is read after the tick's commands have run, so a tempo change applies to the wait
  // that follows it.
  tick_cycle_ += kMasterCyclesPerPitCount * divisor_;
  ++ticks_;
  RenderUntil(tick_cycle_);
  // A tick's writes follow the tick; when the last tick's writes ran over, they queue.
  bus_centicycles_ = std::max(bus_centicycles_, tick_cycle_ * 100);
}

void SongRenderer::Monitor::OnWrite(uint64_t cycle, uint8_t reg, uint8_t value) {
  // Keeps writes at or past the cap from the sink; samples need no such test because RenderUntil
  // stops at the same limit.
  if (limit != 0 && cycle >= limit) return;
  if (next) next->OnWrite(cycle, reg, value);
}

void SongRenderer::Monitor::OnSamples(std::span<const int16_t> samples) {
  // Counts the quiet samples in a row up to now, across blocks; one louder sample starts it again
  // from 0.
  for (int16_t s : samples) quiet_run = std::abs(s) < kQuietLevel ? quiet_run + 1 : 0;
  if (next) next->OnSamples(samples);
}

SongRenderer::SongRenderer(Song& song, ym3812::Chip* chip, RenderSink* sink,
                           const RenderOptions& options)
    : song_(song),
      chip_(chip),
      sink_(sink),
      options_(options),
      platform_(chip, &monitor_),
      opl_(platform_),
      player_{song, opl_, state_, platform_, display_},
      played_(kOrderLength, false) {
  monitor_.next = sink;
  options_.loops = std::max(options_.loops, 1);
  cap_cycle_ = SecondsToCycles(options_.max_seconds);
  monitor_.limit = cap_cycle_;
  platform_.SetRenderLimit(cap_cycle_);
  if (chip_) chip_->Reset();
  // As song play starts after the chip and the channels were reset.
  ResetChip(opl_);
  ResetChannels(player_);
  SetTickRate(player_, song_.Bpm);
  SilenceAllChannels(opl_);
  state_.PlayPosition = 0;
  state_.PlayRow = 0;
  state_.Tick = 0;
  LoadOrderPattern(song_, 0);
  // Playback begins here, so coming back to position 0 completes a pass.
  played_[0] = true;
}

void SongRenderer::EndSong() {
  song_end_cycle_ = platform_.TickCycle();
  in_tail_ = true;
  // A file with a loop mark ends exactly where playback would go back to the mark, so it gets no
  // tail.
  const bool looped_file = options_.mark_loop && loop_cycle_.has_value();
  tail_end_cycle_ = looped_file ? platform_.TickCycle()
                                : platform_.TickCycle() + SecondsToCycles(options_.tail_seconds);
  if (cap_cycle_ != 0 && tail_end_cycle_ > cap_cycle_) tail_end_cycle_ = cap_cycle_;
}

bool SongRenderer::StepTail() {
  const uint64_t now = platform_.SamplesRendered() * kCyclesPerSample;
  // One second of silence is 49715 samples. The run may have begun before the song ended.
  const uint64_t quiet_needed =
      static_cast<uint64_t>(options_.silence_seconds * kClockHz / kCyclesPerSample);
  const bool quiet = chip_ && monitor_.quiet_run >= quiet_needed;
  if (quiet || now + kCyclesPerSample > tail_end_cycle_) {
    if (!quiet) platform_.RenderUntil(tail_end_cycle_);  // the last whole samples
    done_ = true;
    return false;
  }
  // Short blocks let the silence test run again every 1024 samples.
  platform_.RenderUntil(std::min(tail_end_cycle_, now + kTailBlockSamples * kCyclesPerSample));
  return true;
}

bool SongRenderer::Step() {
  if (done_) return false;
  if (in_tail_) return StepTail();
  if (cap_cycle_ != 0 && platform_.TickCycle() >= cap_cycle_) {
    capped_ = true;
    EndSong();
    return StepTail();
  }
  PlayerTick(player_);
  bool repeat_starts = false;
  if (state_.PatternLoaded) {
    state_.PatternLoaded = false;
    state_.JumpPending = 0;  // taken; song play clears it before the next pattern too
    const uint16_t pos = state_.PlayPosition;
    // A repeat need not return to 0: for positions 0, 1, 2 with restart position 1, the pass ends
    // on the second arrival at 1.
    if (played_[pos]) {
      // Back at a position already played: one pass is complete.
      if (++passes_done_ >= options_.loops) {
        // The last tick gets its full length before the end of the song is taken from the tick
        // time.
        WaitTick(player_);
        EndSong();
        return true;
      }
      std::fill(played_.begin(), played_.end(), false);
      repeat_starts = passes_done_ == 1;
    }
    played_[pos] = true;
  }
  WaitTick(player_);
  if (repeat_starts) {
    // The repeated pattern's first row is played by the next PlayerTick, so the loop point is the
    // time after this wait.
    loop_cycle_ = platform_.TickCycle();
    if (options_.mark_loop && sink_) sink_->OnLoopPoint(*loop_cycle_);
  }
  return true;
}

uint64_t MeasureSong(Song& song, const RenderOptions& options) {
  // The dry run plays on the caller's song, where pattern loads and tempo commands change these
  // fields, so they are saved here and restored afterwards.
  const Pattern edit = song.EditBuffer;
  const uint8_t speed = song.Speed;
  const uint16_t bpm = song.Bpm;
  const uint16_t calls = song.CallsPerSecond;
  RenderOptions dry = options;
  dry.tail_seconds = 0;
  SongRenderer renderer(song, nullptr, nullptr, dry);
  while (renderer.Step()) {
  }
  song.EditBuffer = edit;
  song.Speed = speed;
  song.Bpm = bpm;
  song.CallsPerSecond = calls;
  return renderer.SongEndCycle().value_or(renderer.Cycle());
}

}  // namespace klar
