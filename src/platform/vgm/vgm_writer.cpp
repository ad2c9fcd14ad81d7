/*
 * Builds the VGM command stream in memory and wraps it in a header once the recording ends.
 * Writes, the loop point and the end all pass through AdvanceTo, which emits waits until the
 * stream reaches their time. Finish must come last, because the header needs the final sizes,
 * offsets and sample counts.
 */
#include "platform/vgm/vgm_writer.h"

#include <algorithm>

namespace klar::vgm {
namespace {

// A 0x100-byte header with the data right after it; fields we do not use stay 0.
constexpr std::size_t kHeaderSize = 0x100;
constexpr uint32_t kVersion = 0x151;

void PutLe32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Saturate32(uint64_t v) {
  return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

}  // namespace

VgmWriter::VgmWriter(uint32_t clock_hz) : clock_hz_(clock_hz) {}

uint64_t VgmWriter::VgmTime(uint64_t cycle) const {
  // Split the cycle count by the clock so the products stay inside 64 bits.
  const uint64_t seconds = cycle / clock_hz_;
  const uint64_t rest = cycle % clock_hz_;
  // Adding half the clock rounds to nearest: at 3579545 Hz, cycle 101 is 1.24 VGM samples and
  // becomes 1.
  return seconds * kVgmSampleRate + (rest * kVgmSampleRate + clock_hz_ / 2) / clock_hz_;
}

void VgmWriter::AdvanceTo(uint64_t cycle) {
  const uint64_t target = VgmTime(cycle);
  // A target at or before the time already written emits no wait, so stream time never runs
  // backwards.
  while (written_time_ < target) {
    const uint64_t left = target - written_time_;
    uint32_t n;
    // 735 and 882 samples are 1/60 s and 1/50 s, which have one-byte commands. A long wait is
    // split and its remainder tested again: 65551 becomes a 65535 wait, then 16 as the single byte
    // 0x7F.
    if (left == 735) {
      n = 735;
      data_.push_back(0x62);
    } else if (left == 882) {
      n = 882;
      data_.push_back(0x63);
    } else if (left <= 16) {
      n = static_cast<uint32_t>(left);
      data_.push_back(static_cast<uint8_t>(0x70 + n - 1));
    } else {
      n = left > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(left);
      data_.push_back(0x61);
      data_.push_back(static_cast<uint8_t>(n & 0xFF));
      data_.push_back(static_cast<uint8_t>(n >> 8));
    }
    written_time_ += n;
  }
}

void VgmWriter::Write(uint64_t cycle, uint8_t reg, uint8_t value) {
  AdvanceTo(cycle);
  data_.push_back(0x5A);
  data_.push_back(reg);
  data_.push_back(value);
}

void VgmWriter::SetLoopPoint(uint64_t cycle) {
  AdvanceTo(cycle);
  // Taken after the waits, so a repeat resumes at the command following them and does not play the
  // lead-in wait again.
  loop_offset_ = data_.size();
  loop_time_ = written_time_;
}

std::vector<uint8_t> VgmWriter::Finish(uint64_t end_cycle) {
  AdvanceTo(end_cycle);
  data_.push_back(0x66);

  const std::vector<uint8_t> tag = gd3_ ? MakeGd3(*gd3_) : std::vector<uint8_t>();
  std::vector<uint8_t> file(kHeaderSize + data_.size() + tag.size(), 0);
  std::copy(data_.begin(), data_.end(), file.begin() + kHeaderSize);
  std::copy(tag.begin(), tag.end(), file.begin() + kHeaderSize + data_.size());
  file[0] = 'V', file[1] = 'g', file[2] = 'm', file[3] = ' ';
  // Header offsets count from their own field, hence the subtraction of the field's address here
  // and below; the data offset is stored as 0x100 - 0x34 = 0xCC.
  PutLe32(file, 0x04, static_cast<uint32_t>(file.size() - 4));
  PutLe32(file, 0x08, kVersion);
  if (gd3_) PutLe32(file, 0x14, static_cast<uint32_t>(kHeaderSize + data_.size() - 0x14));
  PutLe32(file, 0x18, Saturate32(written_time_));
  if (loop_offset_) {
    PutLe32(file, 0x1C, static_cast<uint32_t>(kHeaderSize + *loop_offset_ - 0x1C));
    PutLe32(file, 0x20, Saturate32(written_time_ - loop_time_));
  }
  PutLe32(file, 0x34, static_cast<uint32_t>(kHeaderSize - 0x34));
  PutLe32(file, 0x50, clock_hz_);
  data_.clear();
  return file;
}

}  // namespace klar::vgm
