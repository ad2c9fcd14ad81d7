// Load and save of a version-6 song with 64 full patterns (about 186 KB), in memory and
// through the disk; the compressed form of a dense song that still fits its block.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/services.h"
#include "core/song.h"
#include "songfile/compressed_song.h"
#include "songfile/song_file.h"

namespace {

using namespace klar;

// Fills every cell of the first `patterns` patterns and the whole order list. `patterns` must be
// at least 1, because the order list divides by it.
void FullSong(Song& song, int patterns) {
  const MemoryBudget budget;
  ResetInstruments(song);
  NewSong(song, budget);
  while (song.PatternCount < patterns) AllocatePattern(song, budget);
  for (int q = 0; q < patterns; ++q) {
    int i = q;
    for (PatternCell& cell : song.PatternTable[q]->cells) {
      // The fields repeat with different periods, and each pattern starts one step later than the
      // one before, so neighbouring patterns differ. Step 10 gives {11, 11, 10, 1, 3}.
      cell = {static_cast<uint8_t>(1 + i % 63), static_cast<uint8_t>(1 + i % 31),
              static_cast<uint8_t>(i % 16), static_cast<uint8_t>(i / 7 % 16),
              static_cast<uint8_t>(i / 3 % 16)};
      ++i;
    }
  }
  // The order wraps round the patterns: with 28 of them, entry 28 names pattern 0 again.
  for (int k = 0; k < kOrderLength; ++k) song.OrderList[k] = static_cast<uint8_t>(k % patterns);
  song.SongLength = kOrderLength;
}

void BM_ParseSong64(benchmark::State& state) {
  Song source;
  FullSong(source, kMaxPatterns);
  // Serialized once before the loop, so only parsing is timed.
  const std::vector<uint8_t> bytes = SerializeSong(source);
  const MemoryBudget budget;
  std::string error;
  for (auto _ : state) {
    // A new Song each time, so its construction and destruction count in the result.
    Song song;
    if (!ParseSong(bytes, song, budget, error)) state.SkipWithError(error.c_str());
    // Index 63 is the last of the 64 patterns; using its pointer keeps the compiler from dropping
    // the work.
    benchmark::DoNotOptimize(song.PatternTable[63].get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseSong64)->Unit(benchmark::kMicrosecond);

void BM_SerializeSong64(benchmark::State& state) {
  Song song;
  FullSong(song, kMaxPatterns);
  for (auto _ : state) {
    std::vector<uint8_t> bytes = SerializeSong(song);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_SerializeSong64)->Unit(benchmark::kMicrosecond);

// A private directory for one benchmark run, removed with its file when the object goes out of
// scope. The file must go first, as rmdir takes only an empty directory.
struct TempFile {
  std::string dir;
  TempFile() {
    std::string pattern = "/tmp/klar-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer,
    // and `pattern` is the real name afterwards.
    dir = mkdtemp(pattern.data()) ? pattern : "/tmp";
  }
  ~TempFile() {
    ::unlink((dir + "/song.kla").c_str());
    ::rmdir(dir.c_str());
  }
  std::string Path() const { return dir + "/song.kla"; }
};

void BM_LoadSongFile64(benchmark::State& state) {
  TempFile file;
  RealFileSystem files;
  Song song;
  FullSong(song, kMaxPatterns);
  std::string error;
  // The file is written once, outside the timed loop.
  if (!SaveSongFile(files, file.Path(), song, error)) state.SkipWithError(error.c_str());
  const MemoryBudget budget;
  for (auto _ : state) {
    Song loaded;
    if (!LoadSongFile(files, file.Path(), loaded, budget, error))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(loaded.PatternTable[63].get());
  }
}
BENCHMARK(BM_LoadSongFile64)->Unit(benchmark::kMicrosecond);

// The safe save flushes to the disk each time; that dominates, and depends on the disk.
void BM_SaveSongFile64(benchmark::State& state) {
  // Every iteration saves to the same path, so all but the first replace an existing file.
  TempFile file;
  RealFileSystem files;
  Song song;
  FullSong(song, kMaxPatterns);
  std::string error;
  for (auto _ : state)
    if (!SaveSongFile(files, file.Path(), song, error)) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_SaveSongFile64)->Unit(benchmark::kMicrosecond);

void BM_EncodeCompressed(benchmark::State& state) {
  Song song;
  FullSong(song, 28);  // 28 dense patterns fill most of the 65527-byte block
  VoiceFlags voices;
  voices.fill(1);
  // Kept outside the loop, so the encoder is handed the same vector each time.
  std::vector<uint8_t> bytes;
  std::string error;
  for (auto _ : state) {
    if (!EncodeCompressedSong(song, voices, bytes, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_EncodeCompressed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
