// The reference streams against the die-model renders, sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/ym3812/ym3812.h"
#include "vgm_driver.h"

namespace ym3812 {
namespace {

using namespace ym3812::testing;

// FNV-1a with 64 bits: each byte is XORed in before the multiplication. Samples go in low byte
// first whatever the host's byte order, so -2 (0xFFFE) feeds 0xFE and then 0xFF.
uint64_t Fnv1a(const std::vector<int16_t>& samples) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int16_t s : samples) {
    for (int b : {s & 0xFF, (static_cast<uint16_t>(s) >> 8) & 0xFF}) {
      h ^= static_cast<uint64_t>(b);
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

// Both vectors share one index: out[i] is what the DAC makes of predac[i].
struct Rendered {
  std::vector<int16_t> out, predac;
};

Rendered RenderStream(const std::string& name, std::size_t samples, std::size_t chunk = 4096) {
  std::vector<VgmWrite> writes;
  uint32_t total = 0;
  // A function that returns a value cannot use ASSERT, so a failed parse is recorded and the
  // render still goes on.
  EXPECT_TRUE(ParseVgm(ReadFile(DataDir() + "/vgm/" + name + ".vgm"), &writes, &total)) << name;
  Chip chip;
  Rendered r;
  Render(chip, ScheduleWrites(writes), samples, &r.out, &r.predac, chunk);
  return r;
}

// The parameter is the stream's base name, which selects its register log, its reference WAV and
// its line in the hash list.
class ReferenceStream : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceStream, MatchesTheDieModelSampleForSample) {
  const std::string name = GetParam();
  std::vector<int16_t> reference;
  ASSERT_TRUE(ReadWav(DataDir() + "/chip/" + name + ".wav", &reference)) << name;
  const Rendered r = RenderStream(name, reference.size());
  // Counting the matches and keeping the first mismatch gives one message per stream instead of
  // one per wrong sample.
  std::size_t equal = 0;
  std::size_t first_difference = reference.size();
  for (std::size_t i = 0; i < reference.size(); ++i) {
    if (r.out[i] == reference[i]) {
      ++equal;
    } else if (first_difference == reference.size()) {
      first_difference = i;
    }
  }
  EXPECT_EQ(equal, reference.size()) << name << ": first difference at sample " << first_difference;
  // Ties the two outputs together, so the hash below covers the same run as the comparison above.
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    ASSERT_EQ(r.out[i], DacOutput(r.predac[i])) << name << " sample " << i;
  }

  // The sum before the DAC: a hash of the whole die-model stream.
  std::ifstream hashes(DataDir() + "/chip_predac/fnv1a64.txt");
  // Stream name to sample count and hash, the hash kept as text.
  std::map<std::string, std::pair<std::size_t, std::string>> expected;
  std::string n, h;
  std::size_t len = 0;
  while (hashes >> n >> len >> h) expected[n] = {len, h};
  // Must come before the lookups below, since operator[] would quietly add an empty entry for an
  // unknown name. An unreadable list also ends here.
  ASSERT_TRUE(expected.count(name)) << name;
  ASSERT_EQ(expected[name].first, r.predac.size());
  std::ostringstream got;
  got << std::hex;
  // The hash is compared as text, so it needs all 16 digits with leading zeros. The width applies
  // only to the next value printed.
  got.width(16);
  got.fill('0');
  got << Fnv1a(r.predac);
  EXPECT_EQ(got.str(), expected[name].second) << name;
}

INSTANTIATE_TEST_SUITE_P(Chip, ReferenceStream,
                         ::testing::Values("a_sine", "b_waveforms", "c_feedback", "e1_attack",
                                           "e4_egtype", "f1_ksl", "g_lfo", "i_rhythm"));

TEST(Reference, RhythmExcerptBeforeTheDac) {
  std::vector<int16_t> excerpt;
  ASSERT_TRUE(ReadWav(DataDir() + "/chip_predac/i_rhythm_90000.wav", &excerpt));
  // The chip's state at sample 90000 depends on everything before it, so the render starts at 0
  // and the lead-in is cut off afterwards.
  const Rendered r = RenderStream("i_rhythm", 90000 + excerpt.size());
  const std::vector<int16_t> mine(r.predac.begin() + 90000, r.predac.end());
  EXPECT_EQ(mine, excerpt);
}

// Rendering in one-sample pieces goes through the slot-by-slot path for every frame with a
// write and splits every block: the result must not change.
TEST(Reference, ChunkSizeDoesNotChangeTheOutput) {
  for (const char* name : {"e4_egtype", "i_rhythm"}) {
    // A chunk of 1048576 exceeds the 120000 samples asked for, so this side is not limited by the
    // chunk size.
    const Rendered whole = RenderStream(name, 120000, 1 << 20);
    const Rendered pieces = RenderStream(name, 120000, 1);
    EXPECT_EQ(whole.out, pieces.out) << name;
  }
}

// Random register streams (rhythm, CSM and timers included) through the channel-wise
// blocks and through the slot-by-slot path give the same samples.
TEST(Reference, FastPathMatchesSlotBySlotOnRandomStreams) {
  std::vector<uint8_t> regs = {0x01, 0x02, 0x03, 0x04, 0x08, 0xBD};
  for (int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
    // Offsets 0x06, 0x07, 0x0E and 0x0F belong to no operator; they stay in the list so that
    // unused addresses are hit as well.
    for (int off = 0; off < 0x16; ++off) regs.push_back(static_cast<uint8_t>(base + off));
  }
  for (int base : {0xA0, 0xB0, 0xC0}) {
    for (int ch = 0; ch < 9; ++ch) regs.push_back(static_cast<uint8_t>(base + ch));
  }
  // A fixed seed makes each stream repeatable, and the seed and step in a failure message are
  // enough to find it again.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    Chip fast, slow;
    slow.SetSlotBySlot(true);
    fast.Reset();
    slow.Reset();
    uint64_t cycle = fast.CurrentCycle();
    std::vector<int16_t> a(512), b(512), pa(512), pb(512);
    std::size_t sounding = 0;
    for (int step = 0; step < 120; ++step) {
      const int writes = static_cast<int>(rng() % 12);
      for (int w = 0; w < writes; ++w) {
        uint8_t reg = regs[rng() % regs.size()];
        uint8_t value = static_cast<uint8_t>(rng());
        // Three times in four the CSM bit is cleared; the extra random number is drawn only for
        // register 08.
        if (reg == 0x08 && rng() % 4) value &= 0x7F;  // CSM now and then
        if (reg == 0x01) value &= 0x20;
        // Sets the top bit of both nibbles, so attack and decay rates are at least 8.
        if ((reg & 0xF0) == 0x60) value |= 0x88;  // audible envelopes more often
        // About a third of the writes share the previous write's cycle, which tests their order at
        // one moment. The other gaps are 0 to 399 cycles, both shorter and longer than a sample.
        cycle += rng() % 3 == 0 ? 0 : rng() % 400;
        fast.Write(cycle, reg, value);
        slow.Write(cycle, reg, value);
      }
      // Between 1 and 512 samples, the size of the buffers; only the first n are compared, as the
      // rest may be left from an earlier step.
      const std::size_t n = 1 + rng() % 512;
      fast.Generate(a.data(), n, pa.data());
      slow.Generate(b.data(), n, pb.data());
      // The sums before the DAC are compared, because the DAC drops low bits and could hide a
      // small difference.
      ASSERT_EQ(std::vector<int16_t>(pa.begin(), pa.begin() + n),
                std::vector<int16_t>(pb.begin(), pb.begin() + n))
          << "seed " << seed << " step " << step;
      sounding += static_cast<std::size_t>(
          std::count_if(pa.begin(), pa.begin() + n, [](int16_t v) { return v != 0; }));
      // Moves the next writes up to the render position if it has overtaken them, without ever
      // going back in time.
      cycle = std::max(cycle, fast.CurrentCycle());
    }
    EXPECT_GT(sounding, 5000u) << "seed " << seed;  // the streams do make sound
  }
}

TEST(VgmDriver, ScheduleFollowsTheReferenceBus) {
  // Two writes at time 0 and two at time 100, counted in 44100 Hz samples. The second of each pair
  // has to wait 101 cycles for the bus.
  const std::vector<VgmWrite> writes = {{0, 1, 0}, {0, 2, 0}, {100, 3, 0}, {100, 4, 0}};
  const std::vector<BusWrite> s = ScheduleWrites(writes);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].address_cycle, 0u);
  EXPECT_EQ(s[1].address_cycle, 101u);
  // The time is rounded down to a whole chip sample of 72 cycles before scaling back. With a clock
  // of 3579545 Hz, 112.7 samples become 112, or cycle 8064, long after the first pair has left the
  // bus.
  const uint64_t t100 = 72 * ((100ull * kDefaultClock) / (72 * 44100));
  EXPECT_EQ(s[2].address_cycle, t100);
  EXPECT_EQ(s[3].address_cycle, t100 + 101);
}

}  // namespace
}  // namespace ym3812
