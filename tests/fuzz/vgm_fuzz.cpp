// Feeds arbitrary bytes to the VGM reader. Whatever it accepts must survive a trip
// through the writer unchanged, and its bus schedule must run to the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vgm/vgm_file.h"
#include "platform/vgm/vgm_player.h"
#include "platform/vgm/vgm_writer.h"

namespace {

using klar::vgm::VgmEvent;
using klar::vgm::VgmFile;

// A clock of 100 cycles per VGM sample makes the writer's rounding exact.
constexpr uint32_t kExactClock = 100 * klar::vgm::kVgmSampleRate;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void RoundTrip(const VgmFile& file) {
  klar::vgm::VgmWriter writer(kExactClock);
  uint64_t time = 0;
  for (std::size_t i = 0; i < file.events.size(); ++i) {
    if (file.loop_event == i) writer.SetLoopPoint(time * 100);
    const VgmEvent& e = file.events[i];
    if (e.kind == VgmEvent::Kind::kWait)
      time += e.samples;
    else
      writer.Write(time * 100, e.reg, e.value);
  }
  if (file.loop_event == file.events.size()) writer.SetLoopPoint(time * 100);
  if (file.gd3) writer.SetGd3(*file.gd3);
  const std::vector<uint8_t> bytes = writer.Finish(time * 100);

  VgmFile again;
  std::string error;
  Check(klar::vgm::ReadVgm(bytes, again, error));
  Check(again.clock_hz == kExactClock);
  Check(again.events == file.events);
  Check(again.loop_event == file.loop_event);
  Check(again.loop_sample == file.loop_sample);
  Check(again.total_samples == file.total_samples);
  Check(again.gd3 == file.gd3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  VgmFile file;
  std::string error;
  if (!klar::vgm::ReadVgm({data, size}, file, error)) {
    Check(!error.empty());
    return 0;
  }
  uint64_t sum = 0;
  for (const VgmEvent& e : file.events) sum += e.samples;
  Check(sum == file.total_samples);
  Check(!file.loop_event || *file.loop_event <= file.events.size());
  RoundTrip(file);

  klar::vgm::BusSchedule schedule(file, 3);
  uint64_t last = 0;
  while (const auto access = schedule.Next()) {
    Check(access->cycle >= last);
    last = access->cycle;
  }
  return 0;
}
