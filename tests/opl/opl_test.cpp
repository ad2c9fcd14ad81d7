/*
 * Checks the driver's register writes, chip reset and chip detection by the port traffic they
 * cause. The driver talks to a scripted platform that records the writes and counts the port
 * reads, and the tests compare that record, its timing and the driver's shadow registers with
 * exact expectations. Detection also runs against scripted status answers and, where the emulator
 * is available, against an emulated chip.
 */
#include "opl/opl.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/scripted_platform.h"
#include "platform/ym3812/ym3812.h"
#include "support/chip_probe.h"

namespace klar {
namespace {

using Writes = std::vector<std::pair<int, int>>;

using testing_support::EmulatorIsPlaceholder;

// Drops the cycle of each write and widens to int, so that lists compare with plain literals and
// print as numbers. The platform's record is not cleared: a second call returns the earlier writes
// again.
Writes Trace(const ScriptedPlatform& platform) {
  Writes out;
  for (const RecordedWrite& w : platform.Writes()) out.emplace_back(w.reg, w.value);
  return out;
}

// Members are constructed in the order declared, so platform has to stay ahead of opl, which is
// built from it. Each test gets a fresh pair.
struct OplTest : testing::Test {
  ScriptedPlatform platform;
  OplDriver opl{platform};
};

TEST_F(OplTest, UpdateSkipsRepeatsAndWriteAlwaysWrites) {
  UpdateRegister(opl, 0x20, 0x01);
  UpdateRegister(opl, 0x20, 0x01);
  WriteRegister(opl, 0x20, 0x01);
  UpdateRegister(opl, 0x20, 0x02);
  // Four calls leave three writes: the second update finds 1 already in the shadow and is dropped,
  // while WriteRegister sends the same value regardless.
  EXPECT_EQ(Trace(platform), (Writes{{0x20, 1}, {0x20, 1}, {0x20, 2}}));
  EXPECT_EQ(opl.ShadowRegisters[0x20], 0x02);
}

TEST_F(OplTest, UpdateOfTheShadowValueCostsNoPortAccess) {
  UpdateRegister(opl, 0x40, 0x00);  // the shadow starts at 0
  EXPECT_TRUE(platform.Writes().empty());
  EXPECT_EQ(platform.PortReads(), 0u);
}

TEST_F(OplTest, RawWriteBypassesTheShadow) {
  WriteRegisterRaw(opl, 0x01, 0x55);
  EXPECT_EQ(opl.ShadowRegisters[0x01], 0);
  EXPECT_EQ(Trace(platform), (Writes{{0x01, 0x55}}));
}

TEST_F(OplTest, EachWriteTakesTheCardsPortDelays) {
  WriteRegister(opl, 0xA0, 1);
  EXPECT_EQ(platform.PortReads(), 41u);  // 6 after the address, 35 after the value
  WriteRegister(opl, 0xA1, 2);
  const auto& w = platform.Writes();
  ASSERT_EQ(w.size(), 2u);
  // address, 6 reads, data: the data write is the 8th access; a write is 43 accesses.
  EXPECT_EQ(w[0].cycle, 7 * kBusCentiCyclesPerAccess / 100);
  // 43 is one address write, 6 reads, one data write and 35 reads. Multiplying before dividing by
  // 100 rounds the total once instead of once per access.
  EXPECT_EQ(w[1].cycle, (43 + 7) * kBusCentiCyclesPerAccess / 100);
}

TEST_F(OplTest, ResetWritesEveryRegisterThenTheThreeModes) {
  // No value the reset writes equals 0x77, so a shadow entry it skipped would show.
  opl.ShadowRegisters.fill(0x77);
  ResetChip(opl);
  const Writes trace = Trace(platform);
  ASSERT_EQ(trace.size(), 0xF5u + 3u);
  // Register 1 comes first, so register reg sits at index reg - 1 and the three mode writes begin
  // at index 0xF5.
  for (int reg = 1; reg <= 0xF5; ++reg) EXPECT_EQ(trace[reg - 1], std::make_pair(reg, 0));
  EXPECT_EQ(trace[0xF5], std::make_pair(0x01, 0x20));
  EXPECT_EQ(trace[0xF6], std::make_pair(0x08, 0x40));
  EXPECT_EQ(trace[0xF7], std::make_pair(0xBD, 0xC0));
  // Register 1 is left out here because its mode write ends at 0x20; it is checked separately
  // below.
  for (int reg = 0x02; reg <= 0xF5; ++reg) {
    const int expected = reg == 0x08 ? 0x40 : reg == 0xBD ? 0xC0 : 0;
    EXPECT_EQ(opl.ShadowRegisters[reg], expected) << "register " << reg;
  }
  EXPECT_EQ(opl.ShadowRegisters[0x01], 0x20);
  EXPECT_EQ(opl.ShadowRegisters[0x00], 0x77);  // never written
}

// Answers the status port like a chip whose timer 1 flag shows up once the timer starts.
class StatusPlatform : public ScriptedPlatform {
 public:
  StatusPlatform(uint8_t before, uint8_t after) : before_(before), after_(after) {}
  void OplWriteAddress(uint8_t reg) override {
    // A data write does not name its register, so the last address has to be remembered for
    // OplWriteData.
    reg_ = reg;
    ScriptedPlatform::OplWriteAddress(reg);
  }
  void OplWriteData(uint8_t value) override {
    // Any other value written to register 4 clears the flag again. DetectChip therefore has to
    // take its second status reading before it writes 0x60 at the end.
    if (reg_ == 0x04) started_ = value == 0x21;
    ScriptedPlatform::OplWriteData(value);
  }
  uint8_t OplReadStatus() override {
    // The result is dropped, but the call lets the base class still see the port read.
    ScriptedPlatform::OplReadStatus();
    return started_ ? after_ : before_;
  }

