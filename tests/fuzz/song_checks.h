// What the song-file fuzz targets check in common: a refused input leaves the song as it
// was, an accepted one saves and loads back to the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/song.h"
#include "songfile/song_file.h"

namespace klar::fuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A fresh song with an edit not yet written back, which a failed load must not lose.
inline void PrepareSong(Song& song, const MemoryBudget& budget) {
  ResetInstruments(song);
  NewSong(song, budget);
  song.EditBuffer.At(1, 2).note = 40;
}

inline void CheckUntouched(const Song& song, const std::vector<uint8_t>& before,
                           const std::string& error) {
  Check(!error.empty());
  Check(SerializeSong(song) == before);
  Check(song.EditBuffer.At(1, 2).note == 40);
}

// Returns the saved bytes.
inline std::vector<uint8_t> CheckSavesAndLoadsBack(const Song& song, const MemoryBudget& budget) {
  Check(SongInvariantsHold(song));
  const std::vector<uint8_t> saved = SerializeSong(song);
  Song again;
  std::string error;
  Check(ParseSong(saved, again, budget, error));
  Check(SerializeSong(again) == saved);
  return saved;
}

}  // namespace klar::fuzz
