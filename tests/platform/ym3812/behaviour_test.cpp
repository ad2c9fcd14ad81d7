// Edge cases of the register interface: retriggers, unused registers, the waveform
// enable, rhythm mode, late writes and the output's channel timing.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ym3812/registers.h"
#include "platform/ym3812/ym3812.h"
#include "test_bus.h"

namespace ym3812 {
namespace {

using testing::SineVoice;
using testing::TestBus;

constexpr int kCarrier = 3;

int Peak(const std::vector<int16_t>& v, std::size_t from = 0) {
  int p = 0;
  for (std::size_t i = from; i < v.size(); ++i) p = std::max(p, std::abs(static_cast<int>(v[i])));
  return p;
}

// Counts release-to-attack transitions of the carrier over n samples.
int Retriggers(Chip& chip, TestBus& bus, int n) {
  int count = 0;
  EnvelopeState last = chip.Probe(kCarrier).eg_state;
  for (int i = 0; i < n; ++i) {
    bus.Run(1);
    const EnvelopeState now = chip.Probe(kCarrier).eg_state;
    if (last == EnvelopeState::kRelease && now == EnvelopeState::kAttack) ++count;
    last = now;
  }
  return count;
}

// A host that writes key-off and key-on with no time between them (same cycle, or both
// already due) still restarts the note.
TEST(Behaviour, KeyOffAndKeyOnAtOneMomentRetrigger) {
  for (const bool past : {false, true}) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0x6F, 0x0F);  // AR 6: a restart is slow enough to see
    bus.Write(0xA0, 0x44);
    bus.Write(0xB0, 0x32);
    ASSERT_EQ(Retriggers(chip, bus, 6000), 1);
    const uint64_t at = past ? 0 : chip.CurrentCycle() + 500;
    chip.Write(at, 0xB0, 0x12);
    chip.Write(at, 0xB0, 0x32);
    EXPECT_EQ(Retriggers(chip, bus, 2000), 1) << (past ? "past" : "same cycle");
  }
}

TEST(Behaviour, KeyOnRewrittenWhileOnDoesNotRetrigger) {
  Chip chip;
  TestBus bus(chip);
  SineVoice(bus, 0x6F, 0x0F);
  bus.Write(0xA0, 0x44);
  bus.Write(0xB0, 0x32);
  ASSERT_EQ(Retriggers(chip, bus, 6000), 1);
  bus.Write(0xA0, 0x50);  // new pitch, key still on
  bus.Write(0xB0, 0x32);
  EXPECT_EQ(Retriggers(chip, bus, 2000), 0);
  EXPECT_EQ(chip.Probe(kCarrier).pg_increment, ((0x250u << 4) >> 1));
}

// Writes to addresses with no function leave the output as it was.
TEST(Behaviour, UnusedRegistersDoNothing) {
  auto render = [](bool noise) {
    Chip chip;
    TestBus bus(chip);
    bus.Write(0x01, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
      const int m = OperatorOffset(ModulatorOf(ch));
      bus.Write(static_cast<uint8_t>(0x20 + m), 0x21);
      bus.Write(static_cast<uint8_t>(0x23 + m), 0x21);
      bus.Write(static_cast<uint8_t>(0x40 + m), 0x18);
      bus.Write(static_cast<uint8_t>(0x63 + m), 0xF4);
      bus.Write(static_cast<uint8_t>(0x60 + m), 0xF4);
      bus.Write(static_cast<uint8_t>(0xC0 + ch), 0x04);
      bus.Write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x40 + 16 * ch));
      bus.Write(static_cast<uint8_t>(0xB0 + ch), 0x31);
    }
    if (noise) {
      const uint8_t unused[] = {0x00, 0x05, 0x06, 0x07, 0x09, 0x0F, 0x1F, 0x26, 0x27,
                                0x2E, 0x2F, 0x36, 0x3F, 0x46, 0x4F, 0x56, 0x67, 0x7E,
                                0x87, 0x9F, 0xA9, 0xAC, 0xAF, 0xB9, 0xBC, 0xBE, 0xBF,
                                0xC9, 0xCF, 0xD0, 0xDF, 0xE6, 0xEF, 0xF6, 0xFF};
      for (uint8_t reg : unused) bus.Write(reg, 0xFF);
    }
    bus.Run(4000);
    return bus.Run(4000);
  };
  const std::vector<int16_t> clean = render(false);
  EXPECT_GT(Peak(clean), 1000);
  EXPECT_EQ(render(true), clean);
}

// Register 01 bit 5 lets waveform writes through; clearing it keeps the waveform.
TEST(Behaviour, WaveformEnableGatesWaveformWrites) {
  Chip chip;
  TestBus bus(chip);
  SineVoice(bus, 0xF0, 0x0F);
  bus.Write(0xA0, 0x44);
  bus.Write(0xB0, 0x32);
  auto negative_peak = [&bus] {
    const std::vector<int16_t> v = bus.Run(2000);
    return -*std::min_element(v.begin() + 500, v.end());
  };
  bus.Write(0xE3, 0x01);  // half sine, but the enable is off: ignored
  EXPECT_GT(negative_peak(), 4000);
  bus.Write(0x01, 0x20);
  EXPECT_GT(negative_peak(), 4000);  // enabling alone changes nothing
  bus.Write(0xE3, 0x01);
  EXPECT_EQ(negative_peak(), 0);  // half sine: the negative half is exactly 0
  bus.Write(0x01, 0x00);
  EXPECT_EQ(negative_peak(), 0);  // the waveform stays
  bus.Write(0xE3, 0x00);          // and cannot be changed back while disabled
  EXPECT_EQ(negative_peak(), 0);
}

