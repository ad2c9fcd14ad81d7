// Emulator throughput: seconds of audio rendered per second of CPU on a dense stream.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/ym3812/ym3812.h"

namespace {

// One register write and its time on the chip's clock. The playing loop takes them in order, so a
// stream must be sorted by cycle.
struct TimedWrite {
  uint64_t cycle;  // address cycle
  uint8_t reg;
  uint8_t value;
};

// Register offset of each channel's modulator; its carrier sits 3 higher. Channel 4 has 0x09 and
// 0x0C.
constexpr int kModulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// Nine FM voices held for 60 seconds, every channel retuned every 20 ms (a vibrato-like
// sweep), writes paced as on the card (101 cycles apart).
std::vector<TimedWrite> DenseStream(double seconds) {
  std::vector<TimedWrite> w;
  uint64_t at = ym3812::kResetCycles;
  auto put = [&](uint8_t reg, uint8_t value) {
    w.push_back({at, reg, value});
    at += 101;
  };
  // Bit 5 of register 0x01 enables waveform selection; without it the 0xE0 values below have no
  // effect.
  put(0x01, 0x20);
  put(0xBD, 0xC0);
  for (int ch = 0; ch < 9; ++ch) {
    const int m = kModulator[ch];
    const uint8_t regs[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
    const uint8_t mod[] = {0x21, 0x1A, 0xF2, 0x44, static_cast<uint8_t>(ch & 3)};
    const uint8_t car[] = {0xA1, 0x00, 0xF3, 0x25, 0x00};
    for (int i = 0; i < 5; ++i) {
      // For channel 4 the first pair goes to registers 0x29 and 0x2C.
      put(static_cast<uint8_t>(regs[i] + m), mod[i]);
      put(static_cast<uint8_t>(regs[i] + m + 3), car[i]);
    }
    put(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>(0x06 | (ch == 4)));
  }
  const uint64_t clock = ym3812::kDefaultClock;
  const int steps = static_cast<int>(seconds * 50);
  for (int step = 0; step < steps; ++step) {
    // Times never run backwards: the 101 setup writes end 10201 cycles past reset, so step 0
    // starts there and not at its nominal time.
    at = std::max(at, ym3812::kResetCycles + static_cast<uint64_t>(step) * clock / 50);
    for (int ch = 0; ch < 9; ++ch) {
      // The value stays within 400 to 899 and so fits ten bits. Step 10, channel 2 gives 544
      // (0x220): 0x20 goes to 0xA2 and 0x2E to 0xB2. The key-on bit 0x20 stays set, so notes bend
      // without being struck again.
      const int fnum = 400 + ((step * 7 + ch * 37) % 500);
      put(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum & 0xFF));
      put(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | (3 << 2) | (fnum >> 8)));
    }
  }
  return w;
}

void BM_DenseNineVoices(benchmark::State& state) {
  constexpr double kSeconds = 60.0;
  const std::vector<TimedWrite> stream = DenseStream(kSeconds);
  ym3812::Chip chip;
  const std::size_t total = static_cast<std::size_t>(kSeconds * chip.SampleRate());
  constexpr std::size_t kChunk = 1024;  // one audio callback's worth
  std::vector<int16_t> out(kChunk);
  for (auto _ : state) {
    // Stream times count from reset, so the chip and `next` must start over together.
    chip.Reset();
    std::size_t next = 0;
    for (std::size_t done = 0; done < total; done += kChunk) {
      // Writes due within this chunk are handed over before it is generated.
      const uint64_t horizon = chip.CurrentCycle() + kChunk * ym3812::kCyclesPerSample;
      while (next < stream.size() && stream[next].cycle < horizon) {
        chip.Write(stream[next].cycle, stream[next].reg, stream[next].value);
        ++next;
      }
      chip.Generate(out.data(), kChunk);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // "x_realtime": seconds of audio per second of CPU.
  state.counters["x_realtime"] = benchmark::Counter(
      kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<int64_t>(total) * state.iterations());
}
BENCHMARK(BM_DenseNineVoices)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
