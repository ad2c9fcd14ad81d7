#include "platform/sdl/audio_timeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

constexpr uint64_t kLag = 4000;
constexpr uint64_t kLead = 1000;

TEST(WriteStamper, WritesAfterATickGoAtTheTickPlusLatencyWithBusSpacing) {
  WriteStamper s(kLag, kLead);
  s.WakeAt(100000);
  const WriteTimes first = RegisterWrite(s, 101000);
  EXPECT_EQ(first.address, 105000u);
  EXPECT_EQ(first.data, 105000u + 7 * 358 / 100);  // ~25 cycles: the address and 6 reads
  const WriteTimes second = RegisterWrite(s, 103500);
  EXPECT_EQ(second.address, 105000u + 43 * 358 / 100);  // ~154 cycles per register write
  // The next tick starts afresh at its own time, whatever the foreground's delay within
  // its room.
  s.WakeAt(171589);
  EXPECT_EQ(RegisterWrite(s, 171589 + kLag).address, 176589u);
  // Later than that the writes would be too late for the audio: they go at once.
  s.WakeAt(243178);
  EXPECT_EQ(RegisterWrite(s, 243178 + kLag + 700).address, 243178u + kLag + 700 + kLead);
}

TEST(WriteStamper, WithoutARecentTickWritesGoJustAheadOfTheAudioWithTheSameSpacing) {
  WriteStamper s(kLag, kLead);
  const WriteTimes a = RegisterWrite(s, 40000);
  EXPECT_EQ(a.address, 41000u);
  EXPECT_EQ(a.data, 41025u);
  const WriteTimes b = RegisterWrite(s, 40000);
  EXPECT_EQ(b.address, 41000u + 43 * 358 / 100);
  // Much later (the audio has moved on): from the render position again.
  EXPECT_EQ(RegisterWrite(s, 90000).address, 91000u);
  // A tick already behind the present does not pull writes back.
  s.WakeAt(50000);
  EXPECT_EQ(RegisterWrite(s, 90000).address, 91000u + 43 * 358 / 100);
  // New latencies keep the present: no time goes backwards.
  const uint64_t before = s.NextCycle();
  s.SetLatency(kLag / 2, kLead / 2);
  EXPECT_GE(s.Access(90000), before - kLag / 2 - kLead / 2);
}

TEST(WriteStamper, TimesNeverGoBackwards) {
  WriteStamper s(kLag, kLead);
  s.WakeAt(10000);
  uint64_t last = 0;
  for (int i = 0; i < 5000; ++i) {  // a long burst runs past the next tick's time
    const uint64_t at = s.Access(0);
    ASSERT_GE(at, last);
    last = at;
  }
  s.WakeAt(12000);
  EXPECT_GE(s.Access(0), last);
}

TEST(TakeTick, TheFlagIsOneBitSeenAtTheForegroundsPresent) {
  // Ticks every 3000 cycles from 3000 on; the oldest ones are no longer known.
  const auto cycle_of = [](uint64_t k) { return k > 30 ? 3000 * k : uint64_t{0}; };
  struct Case {
    const char* what;
    uint64_t taken, count, present, rendered;
    std::optional<TakenTick> expected;
  };
  const Case cases[] = {
      {"no tick since the last one", 40, 40, 121000, 122000, std::nullopt},
      {"a tick may still come before the present", 39, 40, 121000, 120500, std::nullopt},
      {"the next tick after the present", 40, 41, 121000, 123500, TakenTick{41, 123000, true}},
      {"one by one when several are raised", 40, 44, 121000, 133000, TakenTick{41, 123000, true}},
      {"busy across a tick: taken at once", 40, 42, 124000, 126500, TakenTick{41, 123000, false}},
      {"busy across many: they merge", 40, 50, 145000, 150500, TakenTick{48, 144000, false}},
      {"after idle, ticks too old to be known", 3, 60, 170000, 180500,
       TakenTick{56, 168000, false}},
  };
  for (const Case& c : cases) {
    const auto got = TakeTick(c.taken, c.count, c.present, c.rendered, cycle_of);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->index, c.expected->index) << c.what;
    EXPECT_EQ(got->cycle, c.expected->cycle) << c.what;
    EXPECT_EQ(got->waited, c.expected->waited) << c.what;
  }
}

