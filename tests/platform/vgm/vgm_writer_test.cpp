/*
 * Checks that chip writes stamped in clock cycles come out as a VGM file with the right times,
 * header and commands. Tests feed a VgmWriter in time order, call Finish with the end cycle, and
 * either parse the bytes again with ReadVgm or inspect them directly. Nearest gives the expected
 * time: the absolute cycle converted to 44100 Hz and rounded once, so an error in one wait cannot
 * carry over into later ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/vgm/vgm_file.h"
#include "platform/vgm/vgm_writer.h"

namespace klar::vgm {
namespace {

constexpr uint32_t kClock = 3579545;

struct TimedWrite {
  uint64_t time;  // VGM samples
  uint8_t reg;
  uint8_t value;
  bool operator==(const TimedWrite&) const = default;
};

// Turns the waits between events into absolute times, which makes the comparison independent of
// how the writer split a gap into wait commands.
std::vector<TimedWrite> WritesOf(const VgmFile& file) {
  std::vector<TimedWrite> out;
  uint64_t t = 0;
  for (const VgmEvent& e : file.events) {
    if (e.kind == VgmEvent::Kind::kWait)
      t += e.samples;
    else
      out.push_back({t, e.reg, e.value});
  }
  return out;
}

VgmFile ReadBack(const std::vector<uint8_t>& bytes) {
  VgmFile file;
  std::string error;
  EXPECT_TRUE(ReadVgm(bytes, file, error)) << error;
  return file;
}

// One VGM sample is about 81.17 cycles, so cycle 30 (0.37) rounds to 0 and cycle 111 (1.37) to 1.
uint64_t Nearest(uint64_t cycle) {
  return static_cast<uint64_t>(std::llround(static_cast<double>(cycle) * 44100.0 / kClock));
}

TEST(VgmWriter, RoundTripKeepsEachWriteAtItsRoundedTime) {
  // Gaps that need every wait form: none, under half a sample, one sample, 16, 17, 1/60 s,
  // 1/50 s, more than one 16-bit wait.
  const uint64_t gaps[] = {0,
                           0,
                           30,
                           81,
                           16 * 81 + 10,
                           17 * 81,
                           735 * 81 + 14,
                           882 * 81 + 14,
                           2 * kClock,
                           70000 * 81 + 40,
                           1};
  VgmWriter writer(kClock);
  std::vector<TimedWrite> expected;
  uint64_t cycle = 0;
  uint8_t n = 0;
  for (const uint64_t gap : gaps) {
    cycle += gap;
    // The value numbers the writes, so a swap is noticed even between writes that share a time.
    writer.Write(cycle, 0xA0, n);
    expected.push_back({Nearest(cycle), 0xA0, n});
    ++n;
  }
  // Ending after the last write forces a closing wait, which the total has to include.
  const uint64_t end = cycle + 5000;
  const VgmFile file = ReadBack(writer.Finish(end));
  EXPECT_EQ(file.clock_hz, kClock);
  EXPECT_EQ(WritesOf(file), expected);
  EXPECT_EQ(file.total_samples, Nearest(end));
}

TEST(VgmWriter, LongRecordingsDoNotDrift) {
  // 100 ticks a second (a timer divisor of 11932) for an hour: tick times fall between
  // VGM samples, so summed rounded waits would wander off.
  constexpr uint64_t kTick = 3 * 11932;
  VgmWriter writer(kClock);
  constexpr int kTicks = 100 * 3600;
  // kTick is 64 bits wide, so the product is too; the last cycles, near 12.9 billion, would not
  // fit in 32.
  for (int i = 0; i < kTicks; ++i) writer.Write(i * kTick, 0xB0, static_cast<uint8_t>(i));
  const VgmFile file = ReadBack(writer.Finish(kTicks * kTick));
  const std::vector<TimedWrite> writes = WritesOf(file);
  ASSERT_EQ(writes.size(), static_cast<std::size_t>(kTicks));
  double worst = 0;
  for (int i = 0; i < kTicks; ++i) {
    const double ideal = static_cast<double>(i * kTick) * 44100.0 / kClock;
    worst = std::max(worst, std::abs(static_cast<double>(writes[i].time) - ideal));
  }
  EXPECT_LE(worst, 0.5);
  EXPECT_EQ(file.total_samples, Nearest(kTicks * kTick));
}

TEST(VgmWriter, HeaderLoopAndTag) {
  VgmWriter writer(kClock);
  writer.Write(0, 0x01, 0x20);
  writer.Write(1000, 0xB0, 0x12);
  // Set before the write at the same cycle, so that write belongs to the loop and is repeated with
  // it.
  writer.SetLoopPoint(40000);
  writer.Write(40000, 0xB0, 0x32);
  Gd3Tag tag;
  tag.track_name = "Sine \xE2\x99\xAB";
  tag.author = "klar";
  tag.release_date = "2024/05/01";
  tag.notes = "line one\nline two";
  writer.SetGd3(tag);
  const std::vector<uint8_t> bytes = writer.Finish(80000);

  auto le32 = [&bytes](std::size_t at) {
    // The top byte is widened to unsigned first, because shifting a promoted int left by 24 could
    // reach its sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
  };
  EXPECT_EQ(le32(0x00), 0x206D6756u);  // "Vgm "
  EXPECT_EQ(le32(0x04), bytes.size() - 4);
  EXPECT_EQ(le32(0x08), 0x151u);
  EXPECT_EQ(le32(0x34), 0xCCu);  // data at 0x100
  EXPECT_EQ(le32(0x50), kClock);
  EXPECT_EQ(le32(0x18), Nearest(80000));
  // The loop length is the difference of two rounded times, 986 - 493 = 493, so it agrees with the
  // times at which the loop point and the end are placed.
  EXPECT_EQ(le32(0x20), Nearest(80000) - Nearest(40000));
  // The loop points at the write that follows the loop point; the tag follows the end.
  EXPECT_EQ(bytes[0x1C + le32(0x1C)], 0x5A);
  EXPECT_EQ(bytes[0x1C + le32(0x1C) + 1], 0xB0);
  EXPECT_EQ(bytes[0x1C + le32(0x1C) + 2], 0x32);
  // The tag offset counts from 0x14, and the byte just before the tag has to be the end command.
  EXPECT_EQ(bytes[0x14 + le32(0x14) - 1], 0x66);
  // Whatever the writer does not use must be zero, as a stray value could be taken for another
  // chip's clock.
  for (std::size_t at = 0x0C; at < 0x100; at += 4) {
    if (at != 0x14 && at != 0x18 && at != 0x1C && at != 0x20 && at != 0x34 && at != 0x50) {
      EXPECT_EQ(le32(at), 0u) << "header field 0x" << std::hex << at;
    }
  }

  const VgmFile file = ReadBack(bytes);
  ASSERT_TRUE(file.loop_event);
  EXPECT_EQ(file.loop_sample, Nearest(40000));
  EXPECT_EQ(file.events[*file.loop_event], VgmEvent::Write(0xB0, 0x32));
  ASSERT_TRUE(file.gd3);
  EXPECT_EQ(*file.gd3, tag);
}

// Compares raw commands, since reading them back would accept a longer encoding too. 16 is the
// most a one-byte 0x7n wait can hold, so 17 needs 0x61, and 65536 is one more than 0x61 can hold.
TEST(VgmWriter, ShortestWaitCommands) {
  struct Case {
    uint32_t samples;
    std::vector<uint8_t> commands;
  };
  const Case cases[] = {
      {1, {0x70}},   {16, {0x7F}},  {17, {0x61, 17, 0}},
      {735, {0x62}}, {882, {0x63}}, {65536, {0x61, 0xFF, 0xFF, 0x70}},
  };
  for (const Case& c : cases) {
    VgmWriter writer(44100);  // one cycle per VGM sample
    writer.Write(0, 0x20, 0);
    writer.Write(c.samples, 0x20, 1);
    // Finishing at the time of the last write leaves no wait before the end command.
    const std::vector<uint8_t> bytes = writer.Finish(c.samples);
    std::vector<uint8_t> expected = {0x5A, 0x20, 0};
    expected.insert(expected.end(), c.commands.begin(), c.commands.end());
    expected.insert(expected.end(), {0x5A, 0x20, 1, 0x66});
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x100, bytes.end()), expected)
        << c.samples << " samples";
  }
}

}  // namespace
}  // namespace klar::vgm
