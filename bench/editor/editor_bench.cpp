// The foreground's work while a pattern plays with the screen following it: per tick the
// play time, the key check, the player tick, the meters and the channel bars, and per row
// the scrolled view. The ticks themselves cost nothing here (a scripted platform), so the
// time is all the program's own.
#include <benchmark/benchmark.h>

#include "core/program.h"
#include "core/shell.h"
#include "editor/main_screen.h"
#include "editor/pattern_editor.h"
#include "editor/pattern_view.h"
#include "opl/opl.h"
#include "platform/scripted_platform.h"
#include "player/player.h"

namespace klar {
namespace {

// Every channel strikes a loud note on every row, with an effect running on it.
void FillDensePattern(Song& song) {
  for (int i = 1; i <= kChannels; ++i) {
    song.InstrumentAt(i) = {0x0E, 0x21, 0x31, 0xF2, 0xA3, 0x54, 0x65, 0x01,
                            0x02, 0x0A, 0x05, 0x00, 0x00, 0x00, 0x00};
  }
  constexpr uint8_t kCommands[] = {0x0, 0x1, 0x2, 0x4, 0xA};
  for (int row = 0; row < kRows; ++row) {
    for (int ch = 0; ch < kChannels; ++ch) {
      PatternCell& cell = song.EditBuffer.At(row, ch);
      cell.note = static_cast<uint8_t>(25 + (row * 5 + ch * 7) % 48);
      cell.instrument = static_cast<uint8_t>(ch + 1);
      cell.command = kCommands[(row + ch) % 5];
      cell.x = static_cast<uint8_t>(1 + (row + ch) % 5);
      cell.y = static_cast<uint8_t>(1 + (row * 3 + ch) % 7);
    }
  }
  WriteBackEditBuffer(song);
}

struct Setup {
  Setup() {
    Player player = p.player();
    ResetChip(p.opl);
    ResetChannels(player);
    NewSong(p.song, p.memory);
    SetTrackerScreenMode(p);
    DrawMainScreen(p);
    FillDensePattern(p.song);
    DrawPatternView(p, 0);
    DrawMeterFrame(p);
  }
  ScriptedPlatform platform;
  Program p{platform};
};

// One pass of a 64-row pattern at speed 6, as Alt+T plays it; items are ticks.
void BM_FollowPlayPerTick(benchmark::State& bench) {
  Setup s;
  Player player = s.p.player();
  int64_t ticks = 0;
  for (auto _ : bench) {
    s.p.player_state.BreakRow = 0;
    const bool stopped = PlayPattern(player, 0);
    benchmark::DoNotOptimize(stopped);
    ticks += kRows * s.p.song.Speed;
    s.platform.ClearWrites();
  }
  bench.SetItemsProcessed(ticks);
  bench.counters["time_per_tick"] = benchmark::Counter(
      static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FollowPlayPerTick)->Unit(benchmark::kMillisecond);

// The row step alone: the view scrolled by one row (RowDown), as on every row of play.
void BM_RowDown(benchmark::State& bench) {
  Setup s;
  for (auto _ : bench) {
    RowDown(s.p);
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_RowDown);

// A full redraw of the view, as at every pattern change.
void BM_DrawPatternView(benchmark::State& bench) {
  Setup s;
  int row = 0;
  for (auto _ : bench) {
    DrawPatternView(s.p, row);
    row = (row + 1) % kRows;
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_DrawPatternView);

}  // namespace
}  // namespace klar

BENCHMARK_MAIN();
