// Envelope generator: rates against the chip's timings, sustain, key scaling, levels.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ym3812/ym3812.h"
#include "test_bus.h"

namespace ym3812 {
namespace {

using testing::SineVoice;
using testing::TestBus;

constexpr int kCarrier = 3;  // slot of channel 0's carrier

// Samples until `done` holds for the carrier, at most `limit`.
template <typename Done>
int SamplesUntil(Chip& chip, TestBus& bus, int limit, Done done) {
  for (int n = 0; n < limit; ++n) {
    if (done(chip.Probe(kCarrier))) return n;
    bus.Run(1);
  }
  return -1;
}

// Attack from silence to full level, KSR off, block 0 (the chip's own timing: each
// attack step sits on the global envelope clock).
TEST(Envelope, AttackTimesPerRate) {
  struct Case {
    int ar, samples;
  };
  const Case cases[] = {{4, 17668}, {6, 4420}, {8, 1108}, {9, 556}, {10, 280},
                        {11, 142},  {12, 70},  {13, 35},  {14, 19}};
  for (const Case& c : cases) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, static_cast<uint8_t>(c.ar << 4), 0x0F);
    bus.Write(0xA0, 0x44);
    bus.Write(0xB0, 0x22);  // key on, block 0
    ASSERT_GE(
        SamplesUntil(chip, bus, 100,
                     [](const OperatorProbe& p) { return p.eg_state == EnvelopeState::kAttack; }),
        0);
    const int n =
        SamplesUntil(chip, bus, 200000, [](const OperatorProbe& p) { return p.eg_level == 0; });
    // The counter's phase at the key-on moves the end by up to one step period.
    const int period = 1 << std::max(0, 13 - c.ar);
    EXPECT_NEAR(n, c.samples, period) << "AR " << c.ar;
  }
}

TEST(Envelope, InstantAttackAtRate15AndNoneAtRate0) {
  {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0xF0, 0x0F);
    bus.Write(0xB0, 0x22);
    SamplesUntil(chip, bus, 100,
                 [](const OperatorProbe& p) { return p.eg_state == EnvelopeState::kAttack; });
    EXPECT_EQ(chip.Probe(kCarrier).eg_level, 0);  // at the key-on sample itself
  }
  {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0x00, 0x0F);
    bus.Write(0xB0, 0x3E);  // block 7: key scaling cannot make rate 0 move
    bus.Run(5000);
    EXPECT_EQ(chip.Probe(kCarrier).eg_level, 511);
    EXPECT_EQ(chip.Probe(kCarrier).eg_state, EnvelopeState::kAttack);
  }
}

// Release from full level to the silent cutoff (504): 504 / 2^(R - 13) samples at lo = 0.
TEST(Envelope, ReleaseTimesPerRate) {
  for (int rr : {8, 10, 12, 13, 14, 15}) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0xF0, static_cast<uint8_t>(rr));
    bus.Write(0xB0, 0x22);
    bus.Run(20);
    ASSERT_EQ(chip.Probe(kCarrier).eg_level, 0);
    bus.Write(0xB0, 0x02);
    ASSERT_GE(
        SamplesUntil(chip, bus, 100,
                     [](const OperatorProbe& p) { return p.eg_state == EnvelopeState::kRelease; }),
        0);
    const int n =
        SamplesUntil(chip, bus, 40000, [](const OperatorProbe& p) { return p.eg_level >= 504; });
    const double expected = 504.0 / std::ldexp(1.0, rr - 13);
    EXPECT_NEAR(n, expected, std::max(2.0, std::ldexp(1.0, 13 - rr))) << "RR " << rr;
  }
}

TEST(Envelope, SilentRegionJumpsTo511) {
  Chip chip;
  TestBus bus(chip);
  SineVoice(bus, 0xF0, 0x0F);
  bus.Write(0xB0, 0x22);
  bus.Run(20);
  bus.Write(0xB0, 0x02);
  SamplesUntil(chip, bus, 1000, [](const OperatorProbe& p) { return p.eg_level >= 504; });
  bus.Run(2);
  EXPECT_EQ(chip.Probe(kCarrier).eg_level, 511);
}

