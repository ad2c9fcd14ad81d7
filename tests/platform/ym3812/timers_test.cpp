// Timers, flags and the status port, as a detection routine and a CSM voice use them.
#include <gtest/gtest.h>

#include "platform/ym3812/ym3812.h"
#include "test_bus.h"

namespace ym3812 {
namespace {

using testing::SineVoice;
using testing::TestBus;

// A host that spends about a microsecond (3.58 master cycles) on every port access,
// like the ISA bus, and never renders audio.
class PortHost {
 public:
  explicit PortHost(Chip& chip) : chip_(chip) { chip_.Reset(); }
  void Access() { centi_cycles_ += 358; }
  uint64_t Now() const { return kResetCycles + centi_cycles_ / 100; }
  uint8_t ReadStatus() {
    const uint8_t s = chip_.ReadStatus(Now());
    Access();
    return s;
  }
  void WriteRegister(uint8_t reg, uint8_t value) {
    chip_.WriteAddress(Now(), reg);
    Access();
    for (int i = 0; i < 6; ++i) ReadStatus();
    chip_.WriteData(Now(), value);
    Access();
    for (int i = 0; i < 35; ++i) Access();  // reads of the data port
  }
  void Wait(int accesses) {
    for (int i = 0; i < accesses; ++i) Access();
  }

 private:
  Chip& chip_;
  uint64_t centi_cycles_ = 0;
};

TEST(Timers, DetectionRoutineSeesTimer1Overflow) {
  Chip chip;
  PortHost host(chip);
  host.WriteRegister(0x01, 0x00);
  host.WriteRegister(0x04, 0x60);
  host.WriteRegister(0x04, 0x80);
  EXPECT_EQ(host.ReadStatus() & 0xE0, 0x00);
  host.WriteRegister(0x02, 0xFF);
  host.WriteRegister(0x04, 0x21);
  host.Wait(560);
  const uint8_t second = host.ReadStatus();
  EXPECT_EQ(second & 0xE0, 0xC0);
  EXPECT_EQ(second & 0x06, 0x06);  // as a YM3812 reads, unlike an OPL3
  host.WriteRegister(0x04, 0x60);
  host.WriteRegister(0x04, 0x80);
  EXPECT_EQ(host.ReadStatus() & 0xE0, 0x00);
}

TEST(Timers, NoOverflowBeforeTheFirstTick) {
  Chip chip;
  PortHost host(chip);
  host.WriteRegister(0x02, 0xFF);
  host.WriteRegister(0x04, 0x21);
  EXPECT_EQ(host.ReadStatus() & 0xE0, 0x00);  // ~10 us after the start: no tick yet
}

// Samples from the start until each overflow, polling the status once a sample.
std::vector<int> Overflows(int timer, uint8_t preset, int count, int limit) {
  Chip chip;
  TestBus bus(chip);
  bus.Write(timer == 1 ? 0x02 : 0x03, preset);
  bus.Write(0x04, timer == 1 ? 0x21 : 0x42);  // start one, mask the other
  const uint64_t start = bus.cursor() - 101 + 17;
  std::vector<int> at;
  const uint8_t bit = timer == 1 ? 0x40 : 0x20;
  for (uint64_t c = start; static_cast<int>(at.size()) < count && c < start + 72ull * limit;
       c += 72) {
    const uint8_t s = chip.ReadStatus(c);
    if (s & bit) {
      EXPECT_EQ(s & 0x80, 0x80);
      at.push_back(static_cast<int>((c - start) / 72));
      chip.Write(c + 1, 0x04, 0x80);  // clear the flag; the timer keeps running
    }
  }
  return at;
}

TEST(Timers, PeriodsAre256MinusPresetTicks) {
  struct Case {
    int timer;
    uint8_t preset;
    int samples_per_tick;
  };
  const Case cases[] = {{1, 0x00, 4}, {1, 0xF0, 4}, {1, 0xFF, 4}, {2, 0xC0, 16}, {2, 0xFE, 16}};
  for (const Case& c : cases) {
    const std::vector<int> at = Overflows(c.timer, c.preset, 3, 300000);
    ASSERT_EQ(at.size(), 3u) << "timer " << c.timer;
    const int period = (256 - c.preset) * c.samples_per_tick;
    EXPECT_EQ(at[1] - at[0], period);
    EXPECT_EQ(at[2] - at[1], period);
    // The first period is short by the part of a tick already gone at the start.
    EXPECT_LE(at[0], period + 2) << "timer " << c.timer;
    EXPECT_GE(at[0], period - c.samples_per_tick - 1) << "timer " << c.timer;
  }
}

TEST(Timers, MaskHoldsTheFlagAtZeroAndIrqResetIgnoresTheRest) {
  Chip chip;
  TestBus bus(chip);
  bus.Write(0x02, 0xFF);
  bus.Write(0x04, 0x41);  // timer 1 running but masked
  bus.Wait(72 * 40);
  EXPECT_EQ(bus.Status() & 0xE0, 0x00);
  bus.Write(0x04, 0x01);  // unmask: the overflows while masked left nothing behind
  EXPECT_EQ(bus.Status() & 0xE0, 0x00);
  bus.Wait(72 * 10);
  EXPECT_EQ(bus.Status() & 0xE0, 0xC0);
  bus.Write(0x04, 0xE3);  // IRQ reset: flags cleared, masks and starts not taken
  EXPECT_EQ(bus.Status() & 0xE0, 0x00);
  bus.Wait(72 * 10);
  EXPECT_EQ(bus.Status() & 0xE0, 0xC0);  // still unmasked and running, timer 2 still stopped
  bus.Write(0x04, 0x40);                 // masking clears a set flag
  EXPECT_EQ(bus.Status() & 0xE0, 0x00);
}

TEST(Timers, StatusReadsDoNotDisturbTheAudio) {
  auto render = [](bool poll) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0xF4, 0x25);
    bus.Write(0x02, 0x80);
    bus.Write(0x04, 0x01);
    bus.Write(0xA0, 0x44);
    bus.Write(0xB0, 0x32);
    std::vector<int16_t> all;
    for (int block = 0; block < 100; ++block) {
      if (poll) {
        for (int i = 0; i < 20; ++i) chip.ReadStatus(chip.CurrentCycle() + 72ull * 50 * i);
      }
      const std::vector<int16_t> part = bus.Run(1000);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  EXPECT_EQ(render(false), render(true));
}

// CSM: each timer-1 overflow keys every operator on for one sample, so a released voice
// restarts its attack and goes straight back to release.
TEST(Timers, CsmKeysTheOperatorsOnAtEachOverflow) {
  auto peak = [](uint8_t reg08) {
    Chip chip;
    TestBus bus(chip);
    SineVoice(bus, 0xF0, 0x07);  // instant attack, slow release, key stays off
    bus.Write(0xA0, 0x44);
    bus.Write(0xB0, 0x12);
    bus.Write(0x08, reg08);
    bus.Write(0x02, 0xC0);
    bus.Write(0x04, 0x01);
    int p = 0;
    for (int16_t v : bus.Run(3000)) p = std::max<int>(p, v);
    return p;
  };
  EXPECT_EQ(peak(0x00), 0);
  EXPECT_GT(peak(0x80), 3000);
}

}  // namespace
}  // namespace ym3812
