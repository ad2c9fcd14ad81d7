#include "platform/sdl/audio_timeline.h"

#include <gtest/gtest.h>

namespace klar {
namespace {

constexpr uint64_t kStandardPeriod = 3 * 65536;

TEST(TickTimeline, StartsAtTheStandardRate) {
  TickTimeline t;
  EXPECT_EQ(t.AdvanceTo(kStandardPeriod - 1), 0u);
  EXPECT_EQ(t.AdvanceTo(kStandardPeriod), 1u);
  EXPECT_EQ(t.LastTickCycle(), kStandardPeriod);
  EXPECT_EQ(t.AdvanceTo(3 * kStandardPeriod + 5), 2u);
  EXPECT_EQ(t.Ticks(), 3u);
}

TEST(TickTimeline, ATickOfDivisorDLastsThreeDCyclesWithoutDrift) {
  // Bpm 125: divisor 2982950 / 125. An hour of ticks lands exactly where the sum says.
  const uint32_t d = 2982950 / 125;
  TickTimeline t;
  t.SetDivisor(d);  // applies after the tick already under way
  t.AdvanceTo(kStandardPeriod);
  const uint64_t hour_of_ticks = 125 * 2 / 5 * 3600;
  const uint64_t end = kStandardPeriod + hour_of_ticks * 3 * d;
  EXPECT_EQ(t.AdvanceTo(end), hour_of_ticks);
  EXPECT_EQ(t.LastTickCycle(), end);
  EXPECT_EQ(t.NextTickCycle(), end + 3 * d);
  // In chip samples: d / 24 samples a tick, so 24 ticks of divisor d are d samples.
  EXPECT_EQ(24 * 3 * uint64_t{d} % 72, 0u);
}

TEST(TickTimeline, NewDivisorStartsWithTheNextPeriod) {
  TickTimeline t;
  t.AdvanceTo(kStandardPeriod);
  t.SetDivisor(1000);
  EXPECT_EQ(t.NextTickCycle(), 2 * kStandardPeriod);  // the running period is not cut
  t.AdvanceTo(2 * kStandardPeriod);
  EXPECT_EQ(t.NextTickCycle(), 2 * kStandardPeriod + 3000);
  t.SetDivisor(0);
  EXPECT_EQ(t.Divisor(), 65536u);
}

// One register write as the driver makes it: address, six status reads, data, 35 reads.
struct WriteTimes {
  uint64_t address, data;
};
WriteTimes RegisterWrite(WriteStamper& s, uint64_t rendered) {
  WriteTimes w{};
  w.address = s.Access(rendered);
  for (int i = 0; i < 6; ++i) s.Access(rendered);
  w.data = s.Access(rendered);
  for (int i = 0; i < 35; ++i) s.Access(rendered);
  return w;
}

TEST(WriteStamper, WritesAfterATickGoAtTheTickPlusLatencyWithBusSpacing) {
  WriteStamper s(5000);
  s.OnTick(100000);
  const WriteTimes first = RegisterWrite(s, 99000);
  EXPECT_EQ(first.address, 105000u);
  EXPECT_EQ(first.data, 105000u + 7 * 358 / 100);  // ~25 cycles: the address and 6 reads
  const WriteTimes second = RegisterWrite(s, 99500);
  EXPECT_EQ(second.address, 105000u + 43 * 358 / 100);  // ~154 cycles per register write
  // The next tick starts afresh at its own time, whatever the foreground's delay.
  s.OnTick(171589);
  EXPECT_EQ(RegisterWrite(s, 170000).address, 176589u);
}

TEST(WriteStamper, WithoutARecentTickWritesGoAtOnceWithTheSameSpacing) {
  WriteStamper s(5000);
  const WriteTimes a = RegisterWrite(s, 40000);
  EXPECT_EQ(a.address, 45000u);  // the render position plus the same latency as ticks
  EXPECT_EQ(a.data, 45025u);
  const WriteTimes b = RegisterWrite(s, 40000);
  EXPECT_EQ(b.address, 45000u + 43 * 358 / 100);
  // Much later (the audio has moved on): from the render position again.
  EXPECT_EQ(RegisterWrite(s, 90000).address, 95000u);
  // A tick whose time plus latency is already rendered does not pull writes back: they
  // go on after the previous ones, which are still ahead of the audio.
  s.OnTick(50000);
  EXPECT_EQ(RegisterWrite(s, 95000).address, 95000u + 43 * 358 / 100);
}

TEST(WriteStamper, ANoteStruckBeforeTheFirstTickKeepsItsDistanceToTheNext) {
  // Playback starts with a row written before any tick is waited for; the next row
  // follows six ticks later. Both carry the same latency.
  WriteStamper s(5000);
  const uint64_t row0 = RegisterWrite(s, 100000).data;
  s.OnTick(100500);  // the first tick came just after the row was written
  for (int t = 1; t < 6; ++t) s.OnTick(100500 + t * 3000);
  const uint64_t row1 = RegisterWrite(s, 118000).data;  // the tick is seen a little late
  EXPECT_EQ(row1 - row0, 100500u + 5 * 3000 - 100000);
}

TEST(WriteStamper, TimesNeverGoBackwards) {
  WriteStamper s(1000);
  s.OnTick(10000);
  uint64_t last = 0;
  for (int i = 0; i < 5000; ++i) {  // a long burst runs past the next tick's time
    const uint64_t at = s.Access(0);
    ASSERT_GE(at, last);
    last = at;
  }
  s.OnTick(12000);
  EXPECT_GE(s.Access(0), last);
}

}  // namespace
}  // namespace klar