TEST(Envelope, SustainBitHoldsAtSustainLevelOtherwiseKeepsFalling) {
  // DR 12, SL 4 (12 dB = level 64), RR 8.
  for (const bool sustained : {true, false}) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0xFC, 0x48, sustained ? 0x21 : 0x01);
    bus.Write(0xB0, 0x22);
    bus.Run(3000);
    const OperatorProbe p = chip.Probe(kCarrier);
    if (sustained) {
      EXPECT_EQ(p.eg_state, EnvelopeState::kSustain);
      EXPECT_EQ(p.eg_level, 64);
    } else {
      EXPECT_GT(p.eg_level, 64);  // the sustain phase runs at RR while the key is held
    }
  }
}

// The decay ends only when the level's top bits equal SL: an SL set above a level already
// passed is never met, and a sustained note dies instead of holding.
TEST(Envelope, SustainLevelAlreadyPassedIsNeverReached) {
  for (const bool lower_sl : {false, true}) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0xFA, 0x4F);  // DR 10, SL 4 (level 64), RR 15, sustained
    bus.Write(0xB0, 0x22);
    SamplesUntil(chip, bus, 100,
                 [](const OperatorProbe& p) { return p.eg_state == EnvelopeState::kDecay; });
    SamplesUntil(chip, bus, 20000, [](const OperatorProbe& p) { return p.eg_level >= 40; });
    if (lower_sl) bus.Write(0x83, 0x1F);  // SL 1 (level 16..31): already passed
    bus.Run(30000);
    const OperatorProbe p = chip.Probe(kCarrier);
    if (lower_sl) {
      EXPECT_EQ(p.eg_level, 511);
      EXPECT_EQ(p.eg_state, EnvelopeState::kDecay);
    } else {
      EXPECT_EQ(p.eg_level, 64);
      EXPECT_EQ(p.eg_state, EnvelopeState::kSustain);
    }
  }
}

TEST(Envelope, KeyScaleRateSpeedsUpHighNotes) {
  // AR 6 at block 0 against block 7 with KSR: 4 * 6 + 15 = rate 39 (hi 9) instead of 24.
  auto attack = [](uint8_t b0, uint8_t reg20) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0x60, 0x0F, reg20);
    bus.Write(0xA0, 0xFF);
    bus.Write(0xB0, b0);
    SamplesUntil(chip, bus, 100,
                 [](const OperatorProbe& p) { return p.eg_state == EnvelopeState::kAttack; });
    return SamplesUntil(chip, bus, 20000, [](const OperatorProbe& p) { return p.eg_level == 0; });
  };
  const int slow = attack(0x23, 0x21);
  const int fast = attack(0x3F, 0x31);
  EXPECT_NEAR(slow, 4420, 64);
  EXPECT_GT(slow, 6 * fast);
}

// Output level: TL 0.75 dB steps, KSL per octave (F = 580: base 104 at block 4).
TEST(Envelope, TotalLevelAndKeyScaleLevelAttenuate) {
  auto peak = [](uint8_t reg43) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0xF0, 0x0F);
    bus.Write(0x43, reg43);
    bus.Write(0xA0, 0x44);
    bus.Write(0xB0, 0x32);
    std::vector<int16_t> out = bus.Run(2000);
    int p = 0;
    for (std::size_t i = 1000; i < out.size(); ++i) p = std::max<int>(p, out[i]);
    return p;
  };
  const int full = peak(0x00);
  EXPECT_GE(full, 4000);
  // TL 16 = 12 dB, KSL 3 at block 4 = 104 units = 19.5 dB, KSL 1 half of that, KSL 2 a quarter.
  EXPECT_NEAR(peak(0x10) / static_cast<double>(full), std::pow(10, -12 / 20.0), 0.02);
  EXPECT_NEAR(peak(0xC0) / static_cast<double>(full), std::pow(10, -19.5 / 20.0), 0.02);
  EXPECT_NEAR(peak(0x40) / static_cast<double>(full), std::pow(10, -9.75 / 20.0), 0.02);
  EXPECT_NEAR(peak(0x80) / static_cast<double>(full), std::pow(10, -4.875 / 20.0), 0.02);
}

}  // namespace
}  // namespace ym3812
