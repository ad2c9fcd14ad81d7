#include "platform/scripted_platform.h"

#include <gtest/gtest.h>

namespace klar {
namespace {

TEST(ScriptedPlatform, SwallowedEventIsRecordedButGivesNoKey) {
  ScriptedPlatform p;
  p.Keyboard().SwallowNextKey = 1;
  p.Type("ab");
  // The press of "a" is swallowed; its release and "b" come through.
  EXPECT_EQ(p.ReadKey(), 'b');
  EXPECT_EQ(p.Keyboard().LastScanCode, 0x30);  // release of b recorded
  EXPECT_FALSE(p.KeyPressed());
  EXPECT_THROW(p.ReadKey(), ScriptEnded);
}

TEST(ScriptedPlatform, ExtendedKeysAndHeldKeysFollowVirtualTime) {
  ScriptedPlatform p;
  p.PressExtended(0x19, 2);  // Alt+P at tick 2
  p.HoldKey(scan::kF12, 3, 5);
  EXPECT_FALSE(p.KeyPressed());
  p.WaitTickFlag();
  p.WaitTickFlag();
  EXPECT_TRUE(p.KeyPressed());
  EXPECT_EQ(p.ReadKey(), 0);
  EXPECT_EQ(p.ReadKey(), 0x19);
  while (p.Ticks() < 5) p.WaitTickFlag();
  EXPECT_EQ(p.Keyboard().KeyStateTable[scan::kF12], 1);
  while (p.Ticks() < 8) p.WaitTickFlag();
  EXPECT_EQ(p.Keyboard().KeyStateTable[scan::kF12], 0);
}

TEST(ScriptedPlatform, WritesCarryTickAndBusTime) {
  ScriptedPlatform p;
  p.SetTimerDivisor(23863);  // 50 Hz
  p.WaitTickFlag();
  p.OplWriteAddress(0xA0);
  for (int i = 0; i < 6; ++i) p.OplReadStatus();
  p.OplWriteData(0x57);
  ASSERT_EQ(p.Writes().size(), 1u);
  EXPECT_EQ(p.Writes()[0].tick, 1u);
  // One tick of 3 * divisor cycles, then the address write and six reads of bus time.
  EXPECT_EQ(p.Writes()[0].cycle, 3u * 23863u + (7u * kBusCentiCyclesPerAccess) / 100u);
  EXPECT_EQ(p.OplReadStatus(), kEmptyBusStatus);
}

}  // namespace
}  // namespace klar
