// Known values of the chip: ROM tables, operator output, DAC format, numbering, phase.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ym3812/registers.h"
#include "platform/ym3812/tables.h"
#include "platform/ym3812/ym3812.h"
#include "test_bus.h"

namespace ym3812 {
namespace {

// The half step in i + 0.5 keeps the sine above zero, so entry 0 has a finite logarithm: 2137, or
// 0x859. Entry 255 lies next to the peak and rounds to 0. The exponential table runs backwards,
// from 0x7FA at entry 0 down to 0x400 at entry 255, so a larger attenuation gives a smaller value.
TEST(Tables, RomCheckValuesAndFormulas) {
  EXPECT_EQ(tables::kLogSin[0], 0x859);
  EXPECT_EQ(tables::kLogSin[1], 0x6C3);
  EXPECT_EQ(tables::kLogSin[128], 0x07F);
  EXPECT_EQ(tables::kLogSin[255], 0);
  EXPECT_EQ(tables::kExp[0], 0x7FA);
  EXPECT_EQ(tables::kExp[128], 0x5A4);
  EXPECT_EQ(tables::kExp[255], 0x400);
  for (int i = 0; i < 256; ++i) {
    const double ls = -std::log2(std::sin((i + 0.5) * M_PI / 512)) * 256;
    EXPECT_EQ(tables::kLogSin[i], std::lround(ls)) << "logsin " << i;
    EXPECT_EQ(tables::kExp[i], std::lround(1024 * std::exp2((255 - i) / 256.0))) << "exp " << i;
  }
}

// Operator output for phase P and envelope G on the sine.
TEST(Tables, OperatorOutputCheckValues) {
  struct Case {
    int phase, g, out;
  };
  // Phase 0x100 meets log-sine 0, and twice kExp[0] is 4084. Adding g = 16 adds 128 log units, and
  // twice kExp[128] is 2888. The negative half is the ones' complement of the positive one, so 12
  // becomes -13 and full attenuation leaves -1 there instead of 0.
  const Case cases[] = {{0x100, 0, 4084},  {0x000, 0, 12},   {0x200, 0, -13},
                        {0x300, 0, -4085}, {0x080, 0, 2896}, {0x2C0, 40, -1589},
                        {0x100, 16, 2888}, {0x100, 511, 0},  {0x300, 511, -1}};
  for (const Case& c : cases) {
    // One envelope step weighs 8 log-sine units. Since 256 units halve the output, 32 envelope
    // steps do too.
    EXPECT_EQ(tables::kOutput[tables::kWave[c.phase] + 8 * c.g], c.out)
        << "phase " << c.phase << " g " << c.g;
  }
}

TEST(Tables, WaveformsCutAndFoldTheSine) {
  // The four waveforms lie one after another in kWave, 1024 phases each.
  auto out = [](int ws, int p) { return tables::kOutput[tables::kWave[ws * 1024 + p]]; };
  for (int p = 0; p < 1024; ++p) {
    const int sine = out(0, p);
    // Complement, not negation, undoes the sign: -13 must give 12 to match the positive half.
    const int magnitude = sine < 0 ? ~sine : sine;
    EXPECT_EQ(out(1, p), p < 512 ? sine : 0) << p;           // half sine: negative half exactly 0
    EXPECT_EQ(out(2, p), magnitude) << p;                    // abs sine
    EXPECT_EQ(out(3, p), (p & 0x100) ? 0 : magnitude) << p;  // quarter pulses
  }
}

// x[n + 23] = x[n] ^ x[n + 14], 18 shifts a sample; the jump tables skip 2^i samples.
TEST(Tables, NoiseSampleAndJumps) {
  // The state must not be zero, because a zero register would only ever shift in zeros.
  uint32_t bitwise = 0x2A5F31;
  uint32_t fast = bitwise;
  for (int sample = 0; sample < 5000; ++sample) {
    for (int shift = 0; shift < 18; ++shift) {
      const uint32_t bit = (bitwise ^ (bitwise >> 14)) & 1;
      // The register is 23 bits wide: bit 0 drops out and the new bit enters at bit 22.
      bitwise = (bitwise >> 1) | (bit << 22);
    }
    fast = tables::NoiseSample(fast);
    ASSERT_EQ(fast, bitwise) << "sample " << sample;
  }
  // Each table is checked against plain stepping, up to 2^11 = 2048 samples for the last one.
  for (int i = 0; i < 12; ++i) {
    uint32_t stepped = 0x123456;
    for (int k = 0; k < (1 << i); ++k) stepped = tables::NoiseSample(stepped);
    EXPECT_EQ(tables::ApplyNoise(tables::kNoiseJump[i], 0x123456), stepped) << "2^" << i;
  }
}

TEST(Dac, KeepsTenSignificantBitsRoundingDown) {
  struct Case {
    int16_t in, out;
  };
  // Values from -512 to 511 pass unchanged. Above that the step doubles with each further bit of
  // magnitude: 513 has step 2 and gives 512, 1793 has step 4 and gives 1792, 32767 has step 64 and
  // gives 32704. Rounding goes towards minus infinity, so -1793 gives -1796, not -1792.
  const Case cases[] = {{0, 0},           {511, 511},   {-512, -512},   {512, 512},
                        {513, 512},       {1793, 1792}, {-1793, -1796}, {32767, 32704},
                        {-32768, -32768}, {-1, -1},     {1023, 1022},   {-513, -514}};
  for (const Case& c : cases) EXPECT_EQ(DacOutput(c.in), c.out) << c.in;
}

TEST(Numbering, OperatorOffsetsAndChannels) {
  // Slots are numbered without gaps, but the register offsets skip two addresses after every six:
  // slot 6 sits at offset 0x08 and slot 12 at 0x10.
  const int offsets[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                           0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  const int channels[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
  for (int s = 0; s < 18; ++s) {
    EXPECT_EQ(OperatorOffset(s), offsets[s]);
    EXPECT_EQ(OperatorFromOffset(offsets[s]), s);
    EXPECT_EQ(ChannelOfOperator(s), channels[s]);
  }
  for (int ch = 0; ch < 9; ++ch) {
    // Slots come in groups of six, three modulators and then their three carriers, hence the fixed
    // distance of 3.
    EXPECT_EQ(CarrierOf(ch), ModulatorOf(ch) + 3);
    EXPECT_EQ(ChannelOfOperator(ModulatorOf(ch)), ch);
  }
  // The gaps between groups and the offsets past 0x15 must give -1, never a neighbouring slot.
  for (int unused : {0x06, 0x07, 0x0E, 0x0F, 0x16, 0x1F}) EXPECT_EQ(OperatorFromOffset(unused), -1);
}

// The samples sit on both sides of each range's edge: offset 0x15 is the last operator and 0x16 is
// nothing, channel 8 ends at 0xA8. 0xBD lies beyond the channel registers of its row and has a
// kind of its own.
TEST(Numbering, RegisterKinds) {
  EXPECT_EQ(KindOf(0x00), RegisterKind::kNone);
  EXPECT_EQ(KindOf(0x01), RegisterKind::kTest);
  EXPECT_EQ(KindOf(0x04), RegisterKind::kTimer);
  EXPECT_EQ(KindOf(0x05), RegisterKind::kNone);
  EXPECT_EQ(KindOf(0x08), RegisterKind::kMode);
  EXPECT_EQ(KindOf(0x09), RegisterKind::kNone);
  EXPECT_EQ(KindOf(0x20), RegisterKind::kOperator);
  EXPECT_EQ(KindOf(0x26), RegisterKind::kNone);
  EXPECT_EQ(KindOf(0x35), RegisterKind::kOperator);
  EXPECT_EQ(KindOf(0x36), RegisterKind::kNone);
  EXPECT_EQ(KindOf(0xA8), RegisterKind::kChannel);
  EXPECT_EQ(KindOf(0xA9), RegisterKind::kNone);
  EXPECT_EQ(KindOf(0xBD), RegisterKind::kRhythm);
  EXPECT_EQ(KindOf(0xBE), RegisterKind::kNone);
  EXPECT_EQ(KindOf(0xC8), RegisterKind::kChannel);
  EXPECT_EQ(KindOf(0xD0), RegisterKind::kNone);
  EXPECT_EQ(KindOf(0xF5), RegisterKind::kOperator);
  EXPECT_EQ(KindOf(0xF6), RegisterKind::kNone);
}

TEST(Phase, IncrementPerMultipleFnumberAndBlock) {
  struct Case {
    int mult, fnum, block;
    uint32_t increment;
  };
  // For F = 580 and block 4, (580 << 4) >> 1 is 4640. The multiplier is held doubled so that MULT
  // 0 can count as 1: 4640 * 1 >> 1 is 2320, while MULT 1 counts as 2 and gives 4640 back. With F
  // = 1 and block 0 the first shift already drops the only bit.
  const Case cases[] = {
      {1, 580, 4, 4640},                  // A4, 440 Hz
      {0, 580, 4, 2320},                  // MULT 0 is one half
      {11, 580, 4, 46400},                // MULT 11 acts as 10
      {15, 580, 4, 69600},                // MULT 15 acts as 15 (like 14)
      {1, 1023, 7, 65472}, {1, 1, 0, 0},  // ((F << B) >> 1) * 2 >> 1 truncates
  };
  for (const Case& c : cases) {
    Chip chip;
    testing::TestBus bus(chip);
    bus.Write(0x23, static_cast<uint8_t>(c.mult));
    bus.Write(0xA0, static_cast<uint8_t>(c.fnum & 0xFF));
    // The block goes in bits 2 to 4 and the top two bits of F below it: 580 is 0x244, so block 4
    // gives 0x12. The key bit 0x20 stays clear; the increment is expected to follow the registers
    // without a note.
    bus.Write(0xB0, static_cast<uint8_t>((c.block << 2) | (c.fnum >> 8)));
    // Three writes take 303 bus cycles, more than four samples of 72, so the chip has to run
    // before the probe can show them.
    bus.Run(16);
    EXPECT_EQ(chip.Probe(3).pg_increment, c.increment) << "mult " << c.mult << " f " << c.fnum;
  }
}

TEST(Phase, VibratoStepsTheIncrementEvery1024Samples) {
  // F = 976 (r = 7), block 3, MULT 1: F moves 0, +3, +7, +3, 0, -3, -7, -3 with deep
  // vibrato, half of that (rounded down) with the shallow one.
  auto inc = [](int f) { return static_cast<uint32_t>(((f << 3) >> 1) * 2 >> 1); };
  for (const bool deep : {true, false}) {
    Chip chip;
    testing::TestBus bus(chip);
    bus.Write(0xBD, deep ? 0x40 : 0x00);
    // Bit 6 turns vibrato on and the low bits hold MULT 1.
    bus.Write(0x23, 0x41);
    bus.Write(0xA0, 0xD0);
    bus.Write(0xB0, 0x0F);
    const int offsets_deep[8] = {0, 3, 7, 3, 0, -3, -7, -3};
    // Halving drops the fraction of the magnitude before the sign is applied: 3 becomes 1 and -3
    // becomes -1, where an arithmetic shift would give -2.
    const int offsets_shallow[8] = {0, 1, 3, 1, 0, -1, -3, -1};
    bus.Run(500);  // the vibrato position moves every 1024 samples, first at sample 1021
    // Starting at sample 500 puts each reading about halfway between two steps, so a few samples
    // of offset cannot change the position seen.
    for (int pos = 0; pos < 8; ++pos) {
      const int d = deep ? offsets_deep[pos] : offsets_shallow[pos];
      EXPECT_EQ(chip.Probe(3).pg_increment, inc(976 + d)) << "position " << pos;
      bus.Run(1024);
    }
  }
}

}  // namespace
}  // namespace ym3812
