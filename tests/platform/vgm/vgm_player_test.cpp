/*
 * Checks how VGM events turn into timed accesses to the chip's two ports, and how rendering
 * follows that timeline. Tests assemble a stream with VgmBytes and parse it through Read, then
 * drain a BusSchedule into a list of cycles or pull samples from a VgmPlayer that drives a real
 * chip. The expected cycles follow one rule: VGM time t falls on chip sample floor(t * clock /
 * 3175200), a chip sample lasts 72 cycles, and a write is held back while the bus is busy.
 */
#include <gtest/gtest.h>

#include "platform/vgm/vgm_file.h"
#include "platform/vgm/vgm_player.h"
#include "vgm_bytes.h"

namespace klar::vgm {
namespace {

using testing::VgmBytes;

// The reference is not const because Bytes() patches the end-of-file offset into the builder. The
// expectation is not fatal, so a refused file still reaches the caller.
VgmFile Read(VgmBytes& v) {
  VgmFile file;
  std::string error;
  EXPECT_TRUE(ReadVgm(v.Bytes(), file, error)) << error;
  return file;
}

std::vector<PortAccess> Drain(BusSchedule& schedule) {
  std::vector<PortAccess> out;
  while (auto access = schedule.Next()) out.push_back(*access);
  return out;
}

PortAccess Address(uint64_t cycle, uint8_t v) {
  return {cycle, false, v};
}
PortAccess Data(uint64_t cycle, uint8_t v) {
  return {cycle, true, v};
}

// A register write is two accesses, the data 17 cycles after the address, and the next address can
// follow 84 cycles later. Writes due together therefore start 101 cycles apart: 0, 101, 202.
TEST(BusSchedule, HandComputedCycles) {
  VgmBytes v;
  v.Write(0x01, 0x20).Write(0x08, 0x00).Write(0xBD, 0x00);  // t = 0: back to back
  v.Wait(1).Write(0xA0, 0x44);   // t = 1 is chip sample 1 (cycle 72), but the bus is busy
  v.Wait(99).Write(0xB0, 0x32);  // t = 100: floor(100 * 3579545 / 3175200) = 112
  v.Wait(44000).Write(0xB0, 0x12).Write(0xB0, 0x32);  // t = 44100: sample 49715
  v.End();
  const VgmFile file = Read(v);
  BusSchedule schedule(file, 1);
  EXPECT_EQ(Drain(schedule), (std::vector<PortAccess>{
                                 Address(0, 0x01),
                                 Data(17, 0x20),
                                 Address(101, 0x08),
                                 Data(118, 0x00),
                                 Address(202, 0xBD),
                                 Data(219, 0x00),
                                 Address(303, 0xA0),
                                 Data(320, 0x44),
                                 Address(8064, 0xB0),
                                 Data(8081, 0x32),
                                 Address(3579480, 0xB0),
                                 Data(3579497, 0x12),
                                 Address(3579581, 0xB0),
                                 Data(3579598, 0x32),
                             }));
  EXPECT_EQ(schedule.EndTime(), 44100u);
}

TEST(BusSchedule, LoopRepeatsWithTimeRunningOn) {
  VgmBytes v;
  v.Write(0x01, 0x20).Wait(100).LoopHere().Write(0xB0, 0x32).Wait(44100).End();
  const VgmFile file = Read(v);
  BusSchedule once(file, 1);
  EXPECT_EQ(Drain(once).size(), 4u);
  EXPECT_EQ(once.EndTime(), 44200u);

  BusSchedule three(file, 3);
  // The length is known before anything is drained: 100 samples of lead-in plus three passes of
  // 44100 make 132400.
  EXPECT_EQ(three.EndTime(), 44200u + 2 * 44100u);
  const std::vector<PortAccess> accesses = Drain(three);
  ASSERT_EQ(accesses.size(), 8u);
  // Loop passes start at t = 100, 44200 and 88300.
  EXPECT_EQ(accesses[2], Address(72 * ChipSamplesAt(100, 3579545), 0xB0));
  EXPECT_EQ(accesses[4], Address(72 * ChipSamplesAt(44200, 3579545), 0xB0));
  EXPECT_EQ(accesses[6], Address(72 * ChipSamplesAt(88300, 3579545), 0xB0));
  EXPECT_EQ(accesses[7], Data(72 * ChipSamplesAt(88300, 3579545) + 17, 0x32));
}

TEST(BusSchedule, FileWithoutLoopPlaysOnceAndEmptyLoopEnds) {
  VgmBytes plain;
  plain.Write(0x01, 0x20).Wait(10).End();
  const VgmFile a = Read(plain);
  BusSchedule schedule_a(a, 5);
  EXPECT_EQ(Drain(schedule_a).size(), 2u);
  EXPECT_EQ(schedule_a.EndTime(), 10u);

  VgmBytes empty_loop;
  empty_loop.Write(0x01, 0x20).Wait(10).LoopHere().Write(0xB0, 0x20).End();
  const VgmFile b = Read(empty_loop);
  // A loop that takes no time is played once even when a million passes are asked for, since
  // repeating it would pile up writes at t = 10.
  BusSchedule schedule_b(b, 1000000);
  EXPECT_EQ(Drain(schedule_b).size(), 4u);
  EXPECT_EQ(schedule_b.EndTime(), 10u);
}

TEST(VgmPlayer, RendersTheWholeLengthThenStops) {
  VgmBytes v;
  v.Write(0x01, 0x20).Wait(50000).Write(0xB0, 0x00).Wait(60250).End();  // 110250 in all
  const VgmFile file = Read(v);
  ym3812::Chip chip(file.clock_hz);
  VgmPlayer player(file, chip);
  const uint64_t start = chip.CurrentCycle();  // the player has reset the chip
  // The same length as the chip's reference render of a 2.5 s stream.
  EXPECT_EQ(player.TotalSamples(), 124289u);
  // Smaller than the stream, so Render() must keep its position across at least 13 calls; a return
  // of 0 ends the loop.
  std::vector<int16_t> buffer(10000);
  uint64_t total = 0;
  while (const std::size_t n = player.Render(buffer.data(), buffer.size())) total += n;
  EXPECT_EQ(total, 124289u);
  EXPECT_EQ(player.RenderedSamples(), 124289u);
  EXPECT_EQ(chip.CurrentCycle() - start, 124289u * 72);
  EXPECT_EQ(player.Render(buffer.data(), buffer.size()), 0u);

  VgmPlayer capped(file, chip, 1, 1000);
  EXPECT_EQ(capped.TotalSamples(), 1000u);
  EXPECT_EQ(capped.Render(buffer.data(), buffer.size()), 1000u);
}

}  // namespace
}  // namespace klar::vgm
