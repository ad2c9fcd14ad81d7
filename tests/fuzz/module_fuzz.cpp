// Feeds arbitrary bytes to the module import. A refused module must leave the song as it
// was; an imported one must meet the model's invariants and survive a save and a load.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/song.h"
#include "songfile/module_import.h"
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
  song.InstrumentAt(4)[0] = 0x0B;  // kept by an import
  song.EditBuffer.At(1, 2).note = 40;
  const std::vector<uint8_t> before = SerializeSong(song);

  std::string error;
  if (!ImportModule({data, size}, song, budget, error)) {
    Check(!error.empty());
    Check(SerializeSong(song) == before);
    Check(song.EditBuffer.At(1, 2).note == 40);
    return 0;
  }
  Check(SongInvariantsHold(song));
  Check(song.InstrumentAt(4)[0] == 0x0B);
  for (int slot = 0; slot < song.PatternCount; ++slot)
    for (int row = 0; row < kRows; ++row)
      Check(song.PatternTable[slot]->At(row, 8) == PatternCell{});  // at most 8 channels

  const std::vector<uint8_t> saved = SerializeSong(song);
  Song again;
  Check(ParseSong(saved, again, budget, error));
  Check(SerializeSong(again) == saved);
  return 0;
}
