/*
 * Checks when the audio engine hands queued register writes to the chip, raises timer ticks and
 * mixes in the bell. Writes are pushed with a cycle stamp and a rising sequence number, then
 * Render moves time forward and applies those that have come due. A fake chip notes how many
 * samples came before each access. Without a chip the engine still drains its queue, keeps its
 * ticks and plays the bell.
 */
#include "platform/sdl/audio_engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace klar {
namespace {

// Records when each access reaches it, counted in samples generated so far.
class FakeChip : public ChipSink {
 public:
  struct Applied {
    uint64_t cycle;
    // Comparing this with cycle / 72 shows whether a write landed at its sample or merely at the
    // edge of a render call.
    uint64_t sample;  // samples generated before the access
    bool data;
    uint8_t value;
  };
  void WriteAddress(uint64_t cycle, uint8_t value) override {
    applied.push_back({cycle, samples, false, value});
  }
  void WriteData(uint64_t cycle, uint8_t value) override {
    applied.push_back({cycle, samples, true, value});
  }
  void Generate(int16_t* out, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) out[i] = 100;
    samples += n;
  }
  std::vector<Applied> applied;
  uint64_t samples = 0;
};

// The chip makes one sample per 72 clock cycles. At this output rate, cycle c falls into sample c
// / 72.
constexpr double kRate = 3579545.0 / 72;

// Renders whole chunks, so the total is rounded up: 300 samples in chunks of 37 come to 9 chunks,
// or 333 samples. chunk must not be 0, or the loop would not end.
void RenderInChunks(AudioEngine& engine, std::size_t total, std::size_t chunk) {
  std::vector<int16_t> out(chunk);
  for (std::size_t done = 0; done < total; done += chunk) engine.Render(out.data(), chunk);
}

TEST(AudioEngine, AppliesEachWriteAtTheSampleHoldingItsCycle) {
  FakeChip chip;
  AudioEngine engine(&chip, kRate);
  // 1025, 1071 and 1072 all fall into sample 14, which covers cycles 1008 to 1079. The repeated
  // 5000 checks that equal stamps keep their order.
  const uint64_t cycles[] = {1000, 1025, 1071, 1072, 5000, 5000, 9999};
  uint32_t seq = 0;
  for (uint64_t c : cycles) ASSERT_TRUE(engine.Push({c, ++seq, seq % 2 == 0, 0x20}));
  RenderInChunks(engine, 300, 37);  // odd chunk sizes must not matter
  ASSERT_EQ(chip.applied.size(), std::size(cycles));
  for (std::size_t i = 0; i < chip.applied.size(); ++i) {
    EXPECT_EQ(chip.applied[i].cycle, cycles[i]) << i;
    EXPECT_EQ(chip.applied[i].sample, cycles[i] / 72) << "write at cycle " << cycles[i];
  }
  EXPECT_EQ(engine.RenderedCycle(), 37u * 9 * 72);  // 9 chunks cover the 300 samples
}

// After 100 samples the engine stands at cycle 7200. Writes stamped 50 and 60 are behind it, so
// they reach the chip with their cycle raised to 7200 and count as late.
TEST(AudioEngine, LateWritesGoInAtOnce) {
  FakeChip chip;
  AudioEngine engine(&chip, kRate);
  RenderInChunks(engine, 100, 100);
  ASSERT_TRUE(engine.Push({50, 1, false, 0xB0}));
  ASSERT_TRUE(engine.Push({60, 2, true, 0x31}));
  RenderInChunks(engine, 10, 10);
  ASSERT_EQ(chip.applied.size(), 2u);
  EXPECT_EQ(chip.applied[0].cycle, 7200u);
  EXPECT_EQ(chip.applied[0].sample, 100u);
  EXPECT_EQ(chip.applied[1].cycle, 7200u);
  EXPECT_EQ(engine.LateWrites(), 2u);
  // 7920 is exactly where the engine stands after 110 samples; a write at the current position is
  // not late.
  ASSERT_TRUE(engine.Push({7200 + 720, 3, true, 0x11}));  // still ahead: on time
  RenderInChunks(engine, 20, 20);
  EXPECT_EQ(engine.LateWrites(), 2u);
}

