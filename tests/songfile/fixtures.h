// Song files and modules for the song-file tests; the disk helpers are in support/.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/song.h"
#include "support/file_fixtures.h"

namespace klar::testing {

// A byte buffer that is written at given offsets and grows as needed.
class FileBytes {
 public:
  explicit FileBytes(std::size_t size = 0) : bytes_(size, 0) {}
  FileBytes& Put(std::size_t at, uint8_t value) {
    if (bytes_.size() <= at) bytes_.resize(at + 1, 0);
    bytes_[at] = value;
    return *this;
  }
  FileBytes& PutWord(std::size_t at, uint16_t value) {
    Put(at, static_cast<uint8_t>(value & 0xFF));
    return Put(at + 1, static_cast<uint8_t>(value >> 8));
  }
  FileBytes& PutText(std::size_t at, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) Put(at + i, static_cast<uint8_t>(text[i]));
    return *this;
  }
  void Resize(std::size_t size) { bytes_.resize(size, 0); }
  // A copy cut (or grown) to `size` bytes.
  FileBytes Cut(std::size_t size) const {
    FileBytes copy = *this;
    copy.Resize(size);
    return copy;
  }
  std::size_t Size() const { return bytes_.size(); }
  uint8_t& operator[](std::size_t at) { return bytes_[at]; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Where each version keeps its fields, typed in from the file layout table.
struct VersionLayout {
  int version;
  std::size_t instrument_record, names_at, order_at, count_at, arpeggios_at, patterns_at;
  int note_shift;
};
inline constexpr VersionLayout kLayouts[] = {
    {1, 11, 346, 842, 1097, 0, 1103, 24},    {2, 11, 346, 842, 970, 0, 976, 24},
    {3, 11, 346, 842, 970, 0, 976, 12},      {4, 15, 470, 966, 1094, 0, 1100, 12},
    {5, 15, 470, 966, 1094, 1100, 1612, 12}, {6, 15, 470, 966, 1094, 1100, 1612, 0},
};

// A song file of any version with PatternCount patterns, all fields zero but the header.
inline FileBytes SongFileBytes(const VersionLayout& layout, uint16_t pattern_count,
                               uint8_t song_length = 1, uint16_t calls_per_second = 50) {
  FileBytes file(layout.patterns_at + pattern_count * kPatternBytes);
  file.PutText(0, "KlAr").Put(4, static_cast<uint8_t>(layout.version));
  file.PutWord(layout.count_at, pattern_count);
  file.Put(layout.count_at + 2, song_length);
  file.PutWord(layout.count_at + 4, calls_per_second);
  return file;
}

inline std::size_t CellAt(const VersionLayout& layout, int pattern, int row, int channel) {
  return layout.patterns_at + pattern * kPatternBytes + row * 45 + channel * 5;
}

// A module with the given signature, song length and order list, and `patterns` patterns of
// zero events.
inline FileBytes ModuleBytes(const std::string& signature, int channels, uint8_t length,
                             std::vector<uint8_t> order, int patterns) {
  FileBytes file(1084 + patterns * 256 * channels);
  file.PutText(20, "not read");
  file.Put(950, length).Put(951, 127);
  for (std::size_t k = 0; k < order.size(); ++k) file.Put(952 + k, order[k]);
  file.PutText(1080, signature);
  return file;
}

inline void PutEvent(FileBytes& module, int channels, int pattern, int row, int channel,
                     std::vector<uint8_t> event) {
  const std::size_t at = 1084 + (pattern * 64 + row) * channels * 4 + channel * 4;
  for (int i = 0; i < 4; ++i) module.Put(at + i, event[i]);
}

// A new song with the standard instruments, and an error text for the calls under test.
struct FreshSong : ::testing::Test {
  Song song;
  MemoryBudget budget;
  std::string error;
  void SetUp() override {
    ResetInstruments(song);
    NewSong(song, budget);
  }
};

}  // namespace klar::testing
