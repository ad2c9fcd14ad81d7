/*
 * Draws the editor's head area and keeps its fields, menu highlight and level meters current.
 * DrawMainScreen lays down the fixed text first, then the Show functions overwrite their own
 * fields in it and can be called again when a value changes. Most text goes through the cursor,
 * while highlights and meters write cells directly and change just the character or just the
 * colour. SetNoteMeters feeds the meters, UpdateMeters lets them fall and draws the note bars, and
 * DrawChannelMeters paints the channel bars over the instrument digits.
 */
#include "editor/main_screen.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/program.h"
#include "platform/cp437.h"
#include "editor/pattern_view.h"
#include "editor/text_layer.h"

namespace klar {

namespace {

struct MenuEntry {
  int line;  // 1-based
  int first_column;
  int last_column;
};

// The index in this table is the number held in SelectedMenuItem, so entries cannot be reordered
// on their own. Columns count from 1 and both ends are included: entry 13 spans 27 to 33, seven
// cells.
constexpr std::array<MenuEntry, kMenuEntries> kMenu = {{
    {1, 1, 16},   // Pattern [@O]rder
    {1, 28, 45},  // [@P]lay Song
    {1, 48, 56},  // [@L]oad
    {1, 60, 75},  // [^L]oad Amiga
    {2, 1, 16},   // L[@E]ngth
    {2, 28, 45},  // Play Pa[@T]tern
    {2, 48, 56},  // [@S]ave
    {2, 60, 75},  // [^S]ave Compr.
    {3, 1, 16},   // [@R]estart
    {3, 28, 45},  // [@I]nstruments..
    {3, 48, 56},  // [^Q]uit
    {1, 77, 90},  // Cle[@A]r
    {2, 77, 90},  // [@C]onfigure
    {5, 27, 33},  // [@B]PM:
}};

// A head line: blanks with texts placed at 1-based columns.
class HeadLine {
 public:
  explicit HeadLine(int length) : text_(static_cast<std::size_t>(length), ' ') {}
  HeadLine& At(int column, std::string_view cp437) {
    for (std::size_t i = 0; i < cp437.size(); ++i) {
      const std::size_t at = static_cast<std::size_t>(column - 1) + i;
      if (at < text_.size()) text_[at] = cp437[i];
    }
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

void NormalColour(Program& p) {
  TextColor(p, 7);
  TextBackground(p, 0);
}

// Column and line count from 0 here, unlike in the menu table and in SetAttr. Cells off the screen
// are skipped.
void PaintAttr(Program& p, int count, int column0, int line0, uint8_t attr) {
  TextScreen& s = p.screen();
  for (int i = 0; i < count; ++i) {
    const int c = column0 + i;
    if (c < 0 || c >= s.columns || line0 < 0 || line0 >= s.rows) continue;
    s.Put(c, line0, s.CharAt(c, line0), attr);
  }
}

void PaintMenuItem(Program& p, uint8_t attr) {
  const int item = p.editor.SelectedMenuItem;
  if (item < 0 || item >= kMenuEntries) return;
  const MenuEntry& e = kMenu[static_cast<std::size_t>(item)];
  PaintAttr(p, e.last_column - e.first_column + 1, e.first_column - 1, e.line - 1, attr);
}

// Two digits of a play-time value: a leading 0 below 10, the first two digits from 100.
std::string TwoDigits(int value) {
  std::string digits = std::to_string(value);
  if (digits.size() == 1) digits.insert(0, 1, '0');
  return digits.substr(0, 2);
}

// Only the character bytes: the colours already on the screen stay.
void PutChars(Program& p, int column, int line, std::string_view text) {
  TextScreen& s = p.screen();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = column - 1 + static_cast<int>(i);
    s.Put(c, line - 1, static_cast<uint8_t>(text[i]), s.AttrAt(c, line - 1));
  }
}

void PutChar(Program& p, int column, int line, uint8_t ch) {
  TextScreen& s = p.screen();
  s.Put(column - 1, line - 1, ch, s.AttrAt(column - 1, line - 1));
}

void SetAttr(Program& p, int column, int line, uint8_t attr) {
  TextScreen& s = p.screen();
  s.Put(column - 1, line - 1, s.CharAt(column - 1, line - 1), attr);
}

constexpr int kFirstMeterNote = 23;  // "A#1"
constexpr int kLastMeterNote = 67;   // "F#5"

void DrawNoteBar(Program& p, int note) {
  const int column = note + 21;
  int h = p.meters.NoteMeterPeak[static_cast<std::size_t>(note)];
  if (h == 0) {
    PutChar(p, column, 4, 0xFF);
    for (int line = 3; line >= 1; --line) PutChar(p, column, line, 0x00);
    return;
  }
  for (int line = 4; line >= 1; --line) {
    const int f = std::min(h, 16);
    h = std::max(h - 16, 0);
    PutChar(p, column, line, f >= 1 ? static_cast<uint8_t>(0x100 - f) : 0x00);
  }
}

}  // namespace

void DrawMainScreen(Program& p) {
  SetCursor(p, 1, 1);
  NormalColour(p);
  constexpr int kWidth = 90;
  HeadLine line1(kWidth), line2(kWidth), line3(kWidth), line4(kWidth), line5(kWidth), line6(kWidth),
      line7(kWidth - 1);
  line1.At(1, "Pattern [@O]rder")
      .At(20, "0:")
      .At(24, "0")
      .At(29, "[@P]lay Song")
      .At(49, "[@L]oad")
      .At(61, "[^L]oad Amiga")
      .At(78, "Cle[@A]r");
  line2.At(1, "L[@E]ngth")
      .At(20, "0")
      .At(29, "Play Pa[@T]tern")
      .At(49, "[@S]ave")
      .At(61, "[^S]ave Compr.")
      .At(78, "[@C]onfigure");
  line3.At(1, "[@R]estart").At(20, "0").At(29, "[@I]nstruments..").At(49, "[^Q]uit");
  line5.At(1, "Available Memory:xxxxxxx").At(27, "[@B]PM: xxx").At(40, "Calls: xxx.xx / sec.");
  line6.At(1, "Instrument:")
      .At(16, "(xxxxxxxxxxxxxxxx)")
      .At(37, "[@1-@9] Voice on/off")
      .At(72, "Playtime")
      .At(83, ":");
  line7.At(2, "╔"_cp437).At(7, "╦"_cp437).At(9, "1");
  for (int column = 11; column <= 74; column += 9) line7.At(column, "═════╤"_cp437);
  line7.At(83, "═════╗"_cp437);
  // The lines are written one after another without moving the cursor in between, so the first six
  // have to fill the width exactly. The x runs and zeros are overwritten by the Show calls below.
  for (const HeadLine* line : {&line1, &line2, &line3, &line4, &line5, &line6, &line7}) {
    WriteAtCursor(p, line->Text());
  }

  ShowPatternNumber(p);
  ShowInstrument(p);
  ShowPlayTime(p);
  ShowSongLength(p);
  ShowRestartPosition(p);
  ShowOrderPosition(p);
  for (int ch = 0; ch < kChannels; ++ch) ShowVoiceState(p, ch);
  ShowOctave(p);
  ShowMemory(p);
  ShowTempo(p);
  PlaceCursor(p);
  HighlightMenuItem(p);
}

void HighlightMenuItem(Program& p) {
  PaintMenuItem(p, kHighlightAttr);
}
void UnhighlightMenuItem(Program& p) {
  PaintMenuItem(p, kNormalAttr);
}

// The old entry must lose its highlight before the number changes, because painting looks the
// cells up through SelectedMenuItem.
void MarkMenuItem(Program& p, int entry) {
  UnhighlightMenuItem(p);
  p.editor.SelectedMenuItem = static_cast<uint16_t>(entry);
  HighlightMenuItem(p);
}

void HighlightCells(Program& p, int count, int column0, int line0) {
  PaintAttr(p, count, column0, line0, kHighlightAttr);
}

void NormalCells(Program& p, int count, int column0, int line0) {
  PaintAttr(p, count, column0, line0, kNormalAttr);
}

void ShowOrderPosition(Program& p) {
  NormalColour(p);
  const int position = std::min<int>(p.song.OrderPosition, kOrderLength - 1);
  GotoXY(p, 18, 1);
  WriteNumber(p, p.song.OrderPosition, 3);
  GotoXY(p, 22, 1);
  WriteNumber(p, p.song.OrderList[static_cast<std::size_t>(position)], 3);
}

void ShowPatternNumber(Program& p) {
  NormalColour(p);
  GotoXY(p, 4, 7);
  const int pattern = p.song.CurrentPattern % 100;
  WriteChar(p, static_cast<uint8_t>('0' + pattern / 10));
  WriteChar(p, static_cast<uint8_t>('0' + pattern % 10));
}

void ShowInstrument(Program& p) {
  NormalColour(p);
  const int n = p.song.CurrentInstrument;
  GotoXY(p, 13, 6);
  // Instrument numbers appear in hexadecimal: 31 gives 31 / 16 = 1 and 31 % 16 = 15, shown as 1F.
  // The mask keeps the index inside the 32 characters of kDigits.
  WriteChar(p, static_cast<uint8_t>(kDigits[static_cast<std::size_t>((n / 16) & 31)]));
  WriteChar(p, static_cast<uint8_t>(kDigits[static_cast<std::size_t>(n % 16)]));
  GotoXY(p, 17, 6);
  // Padded to the field's 16 columns: a shorter name must not leave the tail of the
  // name shown before it.
  std::string name(16, ' ');
  if (n >= 1 && n <= kInstrumentCount) {
    const std::string_view text = p.song.InstrumentNames[static_cast<std::size_t>(n - 1)].Text();
    for (std::size_t i = 0; i < text.size() && i < name.size(); ++i) name[i] = text[i];
  }
  Write(p, name);
}

void ShowOctave(Program& p) {
  NormalColour(p);
  GotoXY(p, 60, 6);
  Write(p, "Oktave: ");
  WriteNumber(p, p.editor.OctaveBase / 12, 2);
  PlaceCursor(p);
}

void ShowMemory(Program& p) {
  NormalColour(p);
  GotoXY(p, 18, 5);
  WriteNumber(p, static_cast<long>(LargestFreeBlock(p.song, p.memory)), 7);
}

// Besides showing the tempo this derives CallsPerSecond, so it has to run after Bpm changes. Bpm
// 126 gives 5040 hundredths, shown as 50.40 padded to six characters, while the stored rate is cut
// to 252 / 5 = 50.
void ShowTempo(Program& p) {
  NormalColour(p);
  const int bpm = p.song.Bpm;
  GotoXY(p, 35, 5);
  WriteNumber(p, bpm, 3);
  // Bpm x 0.4 with two decimals is exactly Bpm x 40 hundredths.
  const int hundredths = bpm * 40;
  std::string calls = std::to_string(hundredths / 100) + "." +
                      std::to_string(hundredths % 100 / 10) + std::to_string(hundredths % 10);
  if (calls.size() < 6) calls.insert(0, 6 - calls.size(), ' ');
  GotoXY(p, 47, 5);
  Write(p, calls);
  p.song.CallsPerSecond = static_cast<uint16_t>(bpm * 2 / 5);
  PlaceCursor(p);
}

void ShowPlayTime(Program& p) {
  PutChars(p, 81, 6, TwoDigits(p.player_state.PlayMinutes));
  PutChars(p, 84, 6, TwoDigits(p.player_state.PlaySeconds));
}

void ShowVoiceState(Program& p, int channel) {
  if (channel < 0 || channel >= kChannels) return;
  SetCursor(p, 9 * channel + 9, 7);
  TextBackground(p, 0);
  TextColor(p, p.player_state.Channels[static_cast<std::size_t>(channel)].VoiceOn == 1 ? 7 : 8);
  WriteChar(p, static_cast<uint8_t>('1' + channel));
  TextColor(p, 7);
}

void ShowSongLength(Program& p) {
  NormalColour(p);
  GotoXY(p, 18, 2);
  WriteNumber(p, p.song.SongLength, 3);
}

void ShowRestartPosition(Program& p) {
  NormalColour(p);
  GotoXY(p, 18, 3);
  WriteNumber(p, p.song.RestartPosition, 3);
}

void PlaceCursor(Program& p) {
  SetCursor(p, p.song.CursorColumn + 8, kCursorLine);
}

void ShowErrorMessage(Program& p, std::string_view message, int blanks) {
  GotoXY(p, 1, 4);
  TextBackground(p, 0);
  TextColor(p, 15);
  WriteChar(p, kBellChar);
  Write(p, message);
  Player player = p.player();
  // An extended key delivers 0 and then its code; both are taken here, so the second is not
  // mistaken for a command.
  if (ReadKeyTicking(player) == 0) ReadKeyTicking(player);
  PlaceCursor(p);
  // Remembered after PlaceCursor, so the cursor ends on the pattern line once the message is
  // wiped.
  const int column = WhereX(p), row = WhereY(p);
  GotoXY(p, 1, 4);
  TextColor(p, 7);
  Write(p, std::string(static_cast<std::size_t>(blanks), ' '));
  GotoXY(p, column, row);
}

void ShowOutOfMemory(Program& p) {
  ShowErrorMessage(p, "Out of Memory! press any key", 43);
}

void DrawMeterFrame(Program& p) {
  p.meters.NoteMeter.fill(0);
  p.meters.NoteMeterPeak.fill(0);
  p.meters.ChannelMeterLevel.fill(0);
  // DrawNoteBar keeps the attributes it finds, so the colours written with the blanks become the
  // bar colours: red on top, then yellow, then two green lines.
  static constexpr std::array<int, 4> kLineColour = {12, 14, 10, 10};
  const std::string blanks(46, ' ');
  for (int line = 1; line <= 4; ++line) {
    SetCursor(p, 43, line);
    TextBackground(p, 0);
    TextColor(p, 7);
    WriteAtCursor(p, "│"_cp437);
    TextColor(p, kLineColour[static_cast<std::size_t>(line - 1)]);
    WriteAtCursor(p, blanks);
  }
  TextColor(p, 7);
  PlaceCursor(p);
}

// Levels are attenuations, 0 the loudest and 63 the quietest, so their average is subtracted from
// 64: levels 16 and 0 give 64 - 8 = 56. The result lies in 1..64, so even the quietest note moves
// a meter.
void SetNoteMeters(Program& p, int note, int channel) {
  if (note < 1 || note > kMaxNote || channel < 0 || channel >= kChannels) return;
  const int number = p.opl.Voices[static_cast<std::size_t>(channel)].LoadedInstrument;
  // With no instrument loaded there are no levels to read, and InstrumentAt would index before the
  // table.
  if (number < 1 || number > kInstrumentCount) return;
  const Instrument& ins = p.song.InstrumentAt(number);
  const int v = 64 - ((ins[instrument_byte::kModulatorLevel] & 63) +
                      (ins[instrument_byte::kCarrierLevel] & 63)) /
                         2;
  p.meters.NoteMeter[static_cast<std::size_t>(note)] = static_cast<uint8_t>(v);
  p.meters.ChannelMeter[static_cast<std::size_t>(channel)] = static_cast<uint8_t>(v);
}

void UpdateMeters(Program& p) {
  MeterState& m = p.meters;
  for (int i = kFirstMeterNote; i <= kLastMeterNote; ++i) {
    const auto n = static_cast<std::size_t>(i);
    // The drawn height falls by one a call and is lifted by a louder note. A new value of 56 shows
    // as 56, then 55, then 54, as both counters fall together; a note of 20 arriving while the bar
    // stands at 40 leaves it falling from 40.
    if (m.NoteMeterPeak[n] > 0) --m.NoteMeterPeak[n];
    if (m.NoteMeter[n] > m.NoteMeterPeak[n]) m.NoteMeterPeak[n] = m.NoteMeter[n];
    if (m.NoteMeter[n] > 0) --m.NoteMeter[n];
    DrawNoteBar(p, i);
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    const auto c = static_cast<std::size_t>(ch);
    m.ChannelMeter[c] = static_cast<uint8_t>(std::max(m.ChannelMeter[c] - 2, 0));
    const VoiceState& v = p.opl.Voices[c];
    const int level = std::max((126 - v.ModulatorLevel - v.CarrierLevel) / 2, 0);
    // The meter jumps to the voice's level when that level changes, up or down; while the level
    // stays the same, the meter goes on falling by 2 a call.
    if (level != m.ChannelMeterLevel[c]) {
      m.ChannelMeterLevel[c] = static_cast<uint8_t>(level);
      m.ChannelMeter[c] = static_cast<uint8_t>(level);
    }
  }
}

void DrawChannelMeters(Program& p) {
  TextScreen& s = p.screen();
  for (int ch = 0; ch < kChannels; ++ch) {
    if (p.player_state.Channels[static_cast<std::size_t>(ch)].VoiceOn == 0) continue;
    const int v = p.meters.ChannelMeter[static_cast<std::size_t>(ch)];
    const int left = 9 * ch + 11;  // 1-based column of the first instrument digit
    for (int j = 1; j <= 9; ++j) {
      const int line = 9 + j;
      uint8_t attr;
      if (v + 8 * j > 72) {
        attr = line == 11 ? 0xCC : line == 12 ? 0xEE : 0xAA;
      } else {
        // A line above the bar gets its normal look back. The background is copied from the cell
        // just left of the digits, so a marked row keeps its shade, and 00 takes colour 1 where
        // other numbers take 9.
        const uint8_t background = s.AttrAt(left - 2, line - 1) & 0xF0;
        const bool empty = s.CharAt(left - 1, line - 1) == '0' && s.CharAt(left, line - 1) == '0';
        attr = static_cast<uint8_t>(background | (empty ? 1 : 9));
      }
      SetAttr(p, left, line, attr);
      SetAttr(p, left + 1, line, attr);
    }
  }
}

}  // namespace klar