TEST(AudioEngine, RaisesTicksAtTheirExactCycles) {
  AudioEngine engine(nullptr, kRate);
  engine.SetDivisor(240);  // 720 cycles, 10 samples; starts after the first standard tick
  const uint64_t first = 3 * 65536;
  RenderInChunks(engine, 4000, 256);
  const uint64_t rendered = engine.RenderedCycle();
  ASSERT_EQ(rendered, 16u * 256 * 72);
  // A tick falling exactly on the rendered cycle is not raised yet, hence the - 1. Here 294912 - 1
  // - 196608 is 98303, which holds 136 periods of 720, so 137 ticks have come, the last at cycle
  // 294528.
  const uint64_t ticks = 1 + (rendered - 1 - first) / 720;
  const AudioEngine::Tick tick = engine.LastTick();
  EXPECT_EQ(tick.count, ticks);
  EXPECT_EQ(tick.cycle, first + (ticks - 1) * 720);
}

TEST(AudioEngine, EmptyBusIsSilentAndStillDrainsTheQueue) {
  AudioEngine engine(nullptr, kRate);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(engine.Push({i * 10, i + 1, true, 1}));
  // The 64 samples cover 4608 cycles, past the last write at 990, so the whole queue falls due.
  // The 7s show that Render overwrites the buffer with silence.
  std::vector<int16_t> out(64, 7);
  engine.Render(out.data(), out.size());
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(engine.FreeSlots(), AudioEngine::kQueueCapacity);
}

TEST(AudioEngine, BellIsAShortToneMixedIn) {
  AudioEngine engine(nullptr, kRate);
  engine.RingBell();
  std::vector<int16_t> out(static_cast<std::size_t>(kRate / 2));
  engine.Render(out.data(), out.size());
  const std::size_t bell = static_cast<std::size_t>(kRate * AudioEngine::kBellMillis / 1000);
  int loud = 0;
  int sign_changes = 0;
  for (std::size_t i = 0; i < bell; ++i) {
    loud += out[i] != 0;
    if (i > 0 && (out[i] > 0) != (out[i - 1] > 0)) ++sign_changes;
  }
  EXPECT_EQ(loud, static_cast<int>(bell));
  // About kBellHz: two sign changes a period.
  EXPECT_NEAR(sign_changes, 2.0 * AudioEngine::kBellHz * AudioEngine::kBellMillis / 1000, 4);
  for (std::size_t i = bell; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(AudioEngine, ProbeFindsTheFirstKeyOnAfterTheArmedWrite) {
  FakeChip chip;
  AudioEngine engine(&chip, kRate);
  // Sequence number 3 is the armed write. The key-on at number 2 precedes it, and number 4 goes to
  // 0xA0. Number 6 sends 0x31, with key-on bit 0x20 set, to 0xB3 at cycle 1460, in sample 20.
  engine.ArmProbe(3);
  ASSERT_TRUE(engine.Push({0, 1, false, 0xB0}));
  ASSERT_TRUE(engine.Push({10, 2, true, 0x20}));  // before the armed write: not this one
  ASSERT_TRUE(engine.Push({720, 3, false, 0xA0}));
  ASSERT_TRUE(engine.Push({740, 4, true, 0x20}));  // not a key-on register
  ASSERT_TRUE(engine.Push({1440, 5, false, 0xB3}));
  ASSERT_TRUE(engine.Push({1460, 6, true, 0x31}));
  std::vector<int16_t> out(64);
  engine.Render(out.data(), out.size());
  EXPECT_EQ(engine.TakeProbe(), 1460 / 72);
  // Taking the result clears it, so a second call returns -1.
  EXPECT_EQ(engine.TakeProbe(), -1);
}

}  // namespace
}  // namespace klar
