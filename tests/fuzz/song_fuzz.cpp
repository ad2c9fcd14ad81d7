// Feeds arbitrary bytes to the song-file loader. A refused file must leave the song as it
// was; an accepted one must meet the model's invariants, save and load back to the same
// bytes, and either compress or be refused with a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/song.h"
#include "song_checks.h"
#include "songfile/compressed_song.h"
#include "songfile/song_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace klar;
  using namespace klar::fuzz;
  const MemoryBudget budget;
  Song song;
  PrepareSong(song, budget);
  const std::vector<uint8_t> before = SerializeSong(song);

  std::string error;
  if (!ParseSong({data, size}, song, budget, error)) {
    CheckUntouched(song, before, error);
    return 0;
  }
  Check(song.EditBuffer == *song.PatternTable[0]);
  const std::vector<uint8_t> saved = CheckSavesAndLoadsBack(song, budget);
  Check(saved.size() == kSongFileHeaderBytes + song.PatternCount * kPatternBytes);

  VoiceFlags voices;
  voices.fill(1);
  std::vector<uint8_t> compressed;
  if (!EncodeCompressedSong(song, voices, compressed, error)) {
    Check(!error.empty() && compressed.empty());
  } else {
    Check(compressed.size() <= kCompressedBlockBytes);
  }
  return 0;
}
