/*
 * Applies typed characters and editing keys to the cell at CurrentRow and CurrentChannel and
 * brings the screen into line. EnterField picks the entry routine by CursorField; a note goes
 * through SoundKeyNote, which takes its pitch from the scan code and sounds it before the cell is
 * written. The cursor routines keep CursorField, CursorColumn and CurrentChannel in agreement,
 * then call PlaceCursor. Pattern switches change the song first and draw afterwards; a step along
 * the order list also writes the EditBuffer back before another pattern is loaded into it.
 */
#include "editor/pattern_editor.h"

#include <array>

#include "core/program.h"
#include "editor/main_screen.h"
#include "editor/pattern_view.h"
#include "opl/voice.h"

namespace klar {

namespace {

constexpr int kFieldsPerChannel = 6;
constexpr int kChannelWidth = 9;                         // cursor columns per channel
constexpr int kViewWidth = kChannels * kChannelWidth;    // 81
constexpr int kLastParameterOffset = kChannelWidth - 2;  // field 5 within a channel
constexpr int kTopOctaveBase = 84;
constexpr int kOctave = 12;
constexpr uint8_t kBorderEditMode = 1;  // blue
constexpr uint8_t kBorderOff = 0;       // black

// Half-tone of each note key by physical key (set-1 scan code); 0: not a note key.
// The lower letter row starts at C; the upper letter row with the digits above it
// continues an octave higher.
constexpr std::array<uint8_t, 128> kKeyHalfTones = [] {
  std::array<uint8_t, 128> t{};
  // Z S X D C V G B H N J M , L . ; /
  constexpr uint8_t kLower[] = {0x2C, 0x1F, 0x2D, 0x20, 0x2E, 0x2F, 0x22, 0x30, 0x23,
                                0x31, 0x24, 0x32, 0x33, 0x26, 0x34, 0x27, 0x35};
  // Q 2 W 3 E R 5 T 6 Y 7 U I 9 O 0 P [ = ] backslash
  constexpr uint8_t kUpper[] = {0x10, 0x03, 0x11, 0x04, 0x12, 0x13, 0x06, 0x14, 0x07, 0x15, 0x08,
                                0x16, 0x17, 0x0A, 0x18, 0x0B, 0x19, 0x1A, 0x0D, 0x1B, 0x2B};
  // The place in the list gives the half-tone: Z gets 1, S 2 and the comma 13. The upper row
  // starts again at 13, so Q and the comma play the same note and the rows overlap by five
  // half-tones.
  for (int i = 0; i < static_cast<int>(sizeof kLower); ++i)
    t[kLower[i]] = static_cast<uint8_t>(1 + i);
  for (int i = 0; i < static_cast<int>(sizeof kUpper); ++i)
    t[kUpper[i]] = static_cast<uint8_t>(13 + i);
  return t;
}();

// The characters a note key may type. Capitals (Shift, Caps Lock) and the backslash
// play nothing, although the backslash key has a half-tone.
bool IsNoteCharacter(uint8_t ch) {
  // Passing this test does not make a note: a, f, k, 1, 4 and 8 get through, but their keys have
  // half-tone 0 and KeyToNote turns them down.
  if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
  switch (ch) {
    case ',':
    case '.':
    case '/':
    case ';':
    case '[':
    case ']':
    case '=':
      return true;
    default:
      return false;
  }
}

uint8_t UpperCase(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// 0..15 for "0".."9", "A".."F" (either case), or -1.
int HexDigit(uint8_t ch) {
  ch = UpperCase(ch);
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

PatternCell& CursorCell(Program& p) {
  return p.song.EditBuffer.At(p.song.CurrentRow, p.song.CurrentChannel);
}

bool IsAllocated(const Song& song, int pattern) {
  // The count is tested first, so a number at or above PatternCount is never used as an index.
  return pattern < song.PatternCount && song.PatternTable[static_cast<std::size_t>(pattern)];
}

// Plays the note of a note key on the current channel, programming the current
// instrument first when the channel holds another. Returns the note, or 0.
int SoundKeyNote(Program& p, uint8_t ch) {
  // The character only decides whether to play. The pitch comes from the last scan code, so both
  // must belong to the same key press.
  if (!IsNoteCharacter(ch)) return 0;
  const int note = KeyToNote(p);
  if (note == 0) return 0;
  const int channel = p.song.CurrentChannel;
  const int instrument = p.song.CurrentInstrument;
  if (p.opl.Voices[static_cast<std::size_t>(channel)].LoadedInstrument != instrument) {
    ProgramInstrument(p.opl, p.song.InstrumentAt(instrument), channel, instrument);
  }
  PreviewNote(p.opl, note, channel);
  return note;
}

// Command, x or y: the digit goes in, the row moves on only with AutoLineFeed.
void EnterCommandDigit(Program& p, uint8_t ch, uint8_t PatternCell::*field) {
  const int digit = HexDigit(ch);
  if (digit < 0) return;
  CursorCell(p).*field = static_cast<uint8_t>(digit);
  // RowDown redraws the row it leaves, so the digit shows there; without the line feed, the
  // DrawCurrentRow below is what makes it visible.
  if (p.editor.AutoLineFeed) RowDown(p);
  DrawCurrentRow(p, p.song.CurrentRow);
}

// Brings the view and the head up to date after CurrentPattern changed.
void ShowNewPattern(Program& p) {
  DrawPatternView(p, p.song.CurrentRow);
  ShowPatternNumber(p);
}

void MoveToOrderPosition(Program& p, int position) {
  Song& song = p.song;
  song.OrderPosition = static_cast<uint16_t>(position);
  ShowOrderPosition(p);
  // Must come before CurrentPattern changes and LoadEditBuffer refills the buffer, or edits to the
  // old pattern would be lost or filed under the new number.
  WriteBackEditBuffer(song);
  song.CurrentPattern = song.OrderList[static_cast<std::size_t>(position)];
  LoadEditBuffer(song, song.CurrentPattern);
  ShowNewPattern(p);
  PlaceCursor(p);
}

}  // namespace

void MoveCursorRight(Program& p) {
  Song& s = p.song;
  // The steps follow the field widths: three cells from the note, and from y its own cell plus the
  // separator. From y of the last channel, column 79 becomes 81 and CurrentChannel 9, which the
  // check below turns into column 0, channel 0.
  switch (s.CursorField) {
    case 0:
      s.CursorColumn += 3;
      break;
    case 5:
      s.CursorColumn += 2;
      ++s.CurrentChannel;
      break;
    default:
      ++s.CursorColumn;
      break;
  }
  ++s.CursorField;
  if (s.CurrentChannel >= kChannels) {
    s.CurrentChannel = 0;
    s.CursorColumn = 0;
  }
  if (s.CursorField >= kFieldsPerChannel) s.CursorField = 0;
  PlaceCursor(p);
}

void MoveCursorLeft(Program& p) {
  Song& s = p.song;
  switch (s.CursorField) {
    case 0:
      // From the note to parameter y of the channel before; channel 1 wraps to 9.
      if (s.CursorColumn < kLastParameterOffset + 1) {
        // Adding a whole view width first lets the common step below finish the wrap: column 0
        // becomes 81, then 79, and the channel 9, then 8.
        s.CursorColumn += kViewWidth;
        s.CurrentChannel = kChannels;
      }
      s.CursorColumn -= 2;
      --s.CurrentChannel;
      break;
    case 1:
      s.CursorColumn -= 3;
      break;
    default:
      --s.CursorColumn;
      break;
  }
  s.CursorField = s.CursorField == 0 ? kFieldsPerChannel - 1 : s.CursorField - 1;
  PlaceCursor(p);
}

void NextChannel(Program& p) {
  Song& s = p.song;
  s.CursorColumn += kChannelWidth;
  ++s.CurrentChannel;
  // The offset within the channel survives, so CursorField needs no change: column 76 (channel 8,
  // offset 4) goes to 85 and wraps to 4.
  if (s.CursorColumn >= kViewWidth) {
    s.CursorColumn -= kViewWidth;
    s.CurrentChannel = 0;
  }
  PlaceCursor(p);
}

void PreviousChannel(Program& p) {
  Song& s = p.song;
  if (s.CursorColumn >= kChannelWidth) {
    s.CursorColumn -= kChannelWidth;
    --s.CurrentChannel;
  } else {
    s.CursorColumn += kViewWidth - kChannelWidth;
    s.CurrentChannel = kChannels - 1;
  }
  PlaceCursor(p);
}

void JumpToRow(Program& p, int row) {
  p.song.CurrentRow = static_cast<uint16_t>(row);
  DrawPatternView(p, row);
}

bool NextPattern(Program& p) {
  const bool ok = NextPatternByNumber(p.song, p.memory);
  if (!ok) ShowOutOfMemory(p);
  ShowNewPattern(p);
  ShowMemory(p);
  PlaceCursor(p);
  return ok;
}

void PreviousPattern(Program& p) {
  const uint16_t count = p.song.PatternCount;
  PreviousPatternByNumber(p.song);
  ShowNewPattern(p);
  // A changed count means a pattern was freed, so only then is the memory display out of date.
  if (p.song.PatternCount != count) ShowMemory(p);
  PlaceCursor(p);
}

void PreviousOrderPosition(Program& p) {
  // Worked out as int, so order position 0 gives -1 and stops at the next line instead of wrapping
  // to a large index.
  const int position = p.song.OrderPosition - 1;
  if (position < 0) return;
  if (!IsAllocated(p.song, p.song.OrderList[static_cast<std::size_t>(position)])) return;
  MoveToOrderPosition(p, position);
}

void NextOrderPosition(Program& p) {
  const int position = p.song.OrderPosition + 1;
  if (position >= kOrderLength) return;
  if (!IsAllocated(p.song, p.song.OrderList[static_cast<std::size_t>(position)])) return;
  MoveToOrderPosition(p, position);
}

int KeyToNote(Program& p) {
  // The mask drops the release bit, so the press and release codes of a key find the same entry
  // and the index stays within the 128 entries.
  const uint8_t scan = p.platform.Keyboard().LastScanCode & 0x7F;
  const int half_tone = kKeyHalfTones[scan];
  if (half_tone == 0) return 0;
  // Q has half-tone 13, so with OctaveBase 48 it gives note 61. With the base at 84, the higher
  // keys pass kMaxNote and stay silent.
  const int note = half_tone + p.editor.OctaveBase;
  return note > kMaxNote ? 0 : note;
}

void EnterNote(Program& p, uint8_t ch) {
  const int note = SoundKeyNote(p, ch);
  if (note == 0) return;
  PatternCell& cell = CursorCell(p);
  cell.note = static_cast<uint8_t>(note);
  cell.instrument = static_cast<uint8_t>(p.song.CurrentInstrument);
  RowDown(p);
}

void PreviewKeyNote(Program& p, uint8_t ch) {
  SoundKeyNote(p, ch);
}

void EnterInstrumentHigh(Program& p, uint8_t ch) {
  if (ch != '0' && ch != '1') return;
  PatternCell& cell = CursorCell(p);
  // Replaces the high digit and keeps the low one: 1 typed over instrument 10 gives 16 + 10 = 26.
  // Taking only 0 and 1 keeps the number within 31.
  cell.instrument = static_cast<uint8_t>((ch - '0') * 16 + cell.instrument % 16);
  RowDown(p);
}

void EnterInstrumentLow(Program& p, uint8_t ch) {
  const int digit = HexDigit(ch);
  if (digit < 0) return;
  PatternCell& cell = CursorCell(p);
  // Rounds down to a multiple of 16 and adds the digit: 3 typed over 26 gives 16 + 3 = 19.
  cell.instrument = static_cast<uint8_t>(cell.instrument / 16 * 16 + digit);
  RowDown(p);
}

void EnterCommand(Program& p, uint8_t ch) {
  EnterCommandDigit(p, ch, &PatternCell::command);
}
void EnterParameterX(Program& p, uint8_t ch) {
  EnterCommandDigit(p, ch, &PatternCell::x);
}
void EnterParameterY(Program& p, uint8_t ch) {
  EnterCommandDigit(p, ch, &PatternCell::y);
}

void EnterField(Program& p, uint8_t ch) {
  switch (p.song.CursorField) {
    case 0:
      EnterNote(p, ch);
      break;
    case 1:
      EnterInstrumentHigh(p, ch);
      break;
    case 2:
      EnterInstrumentLow(p, ch);
      break;
    case 3:
      EnterCommand(p, ch);
      break;
    case 4:
      EnterParameterX(p, ch);
      break;
    case 5:
      EnterParameterY(p, ch);
      break;
    default:
      break;
  }
}

void DeleteCell(Program& p) {
  CursorCell(p) = {};
  RowDown(p);
}

void DeleteField(Program& p) {
  PatternCell& cell = CursorCell(p);
  switch (p.song.CursorField) {
    case 0:
      cell.note = 0;
      break;
    case 1:
    case 2:
      cell.instrument = 0;
      break;
    default:
      cell.command = 0;
      cell.x = 0;
      cell.y = 0;
      break;
  }
  RowDown(p);
}

void OctaveUp(Program& p) {
  // Moving only in twelves keeps a base that is a multiple of 12 within 0 to 84, so the Z key
  // always plays a C.
  if (p.editor.OctaveBase < kTopOctaveBase) p.editor.OctaveBase += kOctave;
  ShowOctave(p);
}

void OctaveDown(Program& p) {
  if (p.editor.OctaveBase > 0) p.editor.OctaveBase -= kOctave;
  ShowOctave(p);
}

void ToggleMarkEvery4thLine(Program& p) {
  p.editor.MarkEvery4thLine = p.editor.MarkEvery4thLine ? 0 : 1;
  DrawPatternView(p, p.song.CurrentRow);
}

void ToggleAutoLineFeed(Program& p) {
  p.editor.AutoLineFeed = p.editor.AutoLineFeed ? 0 : 1;
}

void ToggleEditMode(Program& p) {
  p.editor.EditMode = p.editor.EditMode ? 0 : 1;
  p.screen().border = p.editor.EditMode ? kBorderEditMode : kBorderOff;
  p.screen().dirty = true;
}

}  // namespace klar
