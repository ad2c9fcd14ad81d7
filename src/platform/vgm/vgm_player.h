// Plays a VGM through the YM3812 emulator.
//
// The bus schedule is the card's minimal one: a write's address cycle, its data cycle
// 17 cycles later, and the next write's address cycle 84 cycles after that (101 in
// all). The first write of VGM time t starts at cycle 72 * floor(t * clock / (72 *
// 44100)), that is at the start of the chip sample in progress at t; further writes
// queue behind it in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/vgm/vgm_file.h"
#include "platform/ym3812/ym3812.h"

namespace klar::vgm {

constexpr uint64_t kAddressToDataCycles = 17;
constexpr uint64_t kWriteCycles = 101;

struct PortAccess {
  uint64_t cycle = 0;
  bool data = false;  // A0: false for the address port, true for the data port
  uint8_t value = 0;
  bool operator==(const PortAccess&) const = default;
};

// Walks the events of a file, `passes` times through the looped part (once through a
// file without a loop), and yields the port accesses in time order.
class BusSchedule {
 public:
  BusSchedule(const VgmFile& file, int passes);

  std::optional<PortAccess> Next();
  // VGM time at which the stream ends.
  uint64_t EndTime() const { return end_time_; }

 private:
  const VgmFile& file_;
  int passes_left_;
  std::size_t index_ = 0;
  uint64_t time_ = 0;      // VGM time at the current event
  uint64_t bus_free_ = 0;  // first cycle at which a new write may start
  std::optional<PortAccess> data_pending_;
  uint64_t end_time_ = 0;
};

class VgmPlayer {
 public:
  // Resets `chip`, whose clock should be the file's. `max_samples` caps the length
  // (0 = no cap). The file and the chip must outlive the player.
  VgmPlayer(const VgmFile& file, ym3812::Chip& chip, int passes = 1, uint64_t max_samples = 0);

  // Chip samples the whole render produces.
  uint64_t TotalSamples() const { return total_; }
  uint64_t RenderedSamples() const { return rendered_; }
  // Renders up to n samples into `out`; returns how many (0 once the end is reached).
  std::size_t Render(int16_t* out, std::size_t n);

 private:
  ym3812::Chip& chip_;
  BusSchedule schedule_;
  std::optional<PortAccess> pending_;
  bool schedule_done_ = false;
  uint64_t total_ = 0;
  uint64_t rendered_ = 0;
};

}  // namespace klar::vgm
