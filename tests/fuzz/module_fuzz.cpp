// Feeds arbitrary bytes to the module import. A refused module must leave the song as it
// was; an imported one must meet the model's invariants and survive a save and a load.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/song.h"
#include "song_checks.h"
#include "songfile/module_import.h"
#include "songfile/song_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace klar;
  using namespace klar::fuzz;
  const MemoryBudget budget;
  Song song;
  PrepareSong(song, budget);
  song.InstrumentAt(4)[0] = 0x0B;  // kept by an import
  const std::vector<uint8_t> before = SerializeSong(song);

  std::string error;
  if (!ImportModule({data, size}, song, budget, error)) {
    CheckUntouched(song, before, error);
    return 0;
  }
  Check(song.InstrumentAt(4)[0] == 0x0B);
  for (int slot = 0; slot < song.PatternCount; ++slot)
    for (int row = 0; row < kRows; ++row)
      Check(song.PatternTable[slot]->At(row, 8) == PatternCell{});  // at most 8 channels
  CheckSavesAndLoadsBack(song, budget);
  return 0;
}
