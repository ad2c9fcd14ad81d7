// Feeds arbitrary bytes to the song-file loader. A refused file must leave the song as it
// was; an accepted one must meet the model's invariants, save and load back to the same
// bytes, and either compress or be refused with a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/song.h"
#include "songfile/compressed_song.h"
#include "songfile/song_file.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace klar;
  const MemoryBudget budget;
  Song song;
  ResetInstruments(song);
  NewSong(song, budget);
  song.EditBuffer.At(1, 2).note = 40;  // a pending edit the load must not lose on failure
  const std::vector<uint8_t> before = SerializeSong(song);

  std::string error;
  if (!ParseSong({data, size}, song, budget, error)) {
    Check(!error.empty());
    Check(SerializeSong(song) == before);
    Check(song.EditBuffer.At(1, 2).note == 40);
    return 0;
  }
  Check(SongInvariantsHold(song));
  Check(song.EditBuffer == *song.PatternTable[0]);

  const std::vector<uint8_t> saved = SerializeSong(song);
  Check(saved.size() == kSongFileHeaderBytes + song.PatternCount * kPatternBytes);
  Song again;
  Check(ParseSong(saved, again, budget, error));
  Check(SerializeSong(again) == saved);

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
