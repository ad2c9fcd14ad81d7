/*
 * Turns a VGM's timed register events into port accesses and feeds them to the chip in step with
 * sample generation. BusSchedule tracks VGM time and bus occupancy and hands out one access per
 * call. VgmPlayer holds at most one undelivered access, passes it on once the chip's clock reaches
 * its sample, and otherwise generates samples up to that point.
 */
#include "platform/vgm/vgm_player.h"

#include <algorithm>

namespace klar::vgm {

BusSchedule::BusSchedule(const VgmFile& file, int passes)
    : file_(file), passes_left_(file.loop_event ? std::max(passes, 1) : 1) {
  const uint64_t loop_length = file.total_samples - file.loop_sample;
  // Every pass after the first adds only the looped part: 1000 samples looping from 400 with 3
  // passes end at 1000 + 2 * 600 = 2200.
  end_time_ = file.total_samples + (file.loop_event ? (passes_left_ - 1) * loop_length : 0);
}

std::optional<PortAccess> BusSchedule::Next() {
  if (data_pending_) {
    const PortAccess access = *data_pending_;
    data_pending_.reset();
    return access;
  }
  while (true) {
    if (index_ == file_.events.size()) {
      // A file without a loop starts with one pass, so it returns here before loop_event is
      // dereferenced.
      if (--passes_left_ <= 0) return std::nullopt;
      index_ = *file_.loop_event;
      // A loop without any wait in it would only repeat the same instant.
      if (file_.loop_sample == file_.total_samples) {
        passes_left_ = 0;
        return std::nullopt;
      }
      continue;
    }
    const VgmEvent& event = file_.events[index_++];
    if (event.kind == VgmEvent::Kind::kWait) {
      time_ += event.samples;
      continue;
    }
    const uint64_t due = ChipSamplesAt(time_, file_.clock_hz) * ym3812::kCyclesPerSample;
    // Two writes due at cycle 0 start at 0 and 101, with their data at 17 and 118.
    const uint64_t start = std::max(due, bus_free_);
    bus_free_ = start + kWriteCycles;
    data_pending_ = PortAccess{start + kAddressToDataCycles, true, event.value};
    return PortAccess{start, false, event.reg};
  }
}

VgmPlayer::VgmPlayer(const VgmFile& file, ym3812::Chip& chip, int passes, uint64_t max_samples)
    : chip_(chip), schedule_(file, passes) {
  total_ = ChipSamplesAt(schedule_.EndTime(), file.clock_hz);
  if (max_samples != 0) total_ = std::min(total_, max_samples);
  chip_.Reset();
}

std::size_t VgmPlayer::Render(int16_t* out, std::size_t n) {
  std::size_t produced = 0;
  while (produced < n && rendered_ < total_) {
    if (!pending_ && !schedule_done_) {
      pending_ = schedule_.Next();
      schedule_done_ = !pending_;
    }
    uint64_t chunk = std::min<uint64_t>(n - produced, total_ - rendered_);
    if (pending_) {
      // Hand each access to the chip just before the sample it falls in is generated.
      const uint64_t now = chip_.CurrentCycle();
      if (pending_->cycle < now + ym3812::kCyclesPerSample) {
        if (pending_->data)
          chip_.WriteData(pending_->cycle, pending_->value);
        else
          chip_.WriteAddress(pending_->cycle, pending_->value);
        pending_.reset();
        continue;
      }
      // The test above leaves at least one whole sample of distance, so the subtraction cannot
      // wrap and the loop advances. An access 200 cycles ahead allows 2 samples, then falls due.
      chunk = std::min(chunk, (pending_->cycle - now) / ym3812::kCyclesPerSample);
    }
    chip_.Generate(out + produced, static_cast<std::size_t>(chunk));
    produced += static_cast<std::size_t>(chunk);
    rendered_ += chunk;
  }
  return produced;
}

}  // namespace klar::vgm