 private:
  uint8_t before_, after_;
  uint8_t reg_ = 0;
  bool started_ = false;
};

TEST(DetectChip, AnswersOnlyToTheExactTimerFlags) {
  struct Case {
    uint8_t before, after;
    bool found;
  };
  // Only the top three bits decide: they must be 0 before the timer runs and 0xC0 after. 0x1F and
  // 0xDF pass, since masking with 0xE0 leaves 0 and 0xC0; 0xE0 fails on bit 0x20.
  const Case cases[] = {
      {0x00, 0xC0, true},  {0x1F, 0xDF, true},   // low bits are not looked at
      {0x20, 0xC0, false}, {0x80, 0xC0, false},  // a flag already set before the timer ran
      {0x00, 0x80, false}, {0x00, 0xE0, false},  // timer 2 flag too
      {0x00, 0x40, false}, {0x00, 0x00, false},
  };
  for (const Case& c : cases) {
    // A new platform per case, because started_ and the recorded writes would carry over.
    StatusPlatform platform(c.before, c.after);
    OplDriver opl(platform);
    EXPECT_EQ(DetectChip(opl), c.found) << int(c.before) << " " << int(c.after);
  }
}

TEST_F(OplTest, DetectionSequenceGoesAroundTheShadow) {
  // Detection writes 0 to register 1; a nonzero shadow value shows that this does not reach the
  // shadow.
  opl.ShadowRegisters[0x01] = 0x20;
  const auto shadow = opl.ShadowRegisters;
  // 0xFF already fails the first reading, yet the trace below holds the whole sequence: detection
  // does not stop early, so the timer is always reset at the end.
  EXPECT_FALSE(DetectChip(opl));  // nothing behind the ports: the bus answers 0xFF
  EXPECT_EQ(opl.ShadowRegisters, shadow);
  EXPECT_EQ(Trace(platform), (Writes{{0x01, 0x00},
                                     {0x04, 0x60},
                                     {0x04, 0x80},
                                     {0x02, 0xFF},
                                     {0x04, 0x21},
                                     {0x04, 0x60},
                                     {0x04, 0x80}}));
  // 7 writes of 41 reads, two status reads and the wait of 16 data delays.
  EXPECT_EQ(platform.PortReads(), 7u * 41u + 2u + 560u);
}

TEST(DetectChip, FindsTheEmulatedChip) {
  if (EmulatorIsPlaceholder()) GTEST_SKIP() << "the YM3812 emulator has not landed yet";
  ym3812::Chip chip;
  chip.Reset();
  ScriptedPlatform platform(&chip);
  OplDriver opl(platform);
  EXPECT_TRUE(DetectChip(opl));
}

}  // namespace
}  // namespace klar
