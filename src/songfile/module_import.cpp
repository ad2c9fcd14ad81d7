/*
 * Converts the patterns of an Amiga module into song patterns. ImportModuleFile reads the file and
 * hands the bytes to ImportModule, which checks signature, song length, pattern numbers and size
 * in that order, since each check relies on the one before. Events then pass through
 * ConvertModuleEvent into a separate Song, whose pattern table is moved into the real one once it
 * is complete.
 */
#include "songfile/module_import.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "songfile/song_file.h"

namespace klar {

namespace {

constexpr std::size_t kLengthAt = 950;
constexpr std::size_t kOrderAt = 952;
constexpr int kFirstImportedNote = 25;  // table position 1 is "C-2"

// Amiga periods of three octaves without fine tuning; position k lands on note k + 24.
constexpr std::array<uint16_t, 36> kPeriodTable = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // C-2 .. B-2
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // C-3 .. B-3
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // C-4 .. B-4
};

// Only exact periods match: 428 is at index 12 and gives note 25 + 12 = 37.
uint8_t NoteOfPeriod(int period) {
  for (std::size_t k = 0; k < kPeriodTable.size(); ++k)
    if (kPeriodTable[k] == period) return static_cast<uint8_t>(kFirstImportedNote + k);
  return 0;  // no note, a fine-tuned period or one outside the three octaves
}

}  // namespace

int ModuleChannelCount(std::span<const uint8_t, 4> signature) {
  struct Known {
    const char* text;
    int channels;
  };
  static constexpr Known kKnown[] = {
      {"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"FLT8", 8}};
  // The signature has no terminating zero, so exactly four bytes are compared.
  for (const Known& known : kKnown)
    if (std::memcmp(signature.data(), known.text, 4) == 0) return known.channels;
  return 0;
}

// The sample number is split over the high halves of bytes 0 and 2, around the 12-bit period.
// Bytes 11 AC 2C 40 (hex) give period 0x1AC = 428, so note 37, sample 0x10 + 2 = 18, and command
// 0xC with parameter 0x40.
PatternCell ConvertModuleEvent(std::span<const uint8_t, 4> event) {
  const int period = (event[0] & 0x0F) << 8 | event[1];
  const int sample = (event[0] & 0xF0) + (event[2] >> 4);
  PatternCell cell;
  cell.note = NoteOfPeriod(period);
  cell.instrument = sample <= kInstrumentCount ? static_cast<uint8_t>(sample) : 0;
  cell.command = event[2] & 0x0F;
  cell.x = event[3] >> 4;
  cell.y = event[3] & 0x0F;
  if (cell.command == 0xE) {
    // Extended effects have no counterpart here.
    cell.command = cell.x = cell.y = 0;
  } else if (cell.command == 0xC) {
    // Module volume 0..64 onto the upper half of the level range.
    const int volume = std::min(cell.Parameter() / 2 + 32, 64);
    // The level is stored as two hex digits: module volume 40 becomes 40 / 2 + 32 = 52, so x = 3
    // and y = 4. Volume 0 gives 32, and parameters above 64 stay at 64.
    cell.x = static_cast<uint8_t>(volume / 16);
    cell.y = static_cast<uint8_t>(volume % 16);
  }
  return cell;
}

bool ImportModule(std::span<const uint8_t> bytes, Song& song, const MemoryBudget& budget,
                  std::string& error) {
  // The signature, the length and all 128 order bytes lie below this size, so the fixed offsets
  // can be read after it.
  if (bytes.size() < kModulePatternsAt) {
    error = kBadFormatMessage;
    return false;
  }
  const int channels = ModuleChannelCount(bytes.subspan<kModuleSignatureAt, 4>());
  if (channels == 0) {
    error = kBadFormatMessage;
    return false;
  }
  const int length = bytes[kLengthAt];
  if (length == 0 || length > kOrderLength) {
    error = kBadModuleLengthMessage;
    return false;
  }
  int highest = 0;
  // The pattern count is taken from the highest number played: orders 0, 3, 1 mean four patterns,
  // including the unplayed 2.
  for (int k = 0; k < length; ++k) highest = std::max<int>(highest, bytes[kOrderAt + k]);
  if (highest >= kMaxPatterns) {
    error = kTooManyPatternsMessage;
    return false;
  }
  const int pattern_count = highest + 1;
  // Four channels take 64 * 4 * 4 = 1024 bytes per pattern.
  const std::size_t pattern_bytes = static_cast<std::size_t>(kRows) * channels * 4;
  if (bytes.size() < kModulePatternsAt + pattern_count * pattern_bytes) {
    error = kDamagedModuleMessage;
    return false;
  }

  // The patterns are built aside; the song changes only once they are all there.
  Song staging;
  for (int slot = 0; slot < pattern_count; ++slot) {
    // Each call is expected to fill the next slot, which is then used as PatternTable[slot].
    if (!AllocatePattern(staging, budget)) {
      error = kOutOfMemoryMessage;
      return false;
    }
    // Events are stored row by row, so in a 4-channel module row 1, channel 2 starts at byte 24.
    // Channels the module lacks keep what AllocatePattern left in them.
    const uint8_t* source = &bytes[kModulePatternsAt + slot * pattern_bytes];
    Pattern& pattern = *staging.PatternTable[slot];
    for (int row = 0; row < kRows; ++row)
      for (int ch = 0; ch < channels; ++ch)
        pattern.At(row, ch) =
            ConvertModuleEvent(std::span<const uint8_t, 4>(source + (row * channels + ch) * 4, 4));
  }

  // Every refusal lies above this point, so the song is never left half replaced.
  song.PatternTable = std::move(staging.PatternTable);
  song.PatternCount = staging.PatternCount;
  for (int k = 0; k < kOrderLength; ++k)
    song.OrderList[k] = std::min<uint8_t>(bytes[kOrderAt + k], kMaxPatterns - 1);
  song.SongLength = static_cast<uint8_t>(length);
  // The buffer must match the new pattern 0, because a later save writes it back. At least one
  // pattern exists here, as the count is highest + 1.
  song.EditBuffer = *song.PatternTable[0];
  song.CurrentPattern = 0;
  song.CurrentRow = 0;
  // Bpm and CallsPerSecond belong together: 50 * 10 / 4 = 125.
  song.Bpm = 125;
  song.CallsPerSecond = 50;
  song.Speed = 6;
  return true;
}

bool ImportModuleFile(FileSystem& files, const std::string& path, Song& song,
                      const MemoryBudget& budget, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string detail;
  if (!files.ReadFile(path, bytes, detail, kModuleMaxBytes)) {
    error = std::string(kIoErrorMessage) + " (" + detail + ")";
    return false;
  }
  return ImportModule(bytes, song, budget, error);
}

}  // namespace klar
