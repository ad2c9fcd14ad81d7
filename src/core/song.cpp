/*
 * Keeps the song's patterns, order list and instruments in step with the editor's position in
 * them. Editing works on EditBuffer, a copy of the current pattern, so switching patterns means
 * writing back, moving, then loading. Patterns are counted against a memory budget and fill the
 * slots from 0 to PatternCount - 1 without gaps, which the switching by number relies on and
 * SongInvariantsHold checks.
 */
#include "core/song.h"

#include <algorithm>
#include <string>

namespace klar {

std::size_t LargestFreeBlock(const Song& song, const MemoryBudget& budget) {
  // The subtraction is unsigned, so a budget already used up has to give 0; otherwise it would
  // wrap to a huge free block.
  const std::size_t used = song.PatternCount * kPatternBytes + budget.other_bytes_in_use;
  return used >= budget.limit_bytes ? 0 : budget.limit_bytes - used;
}

bool AllocatePattern(Song& song, const MemoryBudget& budget) {
  if (song.PatternCount >= kMaxPatterns) return false;
  if (LargestFreeBlock(song, budget) <= kPatternBytes) return false;
  song.PatternTable[song.PatternCount] = std::make_unique<Pattern>();
  ++song.PatternCount;
  return true;
}

void FreeLastPattern(Song& song) {
  if (song.PatternCount <= 1) return;  // pattern 0 stays
  --song.PatternCount;
  song.PatternTable[song.PatternCount].reset();
}

void ClearPattern(Song& song, int slot) {
  if (slot >= 0 && slot < kMaxPatterns && song.PatternTable[slot]) *song.PatternTable[slot] = {};
}

// Changes the edit buffer alone; the stored pattern keeps its notes until WriteBackEditBuffer
// runs.
void ClearChannel(Song& song) {
  for (int row = 0; row < kRows; ++row) song.EditBuffer.At(row, song.CurrentChannel) = {};
}

void ClearOrderList(Song& song) {
  song.OrderList.fill(0);
  song.SongLength = 1;
  song.RestartPosition = 0;
}

// Slot 0 keeps its storage and is merely blanked, so no room is asked of the budget. The edit
// buffer is blanked with it, as a later write-back would otherwise put the old notes into the
// cleared pattern.
void ClearPatternData(Song& song) {
  song.OrderPosition = 0;
  song.CurrentPattern = 0;
  for (int slot = 1; slot < kMaxPatterns; ++slot) song.PatternTable[slot].reset();
  if (!song.PatternTable[0]) song.PatternTable[0] = std::make_unique<Pattern>();
  song.PatternCount = 1;
  *song.PatternTable[0] = {};
  song.EditBuffer = *song.PatternTable[0];
}

void ClearArpeggioTable(Song& song) {
  song.Arpeggios = {};
}

void ResetInstruments(Song& song) {
  song.InstrumentTable.fill(kDefaultInstrument);
  song.InstrumentNames.fill(InstrumentName{});
  ClearArpeggioTable(song);
}

void ClearAll(Song& song) {
  ClearOrderList(song);
  ResetInstruments(song);
  ClearPatternData(song);
}

// Instruments, names, arpeggios and tempo carry over into the new song. When the budget has no
// room even for pattern 0, PatternCount stays 0 and the edit buffer is blank.
void NewSong(Song& song, const MemoryBudget& budget) {
  for (auto& slot : song.PatternTable) slot.reset();
  song.CurrentPattern = 0;
  song.PatternCount = 0;
  AllocatePattern(song, budget);
  song.EditBuffer = song.PatternTable[0] ? *song.PatternTable[0] : Pattern{};
  song.CursorColumn = 0;
  song.CurrentRow = 0;
  song.CursorField = 0;
  song.RestartPosition = 0;
  song.SongLength = 1;
  song.OrderList.fill(0);
  song.OrderPosition = 0;
  song.BlockMarked = false;
}

bool IsEditBufferEmpty(const Song& song) {
  const uint8_t* bytes = song.EditBuffer.Bytes();
  return std::all_of(bytes, bytes + kPatternBytes, [](uint8_t b) { return b == 0; });
}

void WriteBackEditBuffer(Song& song) {
  if (song.CurrentPattern < kMaxPatterns && song.PatternTable[song.CurrentPattern])
    *song.PatternTable[song.CurrentPattern] = song.EditBuffer;
}

void LoadEditBuffer(Song& song, int slot) {
  if (slot >= 0 && slot < kMaxPatterns && song.PatternTable[slot])
    song.EditBuffer = *song.PatternTable[slot];
  else
    song.EditBuffer = {};  // an unallocated pattern plays and shows as empty
}

bool NextPatternByNumber(Song& song, const MemoryBudget& budget) {
  if (song.CurrentPattern >= kMaxPatterns - 1) return true;
  WriteBackEditBuffer(song);
  ++song.CurrentPattern;
  bool ok = true;
  // Stepping one past the last pattern appends a new one: from 4 with PatternCount 5, slot 5 is
  // allocated and the count becomes 6. If that fails, the number returns to 4 and the load below
  // brings back what was just saved.
  if (song.CurrentPattern == song.PatternCount && !AllocatePattern(song, budget)) {
    --song.CurrentPattern;
    ok = false;
  }
  LoadEditBuffer(song, song.CurrentPattern);
  return ok;
}

void PreviousPatternByNumber(Song& song) {
  if (song.CurrentPattern == 0) return;
  // Leaving the last pattern while it is blank gives its memory back, so paging down and up again
  // leaves no empty pattern behind.
  if (song.CurrentPattern == song.PatternCount - 1 && IsEditBufferEmpty(song)) {
    FreeLastPattern(song);
  }
  WriteBackEditBuffer(song);  // skipped when the slot was just freed
  --song.CurrentPattern;
  LoadEditBuffer(song, song.CurrentPattern);
}

namespace {
struct NoteNameTable {
  std::array<char, 97 * 3> text{};
  NoteNameTable() {
    constexpr std::string_view kLetters = "CCDDEFFGGAAB";
    constexpr std::string_view kSharps = "-#-#--#-#-#-";
    text[0] = text[1] = text[2] = ' ';
    // Note 1 is C in octave 0. Note 50 gives (50 - 1) % 12 = 1 and (50 - 1) / 12 = 4, hence "C#4".
    for (int n = 1; n <= kMaxNote; ++n) {
      const int semitone = (n - 1) % 12;
      text[n * 3] = kLetters[semitone];
      text[n * 3 + 1] = kSharps[semitone];
      text[n * 3 + 2] = static_cast<char>('0' + (n - 1) / 12);
    }
  }
};
const NoteNameTable kNoteNames;
}  // namespace

// The view points into the static table and is not zero-terminated. A number outside 0..96 yields
// the three blanks.
std::string_view NoteName(int note) {
  if (note < 0 || note > kMaxNote) note = 0;
  return {kNoteNames.text.data() + note * 3, 3};
}

bool SongInvariantsHold(const Song& song) {
  if (song.PatternCount < 1 || song.PatternCount > kMaxPatterns) return false;
  for (int slot = 0; slot < kMaxPatterns; ++slot) {
    // A slot must hold a pattern exactly when its number is below PatternCount; the cell check
    // further down dereferences those slots without testing them.
    if ((slot < song.PatternCount) != static_cast<bool>(song.PatternTable[slot])) return false;
  }
  if (song.CurrentPattern >= song.PatternCount) return false;
  if (song.SongLength < 1 || song.SongLength > kOrderLength) return false;
  if (song.RestartPosition >= kOrderLength) return false;
  for (uint8_t entry : song.OrderList)
    if (entry >= kMaxPatterns) return false;
  auto cells_ok = [](const Pattern& p) {
    return std::all_of(p.cells.begin(), p.cells.end(), [](const PatternCell& c) {
      return c.note <= kMaxNote && c.instrument <= kInstrumentCount && c.command < 16 && c.x < 16 &&
             c.y < 16;
    });
  };
  for (int slot = 0; slot < song.PatternCount; ++slot)
    if (!cells_ok(*song.PatternTable[slot])) return false;
  if (!cells_ok(song.EditBuffer)) return false;
  for (const auto& name : song.InstrumentNames)
    if (name.length > 16) return false;
  // The tick rate needs a tempo the keyboard and the tempo command can reach.
  if (song.Bpm < 50 || song.Bpm > 255) return false;
  if (song.CurrentRow >= kRows || song.CurrentChannel >= kChannels) return false;
  if (song.CurrentInstrument < 1 || song.CurrentInstrument > kInstrumentCount) return false;
  if (song.OrderPosition >= kOrderLength) return false;
  return true;
}

}  // namespace klar
