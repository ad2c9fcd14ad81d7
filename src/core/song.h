// The one song in memory: patterns, order list, instruments, names, arpeggio list,
// song parameters and the editor position that the other subsystems share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace klar {

constexpr int kRows = 64;
constexpr int kChannels = 9;
constexpr int kMaxPatterns = 64;
constexpr int kOrderLength = 128;
constexpr int kInstrumentCount = 31;
constexpr int kMaxNote = 96;
constexpr std::size_t kPatternBytes = 2880;

// One note event of one channel in one row; each field one byte, as stored.
struct PatternCell {
  uint8_t note = 0;        // 0 none, 1..96 = C-0..B-7
  uint8_t instrument = 0;  // 0 none, 1..31
  uint8_t command = 0;     // 0..15
  uint8_t x = 0;           // parameter high digit 0..15
  uint8_t y = 0;           // parameter low digit 0..15

  bool operator==(const PatternCell&) const = default;
  uint8_t Parameter() const { return static_cast<uint8_t>(x * 16 + y); }
};
static_assert(sizeof(PatternCell) == 5);

// 64 rows of 9 cells, row by row: the cell of row r, channel c starts at byte r*45 + c*5.
struct Pattern {
  std::array<PatternCell, kRows * kChannels> cells{};

  PatternCell& At(int row, int channel) { return cells[row * kChannels + channel]; }
  const PatternCell& At(int row, int channel) const { return cells[row * kChannels + channel]; }
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(cells.data()); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(cells.data()); }
  bool operator==(const Pattern&) const = default;
};
static_assert(sizeof(Pattern) == kPatternBytes);

// 15 bytes, written (nearly) unchanged into the operator registers; see instrument byte names.
using Instrument = std::array<uint8_t, 15>;
namespace instrument_byte {
constexpr int kFeedbackConnection = 0;
constexpr int kModulatorCharacter = 1, kCarrierCharacter = 2;
constexpr int kModulatorAttackDecay = 3, kCarrierAttackDecay = 4;
constexpr int kModulatorSustainRelease = 5, kCarrierSustainRelease = 6;
constexpr int kModulatorWaveForm = 7, kCarrierWaveForm = 8;
constexpr int kModulatorLevel = 9, kCarrierLevel = 10;
constexpr int kArpeggioStart = 11, kArpeggioSpeed = 12;
}  // namespace instrument_byte

constexpr Instrument kDefaultInstrument = {0x01, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xF0, 0x00,
                                           0x00, 0x3F, 0x3F, 0x00, 0x00, 0x00, 0x00};

// A length byte and 16 characters; a reset name is 16 blanks.
struct InstrumentName {
  uint8_t length = 16;
  std::array<char, 16> chars = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  bool operator==(const InstrumentName&) const = default;
  std::string_view Text() const { return {chars.data(), length > 16 ? 16u : length}; }
};
static_assert(sizeof(InstrumentName) == 17);
constexpr std::size_t kNameTableBytes = 527;

struct ArpeggioTable {
  std::array<uint8_t, 256> commands{};  // 0 none, 1..44 wave forms, 254 jump, 255 end
  std::array<uint8_t, 256> notes{};     // 0..100 offset, 101..255 fixed note + 99; jump target
  bool operator==(const ArpeggioTable&) const = default;
};

// The compressed save assembles its file in one block of this size.
constexpr std::size_t kCompressedBlockBytes = 65527;

// Pattern memory is counted against a budget so that "out of memory" is a real path.
struct MemoryBudget {
  // Room for all 64 patterns (allocation asks for strictly more than one pattern free)
  // and, beside them, the compressed save's working block.
  std::size_t limit_bytes = (kMaxPatterns + 1) * kPatternBytes + kCompressedBlockBytes;
  std::size_t other_bytes_in_use = 0;  // requester screens, compressed-save block
};

struct Song {
  // Patterns
  std::array<std::unique_ptr<Pattern>, kMaxPatterns> PatternTable;
  uint16_t PatternCount = 0;
  Pattern EditBuffer{};
  uint16_t CurrentPattern = 0;
  Pattern BlockBuffer{};
  bool BlockMarked = false;

  // Instruments and the arpeggio list
  std::array<Instrument, kInstrumentCount> InstrumentTable;  // instrument i at [i-1]
  std::array<InstrumentName, kInstrumentCount> InstrumentNames;
  ArpeggioTable Arpeggios;

  // Order list and song parameters
  std::array<uint8_t, kOrderLength> OrderList{};
  uint8_t SongLength = 1;
  uint8_t RestartPosition = 0;
  uint16_t CallsPerSecond = 50;
  uint16_t Bpm = 125;
  uint8_t Speed = 6;

  // Editor position
  uint16_t CurrentRow = 0;
  uint16_t CursorColumn = 0;
  uint8_t CursorField = 0;
  uint16_t CurrentChannel = 0;
  uint16_t CurrentInstrument = 1;
  uint16_t OrderPosition = 0;

  Song() { InstrumentTable.fill(kDefaultInstrument); }
  Instrument& InstrumentAt(int number) { return InstrumentTable[number - 1]; }
  const Instrument& InstrumentAt(int number) const { return InstrumentTable[number - 1]; }
};

// Largest free block for patterns, as the memory service reports it.
std::size_t LargestFreeBlock(const Song& song, const MemoryBudget& budget);

// Appends a pattern at slot PatternCount when more than one pattern's room is free.
// The caller shows the out-of-memory message on false.
bool AllocatePattern(Song& song, const MemoryBudget& budget);
void FreeLastPattern(Song& song);
void ClearPattern(Song& song, int slot);
void ClearChannel(Song& song);
void ClearOrderList(Song& song);
void ClearPatternData(Song& song);
void ClearArpeggioTable(Song& song);
void ResetInstruments(Song& song);
void ClearAll(Song& song);
void NewSong(Song& song, const MemoryBudget& budget);
bool IsEditBufferEmpty(const Song& song);
void WriteBackEditBuffer(Song& song);
void LoadEditBuffer(Song& song, int slot);

// PgDn / PgUp: the pattern switch by number, keeping slots 0..PatternCount-1 allocated.
// NextPatternByNumber returns false when a needed allocation failed.
bool NextPatternByNumber(Song& song, const MemoryBudget& budget);
void PreviousPatternByNumber(Song& song);

// Note names: entry 0 is three blanks, entry n the name of note n ("C-0" .. "B-7").
std::string_view NoteName(int note);
inline constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// True when the song satisfies every invariant of the model (used by tests and fuzzers).
bool SongInvariantsHold(const Song& song);

}  // namespace klar