// The foreground against an audio thread that renders a buffer at a time, as on the
// device: ticks at 50 per second, rows at Speed 6.
class PlaybackTimeline : public ::testing::Test {
 protected:
  static constexpr uint64_t kPeriod = 3 * (2982950 / 125);
  static constexpr uint64_t kBuffer = 9546;  // 128 frames at 48 kHz
  static constexpr uint64_t kRoom = 28000;   // the foreground's room after a tick

  WriteStamper stamper{kBuffer + kRoom, kBuffer + 4608};
  uint64_t rendered = 1000000;
  uint64_t taken = 0;

  uint64_t Count() const { return (rendered - 1) / kPeriod; }
  void Render() {
    rendered += kBuffer;
    stamper.CatchUp(rendered);
  }
  void WaitTick() {
    for (;;) {
      stamper.CatchUp(rendered);
      const auto t = TakeTick(taken, Count(), stamper.Present(), rendered,
                              [](uint64_t k) { return k * kPeriod; });
      if (t) {
        taken = t->index;
        if (t->waited) stamper.WakeAt(t->cycle);
        return;
      }
      Render();
    }
  }
  // The row's key-on; the audio may have moved on by `late` meanwhile.
  uint64_t Row(uint64_t late) {
    rendered += late;
    const uint64_t at = RegisterWrite(stamper, rendered).data;
    EXPECT_GT(at, rendered + kBuffer) << "the audio takes the write in time";
    return at;
  }
  // Pattern play as the player does it: the row, then Speed tick waits per row.
  std::vector<uint64_t> Play(int rows, uint64_t seed) {
    std::vector<uint64_t> key_ons;
    for (int row = 0; row < rows; ++row) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      key_ons.push_back(Row(row == 0 ? 0 : (seed >> 33) % (kRoom - 2000)));
      for (int tick = 0; tick < 6; ++tick) WaitTick();
    }
    return key_ons;
  }
};

TEST_F(PlaybackTimeline, RowsKeepTheirTicksWhateverTheForegroundsDelay) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    for (int i = 0; i < 3; ++i) WaitTick();
    rendered += seed * 1733 % kRoom;  // the key comes a while after the tick
    // Reset of the chip first: a long run of writes with no tick.
    for (int i = 0; i < 245; ++i) RegisterWrite(stamper, rendered);
    const std::vector<uint64_t> rows = Play(8, seed);
    for (std::size_t r = 2; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r] - rows[r - 1], 6 * kPeriod) << "seed " << seed << ", row " << r;
    }
    // The flag was clear and the reset's bus time lies before row 0: the first row
    // lasts between five and six ticks, as on the card.
    EXPECT_GT(rows[1] - rows[0], 5 * kPeriod) << "seed " << seed;
    EXPECT_LE(rows[1] - rows[0], 6 * kPeriod) << "seed " << seed;
  }
}

TEST_F(PlaybackTimeline, AfterIdleTheFirstRowLastsAsOnTheCard) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    // Idle for a second or two: ticks come, none is taken, so the flag is set.
    for (uint64_t i = 0; i < 150 + seed * 7; ++i) Render();
    const uint64_t row0_present = stamper.Present();
    const std::vector<uint64_t> rows = Play(6, seed);
    for (std::size_t r = 2; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r] - rows[r - 1], 6 * kPeriod) << "seed " << seed << ", row " << r;
    }
    // The first wait returns at once; five ticks follow, the first within a tick.
    const uint64_t last_tick = row0_present / kPeriod * kPeriod;
    EXPECT_GE(rows[1] - rows[0], last_tick + 5 * kPeriod - row0_present) << "seed " << seed;
    EXPECT_GT(rows[1] - rows[0], 4 * kPeriod) << "seed " << seed;
    EXPECT_LE(rows[1] - rows[0], 5 * kPeriod) << "seed " << seed;
  }
}

}  // namespace
}  // namespace klar
