// The cost of one player tick with every channel busy, and how fast a dense song renders.
#include <benchmark/benchmark.h>

#include "core/song.h"
#include "opl/voice.h"
#include "platform/ym3812/ym3812.h"
#include "player/player.h"
#include "player/render.h"

namespace klar {
namespace {

// Every channel strikes a note with an arpeggio instrument every other row and runs a
// different effect on every row.
void FillDenseSong(Song& song) {
  // The pattern loop below allocates only patterns 1 to 3, so it relies on NewSong to have filled
  // PatternTable[0].
  NewSong(song, MemoryBudget{});
  for (int i = 1; i <= 9; ++i) {
    // The cast is needed because braces refuse to narrow a run-time int; i * 10 peaks at 90.
    Instrument ins = {0x0E, 0x21, 0x31, 0xF2, 0xA3, 0x54,
                      0x65, 0x01, 0x02, 0x8A, 0x05, static_cast<uint8_t>(i * 10),
                      1,    0x00, 0x00};
    song.InstrumentAt(i) = ins;
  }
  for (int p = 1; p < 256; ++p) {
    // Entries whose number ends in 9 hold 254 and point nine entries back: entry 19 gets 10, the
    // same number instrument 1 carries as i * 10.
    song.Arpeggios.commands[p] = static_cast<uint8_t>(p % 10 == 9 ? 254 : (p % 4) * 11);
    song.Arpeggios.notes[p] = static_cast<uint8_t>(p % 10 == 9 ? p - 9 : (p * 7) % 24);
  }
  constexpr uint8_t kCommands[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0xA, 0xC};
  for (int pattern = 0; pattern < 4; ++pattern) {
    if (pattern > 0) AllocatePattern(song, MemoryBudget{});
    Pattern& pat = *song.PatternTable[pattern];
    for (int row = 0; row < kRows; ++row) {
      for (int ch = 0; ch < kChannels; ++ch) {
        PatternCell& cell = pat.At(row, ch);
        // A checkerboard: the other cells get no note or instrument here but still get a command
        // below.
        if ((row + ch) % 2 == 0) {
          // Notes stay within 25 to 84; row 1, channel 1 of pattern 0 gives 25 + 12 = 37.
          cell.note = static_cast<uint8_t>(25 + (row * 5 + ch * 7 + pattern * 3) % 60);
          cell.instrument = static_cast<uint8_t>(ch + 1);
        }
        // The modulus must equal the length of kCommands. Neighbouring rows, channels and patterns
        // are one step apart in the list.
        cell.command = kCommands[(row + ch + pattern) % 9];
        cell.x = static_cast<uint8_t>(1 + (row + ch) % 5);
        cell.y = static_cast<uint8_t>(1 + (row * 3 + ch) % 7);
      }
    }
    song.OrderList[pattern] = static_cast<uint8_t>(pattern);
  }
  song.SongLength = 4;
  song.EditBuffer = *song.PatternTable[0];
}

void BM_PlayerTickAllChannelsBusy(benchmark::State& bench) {
  Song song;
  FillDenseSong(song);
  RenderPlatform platform(nullptr, nullptr);
  OplDriver opl(platform);
  PlayerState state;
  PlayerDisplay display;
  Player player{song, opl, state, platform, display};
  ResetChip(opl);
  ResetChannels(player);
  // Nothing is reset between iterations, so each tick goes on from the state the last one left.
  for (auto _ : bench) {
    PlayerTick(player);
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PlayerTickAllChannelsBusy);

void BM_RenderDenseSong(benchmark::State& bench) {
  Song song;
  FillDenseSong(song);
  double audio_seconds = 0;
  for (auto _ : bench) {
    // A new chip and renderer per pass, so that no sounding voice or position carries over.
    ym3812::Chip chip;
    RenderOptions options;
    options.tail_seconds = 0;
    SongRenderer renderer(song, &chip, nullptr, options);
    while (renderer.Step()) {
    }
    audio_seconds += static_cast<double>(renderer.SamplesRendered()) / chip.SampleRate();
    // All passes share one song, so the edit buffer and the speed are put back before the next
    // pass reads them.
    song.EditBuffer = *song.PatternTable[0];
    song.Speed = 6;
  }
  // Seconds of audio per second of CPU time.
  bench.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderDenseSong)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace klar

BENCHMARK_MAIN();
