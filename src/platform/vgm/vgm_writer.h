// Writes a YM3812 VGM from register writes stamped in master-clock cycles.
//
// Each write lands at its own time rounded to the nearest 1/44100 s. Times are
// converted from the absolute cycle count every time, never by adding up rounded
// waits, so a long recording does not drift.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/vgm/vgm_file.h"
#include "platform/ym3812/ym3812.h"

namespace klar::vgm {

class VgmWriter {
 public:
  explicit VgmWriter(uint32_t clock_hz = ym3812::kDefaultClock);

  // `cycle` is the write's master-clock time; it must not be earlier than the
  // previous call's (an earlier one is taken as that time).
  void Write(uint64_t cycle, uint8_t reg, uint8_t value);
  // Playback continues here after the end. At most one; a second call moves it.
  void SetLoopPoint(uint64_t cycle);
  void SetGd3(const Gd3Tag& tag) { gd3_ = tag; }

  // Ends the stream at `end_cycle` (or at the last write, if that is later) and returns
  // the whole file. The writer is not used after this.
  std::vector<uint8_t> Finish(uint64_t end_cycle);

  // The VGM time (1/44100 s) nearest to a master-clock time.
  uint64_t VgmTime(uint64_t cycle) const;

 private:
  void AdvanceTo(uint64_t cycle);

  uint32_t clock_hz_;
  uint64_t written_time_ = 0;               // VGM time reached by the waits so far
  std::vector<uint8_t> data_;               // commands, from the data start
  std::optional<std::size_t> loop_offset_;  // into data_
  uint64_t loop_time_ = 0;
  std::optional<Gd3Tag> gd3_;
};

}  // namespace klar::vgm