// Drum voices: keyed by BD bits only in rhythm mode, each voice doubled in the sum.
TEST(Behaviour, RhythmModeKeysDrumsAndDoublesThem) {
  auto bass_drum = [](uint8_t bd_value, bool melodic_key) {
    Chip chip;
    TestBus bus(chip);
    bus.Write(0x30, 0x21);  // slot 12 (BD modulator)
    bus.Write(0x50, 0x3F);
    bus.Write(0x70, 0xF0);
    bus.Write(0x33, 0x21);  // slot 15 (BD carrier)
    bus.Write(0x53, 0x04);
    bus.Write(0x73, 0xF0);
    bus.Write(0x93, 0x0F);
    bus.Write(0xC6, 0x00);
    bus.Write(0xA6, 0x44);
    bus.Write(0xB6, melodic_key ? 0x32 : 0x12);
    bus.Write(0xBD, bd_value);
    bus.Run(2000);
    return Peak(bus.Run(2000));
  };
  const int melodic = bass_drum(0x00, true);
  EXPECT_GT(melodic, 1000);
  EXPECT_EQ(bass_drum(0x10, false), 0);  // BD bit without rhythm mode: nothing
  EXPECT_EQ(bass_drum(0x30, false), 2 * melodic);
  EXPECT_EQ(bass_drum(0x20, true), 2 * melodic);  // the channel key still plays it
}

TEST(Behaviour, RhythmModeOffReleasesTheDrums) {
  Chip chip;
  TestBus bus(chip);
  for (uint8_t op : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) {
    bus.Write(static_cast<uint8_t>(0x20 + op), 0x21);
    bus.Write(static_cast<uint8_t>(0x40 + op), 0x00);
    bus.Write(static_cast<uint8_t>(0x60 + op), 0xF0);
    bus.Write(static_cast<uint8_t>(0x80 + op), 0x0F);
  }
  for (int ch = 6; ch < 9; ++ch) {
    bus.Write(static_cast<uint8_t>(0xA0 + ch), 0x80);
    bus.Write(static_cast<uint8_t>(0xB0 + ch), 0x09);
  }
  bus.Write(0xBD, 0x3F);
  EXPECT_GT(Peak(bus.Run(3000), 1000), 1000);
  bus.Write(0xBD, 0x1F);  // drum keys still set, rhythm mode off
  bus.Run(1000);
  EXPECT_EQ(Peak(bus.Run(1000)), 0);
}

// The carriers of channels 6-8 reach the output one sample after those of 0-5.
TEST(Behaviour, Channels6To8CarriersOneSampleLate) {
  auto voice = [](int ch) {
    Chip chip;
    chip.Reset();
    const int m = OperatorOffset(ModulatorOf(ch));
    // Data cycles chosen so that every write lands at the start of a frame.
    uint64_t frame = 8;
    auto put = [&](uint8_t reg, uint8_t value) {
      chip.Write(kResetCycles + 72 * frame - 388 - 17, reg, value);
      frame += 2;
    };
    put(static_cast<uint8_t>(0x23 + m), 0x21);
    put(static_cast<uint8_t>(0x43 + m), 0x00);
    put(static_cast<uint8_t>(0x63 + m), 0xF0);
    // FM: the modulator (AR 0, stuck at full attenuation) is not summed itself.
    put(static_cast<uint8_t>(0xC0 + ch), 0x00);
    put(static_cast<uint8_t>(0xA0 + ch), 0x44);
    put(static_cast<uint8_t>(0xB0 + ch), 0x32);
    std::vector<int16_t> out(400);
    chip.Generate(out.data(), out.size());
    return out;
  };
  const std::vector<int16_t> early = voice(3);
  const std::vector<int16_t> late = voice(6);
  EXPECT_GT(Peak(early), 4000);
  EXPECT_EQ(late[0], 0);
  for (std::size_t i = 1; i < late.size(); ++i) ASSERT_EQ(late[i], early[i - 1]) << "sample " << i;
}

// A write dated before the render position is applied at once, in order.
TEST(Behaviour, PastWritesTakeEffectAsSoonAsPossible) {
  Chip chip;
  TestBus bus(chip);
  bus.Run(1000);
  chip.Write(0, 0x23, 0x01);
  chip.Write(0, 0xA0, 0x44);
  chip.Write(0, 0xB0, 0x32);
  bus.Run(30);
  EXPECT_EQ(chip.Probe(kCarrier).pg_increment, 4640u);
  EXPECT_NE(chip.Probe(kCarrier).eg_state, EnvelopeState::kRelease);
}

TEST(Behaviour, ResetSilencesEverything) {
  Chip chip;
  TestBus bus(chip);
  SineVoice(bus, 0xF0, 0x0F);
  bus.Write(0xA0, 0x44);
  bus.Write(0xB0, 0x32);
  ASSERT_GT(Peak(bus.Run(2000)), 4000);
  chip.Reset();
  EXPECT_EQ(chip.CurrentCycle(), static_cast<uint64_t>(kResetCycles));
  EXPECT_EQ(Peak(bus.Run(2000)), 0);
  for (int s = 0; s < 18; ++s) {
    EXPECT_EQ(chip.Probe(s).eg_level, 511);
    EXPECT_EQ(chip.Probe(s).eg_state, EnvelopeState::kRelease);
  }
}

}  // namespace
}  // namespace ym3812
