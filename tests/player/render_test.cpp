/*
 * Renders small hand-built songs and checks when register writes happen, where a song ends and
 * what it sounds like. A test fills pattern slots and the order list, then calls Step on a
 * SongRenderer, in most cases until it returns false, while Recorder gathers what the renderer
 * reports. Song lengths are expected as whole ticks in cycles and compared exactly, so a drift of
 * one cycle fails. Tests that pass no chip look at timing alone; those that pass a ym3812::Chip
 * also look at the samples, one for every 72 cycles.
 */
#include "player/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/opl_bus.h"
#include "platform/vgm/vgm_file.h"
#include "platform/vgm/vgm_player.h"
#include "platform/vgm/vgm_writer.h"
#include "platform/ym3812/ym3812.h"
#include "support/chip_probe.h"

namespace klar {
namespace {

// The timer period is cut to whole cycles before it is multiplied: 2982950 / 125 gives 23863, so a
// tick is 71589 cycles. Rounding after the multiplication would give a different length.
constexpr uint64_t kTickCycles = 3 * 23863;  // Bpm 125
// 64 rows of 6 ticks, 384 in all; this holds only while the song stays at speed 6.
constexpr uint64_t kPatternTicks = 64 * 6;

using testing_support::EmulatorIsPlaceholder;

// Samples of successive calls are joined end to end, so the index of a sample is also its time:
// sample i belongs to cycle i * 72.
struct Recorder : RenderSink {
  struct Write {
    uint64_t cycle;
    uint8_t reg, value;
  };
  std::vector<Write> writes;
  std::vector<int16_t> samples;
  std::vector<uint64_t> loops;
  void OnWrite(uint64_t cycle, uint8_t reg, uint8_t value) override {
    writes.push_back({cycle, reg, value});
  }
  void OnSamples(std::span<const int16_t> s) override {
    samples.insert(samples.end(), s.begin(), s.end());
  }
  void OnLoopPoint(uint64_t cycle) override { loops.push_back(cycle); }
};

// A short, loud, plucked sine.
constexpr Instrument kPluck = {0x01, 0x01, 0x01, 0xF2, 0xF2, 0x0F, 0x0F, 0x00,
                               0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00};

// Slot and Order write to the pattern table and the order list only. A test that also wants the
// pattern in EditBuffer copies it there itself.
struct SongBuilder {
  Song song;
  SongBuilder() {
    NewSong(song, MemoryBudget{});
    song.InstrumentAt(1) = kPluck;
  }
  // Patterns are allocated in sequence, so asking for slot 2 in a song with one pattern creates 1
  // and 2.
  Pattern& Slot(int n) {
    while (song.PatternCount <= n) EXPECT_TRUE(AllocatePattern(song, MemoryBudget{}));
    return *song.PatternTable[n];
  }
  void Order(std::initializer_list<int> patterns, int restart) {
    int i = 0;
    for (int pattern : patterns) {
      Slot(pattern);
      song.OrderList[i++] = static_cast<uint8_t>(pattern);
    }
    song.SongLength = static_cast<uint8_t>(i);
    song.RestartPosition = static_cast<uint8_t>(restart);
  }
  // Renders without a chip, which is enough to find the end. A render that reports no end gives 0,
  // which none of the expected lengths equals.
  uint64_t RenderEnd(const RenderOptions& options, Recorder* recorder = nullptr) {
    SongRenderer renderer(song, nullptr, recorder, options);
    while (renderer.Step()) {
    }
    return renderer.SongEndCycle().value_or(0);
  }
};

// Deriving from SongBuilder as well lets the test bodies use song, Slot and Order directly, with a
// new song for each test.
struct RenderTest : ::testing::Test, SongBuilder {};

TEST_F(RenderTest, WritesSitOnTheirTickSpacedByThePortDelays) {
  Slot(0).At(1, 0) = {49, 1, 0, 0, 0};
  Slot(0).At(1, 1) = {53, 1, 0, 0, 0};
  Recorder rec;
  SongRenderer renderer(song, nullptr, &rec, RenderOptions{});
  for (int i = 0; i < 8; ++i) renderer.Step();
  // Tick 0 holds the chip reset and the silencing; tick 6 the two note starts.
  std::vector<Recorder::Write> tick6;
  for (const auto& w : rec.writes) {
    if (w.cycle >= 6 * kTickCycles && w.cycle < 7 * kTickCycles) tick6.push_back(w);
    // Row 0 is empty and row 1 begins at tick 6, so ticks 1 to 5 must not write at all.
    EXPECT_TRUE(w.cycle < kTickCycles || w.cycle >= 6 * kTickCycles) << w.cycle;
  }
  ASSERT_FALSE(tick6.empty());
  for (std::size_t i = 0; i < tick6.size(); ++i) {
    // Each write is 43 port accesses; its data write is the 8th.
    const uint64_t expected = 6 * kTickCycles + ((i * 43 + 7) * kBusCentiCyclesPerAccess) / 100;
    // The product is divided by 100 only at the end, so rounding does not add up over the writes:
    // write 1 lies 50 port accesses after the tick, not one rounded write plus 7.
    EXPECT_EQ(tick6[i].cycle, expected) << i;
  }
  EXPECT_EQ(rec.writes.front().cycle, 7 * kBusCentiCyclesPerAccess / 100);
}

TEST_F(RenderTest, OnePassEndsWhereTheSongComesBack) {
  struct Case {
    const char* name;
    std::function<void(SongBuilder&)> setup;
    uint64_t ticks;
  };
  // Lengths count the rows played until the song reaches a place it has already played. In the
  // forward jump, row 0 of position 0 leads to position 2, the restart then plays position 1, and
  // the return to position 2 ends the pass: 1 + 64 + 64 rows. In the speed change, row 0 itself
  // already lasts 3 ticks, hence 64 * 3.
  const Case cases[] = {
      {"restart",
       [](SongBuilder& t) {
         t.Order({0, 1}, 0);
       },
       2 * kPatternTicks},
      {"restart in the middle",
       [](SongBuilder& t) {
         t.Order({0, 1, 2}, 1);
       },
       3 * kPatternTicks},
      {"backward jump",
       [](SongBuilder& t) {
         t.Order({0, 1, 2}, 0);
         t.Slot(1).At(3, 4) = {0, 0, 0xB, 0, 0};
       },
       kPatternTicks + 4 * 6},
      {"forward jump skips a position",
       [](SongBuilder& t) {
         t.Order({0, 1, 2}, 1);
         t.Slot(0).At(0, 0) = {0, 0, 0xB, 0, 2};
       },
       (1 + 64 + 64) * 6},
      {"jump to the same position",
       [](SongBuilder& t) {
         t.Order({0}, 0);
         t.Slot(0).At(9, 0) = {0, 0, 0xB, 0, 0};
       },
       10 * 6},
      {"speed change",
       [](SongBuilder& t) {
         t.Order({0}, 0);
         t.Slot(0).At(0, 3) = {0, 0, 0xF, 0, 3};
       },
       64 * 3},
  };
  for (const Case& c : cases) {
    SongBuilder t;
    c.setup(t);
    t.song.EditBuffer = *t.song.PatternTable[0];
    EXPECT_EQ(t.RenderEnd(RenderOptions{}), c.ticks * kTickCycles) << c.name;
    // MeasureSong must find the same end as a full render, to the cycle.
    EXPECT_EQ(MeasureSong(t.song, RenderOptions{}), c.ticks * kTickCycles) << c.name;
  }
}

TEST_F(RenderTest, MeasuringLeavesTheSongAsItWas) {
  Order({0, 1}, 0);
  // The two parameter digits form one byte: 0x96 is 150 and sets the tempo, while 0x02 below sets
  // the speed. Both commands change fields of the song during play, so measuring has to put them
  // back.
  Slot(1).At(0, 0) = {0, 0, 0xF, 0x9, 0x6};  // tempo 150
  Slot(1).At(1, 0) = {0, 0, 0xF, 0x0, 0x2};  // speed 2
  song.EditBuffer = Slot(1);
  MeasureSong(song, RenderOptions{});
  EXPECT_EQ(song.EditBuffer, Slot(1));
  EXPECT_EQ(song.Speed, 6);
  EXPECT_EQ(song.Bpm, 125);
}

TEST_F(RenderTest, TempoCommandChangesTheTickLength) {
  Order({0}, 0);
  Slot(0).At(0, 0) = {0, 0, 0xF, 0x9, 0x6};  // Bpm 150: the timer at 153
  // The new rate holds from the tick being waited for when the timer is reprogrammed.
  const uint64_t fast = 3 * (2982950 / 153);
  // 2982950 / 153 is cut to 19496, so a tick is 58488 cycles. Tick 0 must have the new length too,
  // or the total would be 13101 cycles longer.
  EXPECT_EQ(RenderEnd(RenderOptions{}), kPatternTicks * fast);
}

TEST_F(RenderTest, LoopsRepeatTheLoopedPartAndMarkItsStart) {
  Order({0, 1, 2}, 1);
  RenderOptions options;
  options.loops = 3;
  options.mark_loop = true;
  Recorder rec;
  SongRenderer renderer(song, nullptr, &rec, options);
  while (renderer.Step()) {
  }
  // Position 0 plays once and positions 1 and 2 three times, 7 patterns in all. The loop point is
  // marked once, where position 1 comes round for the second time, after 3 patterns, and not at
  // its first start after 1.
  EXPECT_EQ(rec.loops, (std::vector<uint64_t>{3 * kPatternTicks * kTickCycles}));
  EXPECT_EQ(renderer.SongEndCycle(), 7 * kPatternTicks * kTickCycles);
  EXPECT_EQ(renderer.Cycle(), 7 * kPatternTicks * kTickCycles);  // a looped file has no tail
}

TEST_F(RenderTest, SecondsCapTheLengthAndTheWrites) {
  Order({0}, 0);
  // A note on every row keeps the writes coming past the cap, so the check on their cycles has
  // something to catch.
  for (int r = 0; r < 64; ++r) Slot(0).At(r, 0) = {49, 1, 0, 0, 0};
  song.EditBuffer = Slot(0);
  ym3812::Chip chip;
  Recorder rec;
  RenderOptions options;
  options.max_seconds = 1.0;
  SongRenderer renderer(song, &chip, &rec, options);
  while (renderer.Step()) {
  }
  EXPECT_TRUE(renderer.Capped());
  EXPECT_EQ(rec.samples.size(), ym3812::kDefaultClock / 72);
  for (const auto& w : rec.writes) EXPECT_LT(w.cycle, ym3812::kDefaultClock);
}

// Needs the emulator: every note is heard from the tick that strikes it.
TEST_F(RenderTest, NoteOnsetsFallOnTheTickTimes) {
  if (EmulatorIsPlaceholder()) GTEST_SKIP() << "the YM3812 emulator has not landed yet";
  Order({0}, 0);
  for (int r = 0; r < 64; r += 4) Slot(0).At(r, 0) = {static_cast<uint8_t>(49 + r / 4), 1, 0, 0, 0};
  // The releases give the silence between notes without which the search below could not tell one
  // onset from the next.
  for (int r = 2; r < 64; r += 4) Slot(0).At(r, 0) = {0, 0, 0x8, 0, 0};  // release
  song.EditBuffer = Slot(0);
  ym3812::Chip chip;
  Recorder rec;
  SongRenderer renderer(song, &chip, &rec, RenderOptions{});
  while (renderer.Step()) {
  }
  // An onset: the first loud sample after at least 20 ms of near silence.
  std::vector<uint64_t> onsets;
  // Starts far above the limit, so the first loud sample counts as an onset although no silence
  // was measured before it.
  std::size_t quiet = 1000000;
  for (std::size_t i = 0; i < rec.samples.size(); ++i) {
    if (std::abs(rec.samples[i]) > 500) {
      if (quiet > 1000) onsets.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  ASSERT_EQ(onsets.size(), 16u);
  for (std::size_t n = 0; n < onsets.size(); ++n) {
    // Notes are 4 rows of 6 ticks apart, so note 1 is due at tick 24, cycle 1718136.
    const double tick_time = static_cast<double>(n * 4 * 6 * kTickCycles) / ym3812::kDefaultClock;
    const double onset = static_cast<double>(onsets[n]) * 72 / ym3812::kDefaultClock;
    // The first note waits for the chip reset's writes (about 11 ms).
    const double allowed = n == 0 ? 0.02 : 0.003;
    EXPECT_GE(onset, tick_time) << n;
    EXPECT_LT(onset - tick_time, allowed) << n;
  }
}

// Needs the emulator: the register log, replayed, gives the render's sound back.
TEST_F(RenderTest, TheWritesAsVgmSoundLikeTheRender) {
  if (EmulatorIsPlaceholder()) GTEST_SKIP() << "the YM3812 emulator has not landed yet";
  Order({0}, 0);
  for (int r = 0; r < 16; ++r)
    Slot(0).At(r, r % 9) = {static_cast<uint8_t>(37 + 3 * r), 1, 0x4, 0x3, 0x4};
  song.EditBuffer = Slot(0);
  ym3812::Chip chip;
  Recorder rec;
  RenderOptions options;
  options.max_seconds = 2.0;
  SongRenderer renderer(song, &chip, &rec, options);
  while (renderer.Step()) {
  }
  vgm::VgmWriter writer;
  for (const auto& w : rec.writes) writer.Write(w.cycle, w.reg, w.value);
  const std::vector<uint8_t> bytes = writer.Finish(renderer.SamplesRendered() * 72);
  vgm::VgmFile file;
  std::string error;
  ASSERT_TRUE(vgm::ReadVgm(bytes, file, error)) << error;
  // A chip of its own, so nothing left over from the render can help the replay.
  ym3812::Chip replay_chip;
  vgm::VgmPlayer player(file, replay_chip);
  std::vector<int16_t> replay(rec.samples.size());
  // Cut to what the player really delivered, so that a replay that stops early fails the length
  // check instead of being compared as silence.
  replay.resize(player.Render(replay.data(), replay.size()));
  // The end is rounded to the VGM's 1/44100 s.
  ASSERT_GE(replay.size() + 2, rec.samples.size());
  // Rounding to VGM time moves writes by a fraction of a sample, which shifts phases;
  // what is heard is the loudness over time: compare 10 ms windows.
  constexpr std::size_t kWindow = 497;
  const std::size_t n = std::min(replay.size(), rec.samples.size());
  double signal = 0, difference = 0;
  // A last window that is not full is left out.
  for (std::size_t w = 0; w + kWindow <= n; w += kWindow) {
    double a = 0, b = 0;
    for (std::size_t i = w; i < w + kWindow; ++i) {
      a += double(rec.samples[i]) * rec.samples[i];
      b += double(replay[i]) * replay[i];
    }
    a = std::sqrt(a / kWindow);
    b = std::sqrt(b / kWindow);
    signal += a * a;
    difference += (a - b) * (a - b);
  }
  // A silent render is reported here, before the ratio below would fail without saying why.
  ASSERT_GT(signal, 0.0);
  // Both sums hold squares, so the 1% is squared too: 0.01 * 0.01 is 0.0001.
  EXPECT_LT(difference, signal * 0.0001);  // the envelopes agree within 1%
}

}  // namespace
}  // namespace klar
