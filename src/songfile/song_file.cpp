/*
 * Translates between a Song and the bytes of the native file. For reading, LayoutOf supplies what
 * differs between versions, ParseSong derives the remaining offsets, checks the sizes and fills a
 * fresh Song, then carries over the editor state and replaces the old one. SerializeSong writes
 * the newest layout in the same field order, so a change to one side needs the same change in the
 * other and in the layout table. The two file functions add disk access and error texts.
 */
#include "songfile/song_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "songfile/byte_io.h"

namespace klar {

using songfile_detail::AppendWord;
using songfile_detail::KeepEditorState;
using songfile_detail::Word;

namespace {

constexpr char kMagic[4] = {'K', 'l', 'A', 'r'};
constexpr std::size_t kNameBlockBytes = 496;
constexpr std::size_t kArpeggioBytes = 256;
// Tempos the tick rate can run at: Bpm 50..255.
constexpr uint16_t kMinCallsPerSecond = 20, kMaxCallsPerSecond = 102;

// Where the fields of one version lie; everything else follows from these.
struct Layout {
  std::size_t instrument_record;  // 11 (operator bytes only) or 15
  std::size_t pattern_count_at;
  bool arpeggios;
  int note_shift;
};

// Returns false for an unknown version and leaves the layout alone. The shift raises old note
// numbers to today's scale: two octaves for versions 1 and 2, one for 3 to 5. In version 1 the
// order list starts at 842 and the count at 1097, so 255 bytes lie between them, of which the
// reader uses the first 128.
bool LayoutOf(uint8_t version, Layout& layout) {
  switch (version) {
    case 1:
      layout = {11, 1097, false, 24};
      return true;
    case 2:
      layout = {11, 970, false, 24};
      return true;
    case 3:
      layout = {11, 970, false, 12};
      return true;
    case 4:
      layout = {15, 1094, false, 12};
      return true;
    case 5:
      layout = {15, 1094, true, 12};
      return true;
    case 6:
      layout = {15, 1094, true, 0};
      return true;
    default:
      return false;
  }
}

// The name table's first 496 bytes, name by name: a length byte, then 16 characters.
uint8_t& NameTableByte(Song& song, std::size_t at) {
  // With 17 bytes per name, byte 20 is in the second name, at chars[2]. The 496 bytes cover 29
  // whole names plus the length and first two characters of the thirtieth.
  InstrumentName& name = song.InstrumentNames[at / sizeof(InstrumentName)];
  const std::size_t field = at % sizeof(InstrumentName);
  return field == 0 ? name.length : reinterpret_cast<uint8_t&>(name.chars[field - 1]);
}

uint8_t NameTableByte(const Song& song, std::size_t at) {
  const InstrumentName& name = song.InstrumentNames[at / sizeof(InstrumentName)];
  const std::size_t field = at % sizeof(InstrumentName);
  return field == 0 ? name.length : static_cast<uint8_t>(name.chars[field - 1]);
}

void ReadCell(const uint8_t* at, int note_shift, PatternCell& cell) {
  int note = at[0];
  // Zero means no note and must not be shifted, or empty cells would start to sound. With a shift
  // of 24, note 1 becomes 25; with 12, note 90 would be 102 and is held at 96.
  if (note != 0) note = std::min(note + note_shift, kMaxNote);
  cell.note = static_cast<uint8_t>(note);
  cell.instrument = at[1] <= kInstrumentCount ? at[1] : 0;
  // An unknown command loses its parameter too, so no stray digits are left to act as an effect
  // under command 0.
  if (at[2] > 15) {
    cell.command = cell.x = cell.y = 0;
  } else {
    cell.command = at[2];
    cell.x = std::min<uint8_t>(at[3], 15);
    cell.y = std::min<uint8_t>(at[4], 15);
  }
}

}  // namespace

// The fields must follow the version-6 offsets exactly: 5 + 31 * 15 + 496 puts the order list at
// 966, 128 entries later the pattern count is at 1094, and the patterns start at 1612.
std::vector<uint8_t> SerializeSong(const Song& song) {
  std::vector<uint8_t> out;
  out.reserve(kSongFileHeaderBytes + song.PatternCount * kPatternBytes);
  out.insert(out.end(), kMagic, kMagic + 4);
  out.push_back(kSongFileVersion);
  for (const Instrument& instrument : song.InstrumentTable)
    out.insert(out.end(), instrument.begin(), instrument.end());
  for (std::size_t at = 0; at < kNameBlockBytes; ++at) out.push_back(NameTableByte(song, at));
  out.insert(out.end(), song.OrderList.begin(), song.OrderList.end());
  AppendWord(out, song.PatternCount);
  out.push_back(song.SongLength);
  out.push_back(song.RestartPosition);
  AppendWord(out, song.CallsPerSecond);
  out.insert(out.end(), song.Arpeggios.notes.begin(), song.Arpeggios.notes.end());
  out.insert(out.end(), song.Arpeggios.commands.begin(), song.Arpeggios.commands.end());
  for (int slot = 0; slot < song.PatternCount && slot < kMaxPatterns; ++slot) {
    if (song.PatternTable[slot]) {
      const uint8_t* bytes = song.PatternTable[slot]->Bytes();
      out.insert(out.end(), bytes, bytes + kPatternBytes);
    } else {
      // An empty slot still takes a full pattern of zeros, because the reader finds each pattern
      // by multiplying its slot number by the pattern size.
      out.insert(out.end(), kPatternBytes, 0);  // keeps the file's length right
    }
  }
  return out;
}

bool ParseSong(std::span<const uint8_t> bytes, Song& song, const MemoryBudget& budget,
               std::string& error) {
  // Five bytes cover the magic and the version byte read next.
  if (bytes.size() < 5 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    error = kNotSongFileMessage;
    return false;
  }
  Layout layout{};
  if (!LayoutOf(bytes[4], layout)) {
    error = kUnknownVersionMessage;
    return false;
  }
  const std::size_t names_at = 5 + kInstrumentCount * layout.instrument_record;
  const std::size_t order_at = names_at + kNameBlockBytes;
  const std::size_t count_at = layout.pattern_count_at;
  // The six bytes after count_at are the pattern count (2), song length (1), restart position (1)
  // and CallsPerSecond (2).
  const std::size_t arpeggios_at = count_at + 6;
  const std::size_t patterns_at = arpeggios_at + (layout.arpeggios ? 2 * kArpeggioBytes : 0);
  // Covers all fixed fields, so the reads at derived offsets below stay inside the data.
  if (bytes.size() < patterns_at) {
    error = kDamagedSongMessage;
    return false;
  }
  const uint16_t pattern_count = Word(&bytes[count_at]);
  // At least one pattern is required because pattern 0 is copied into the EditBuffer. Extra bytes
  // after the last pattern are ignored.
  if (pattern_count == 0 || pattern_count > kMaxPatterns ||
      bytes.size() < patterns_at + pattern_count * kPatternBytes) {
    error = kDamagedSongMessage;
    return false;
  }

  // A fresh song is what ClearAll leaves: default instruments, blank names, empty lists.
  Song fresh;
  for (int i = 0; i < kInstrumentCount; ++i) {
    const uint8_t* record = &bytes[5 + i * layout.instrument_record];
    std::copy(record, record + layout.instrument_record, fresh.InstrumentTable[i].begin());
    // An 11-byte record carries no arpeggio settings, so they are set to zero here and the
    // remaining bytes keep the fresh song's values.
    if (layout.instrument_record == 11) {
      fresh.InstrumentTable[i][instrument_byte::kArpeggioStart] = 0;
      fresh.InstrumentTable[i][instrument_byte::kArpeggioSpeed] = 0;
    }
  }
  for (std::size_t at = 0; at < kNameBlockBytes; ++at)
    NameTableByte(fresh, at) = bytes[names_at + at];
  // Lengths are limited only after the raw copy, since the block mixes lengths and characters.
  for (InstrumentName& name : fresh.InstrumentNames)
    name.length = std::min<uint8_t>(name.length, 16);
  for (int k = 0; k < kOrderLength; ++k)
    fresh.OrderList[k] = std::min<uint8_t>(bytes[order_at + k], kMaxPatterns - 1);

  fresh.SongLength = std::clamp<uint8_t>(bytes[count_at + 2], 1, kOrderLength);
  fresh.RestartPosition = std::min<uint8_t>(bytes[count_at + 3], kOrderLength - 1);
  fresh.CallsPerSecond =
      std::clamp<uint16_t>(Word(&bytes[count_at + 4]), kMinCallsPerSecond, kMaxCallsPerSecond);
  // Older versions have no such lists and keep the fresh song's.
  if (layout.arpeggios) {
    std::copy_n(&bytes[arpeggios_at], kArpeggioBytes, fresh.Arpeggios.notes.begin());
    std::copy_n(&bytes[arpeggios_at + kArpeggioBytes], kArpeggioBytes,
                fresh.Arpeggios.commands.begin());
  }

  for (int slot = 0; slot < pattern_count; ++slot) {
    if (!AllocatePattern(fresh, budget)) {
      error = kOutOfMemoryMessage;
      return false;
    }
    const uint8_t* source = &bytes[patterns_at + slot * kPatternBytes];
    Pattern& pattern = *fresh.PatternTable[slot];
    // Cells are read one at a time, not copied as a block, so that the note shift and the limits
    // reach each of them.
    for (std::size_t c = 0; c < pattern.cells.size(); ++c)
      ReadCell(source + c * sizeof(PatternCell), layout.note_shift, pattern.cells[c]);
  }

  // Must come before the move below, while the old song still holds the editing position and the
  // copied block.
  KeepEditorState(song, fresh);
  fresh.EditBuffer = *fresh.PatternTable[0];
  fresh.CurrentPattern = 0;
  fresh.CurrentRow = 0;
  // Integer arithmetic: 50 gives 125 and 51 gives 127. The earlier limits of 20 and 102 map to 50
  // and 255.
  fresh.Bpm = static_cast<uint16_t>(fresh.CallsPerSecond * 10 / 4);
  fresh.Speed = 6;
  song = std::move(fresh);
  return true;
}

bool LoadSongFile(FileSystem& files, const std::string& path, Song& song,
                  const MemoryBudget& budget, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string detail;
  // The size cap keeps an oversized file from being read whole; ParseSong needs nothing beyond it.
  if (!files.ReadFile(path, bytes, detail, kSongFileMaxBytes)) {
    error = std::string(kIoErrorMessage) + " (" + detail + ")";
    return false;
  }
  return ParseSong(bytes, song, budget, error);
}

bool SaveSongFile(FileSystem& files, const std::string& path, Song& song, std::string& error) {
  // SerializeSong sees only the pattern table, so without this step the latest edits to the
  // current pattern would be missing from the file.
  WriteBackEditBuffer(song);
  const std::vector<uint8_t> bytes = SerializeSong(song);
  std::string detail;
  if (!SafeWriteFile(files, path, bytes, detail)) {
    error = std::string(kIoErrorMessage) + " (" + detail + ")";
    return false;
  }
  return true;
}

}  // namespace klar
