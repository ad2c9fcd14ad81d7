/*
 * Turns the song into voice-driver calls tick by tick and runs the play loops around that.
 * PlayerTick reads the row's cells on tick 0, runs arpeggios and effects on each tick, and at the
 * end of a row steps to the next row or loads the next pattern. PlaySong and PlayPatternRepeatedly
 * build on PlayPattern, which follows each PlayerTick with a WaitTick and learns from
 * PatternLoaded that the pattern was left. The EditBuffer serves both editing and playing, so
 * those two write it back before they start.
 */
#include "player/player.h"

#include <algorithm>

#include "opl/voice.h"
#include "player/effects.h"

namespace klar {

namespace {

constexpr uint16_t kMinTempo = 50;
constexpr uint16_t kMaxTempo = 255;
constexpr uint32_t kStandardTimerDivisor = 65536;
constexpr int kFastForwardDelays = 60;
constexpr uint8_t kAltOneCode = 0x78;
constexpr uint8_t kAltNineCode = 0x80;
constexpr uint8_t kPortamentoCommand = 3;

// LoadedInstrument is 0 after ResetChannels or when a voice is switched back on, and InstrumentAt
// must not be asked for that number.
bool NamesInstrument(int number) {
  return number >= 1 && number <= kInstrumentCount;
}

// The cell's row-start work: instrument levels, note start, the command for the row.
void ReadCell(Player& p, int ch, const PatternCell& cell) {
  // An instrument without a note changes only the levels; the rest of its registers are programmed
  // when a note starts. LoadedInstrument is remembered so that later notes without an instrument
  // number can use it.
  ChannelState& c = p.state.Channels[ch];
  VoiceState& v = p.opl.Voices[ch];
  // Only a damaged file holds instruments above 31 or notes above 96: such fields are
  // ignored.
  const uint8_t instrument = cell.instrument <= kInstrumentCount ? cell.instrument : 0;
  const uint8_t note = cell.note <= kMaxNote ? cell.note : 0;
  if (instrument != 0) {
    v.LoadedInstrument = instrument;
    const Instrument& ins = p.song.InstrumentAt(instrument);
    SetChannelLevels(p.opl, ch, ins[instrument_byte::kModulatorLevel] & 63,
                     ins[instrument_byte::kCarrierLevel] & 63);
  }
  if (note != 0) {
    // Both notes are stored even for a portamento cell, because PortamentoSetUp takes its target
    // from RowNote. Only the start of the note is left out, so the old one keeps sounding.
    c.RowNote = note;
    c.CurrentNote = note;
    if (cell.command != kPortamentoCommand) {
      // Without a known instrument the note starts on the registers as they are.
      if (NamesInstrument(v.LoadedInstrument)) {
        p.display.SetNoteMeters(note, ch);
        ProgramInstrumentForNote(p.opl, ch, p.song.InstrumentAt(v.LoadedInstrument));
      }
      c.VibratoPosition = 0;
      StartNote(p.opl, ch, note);
    }
  }
  // Written for empty cells too, which ends the effect of the row before. Command 0xC with
  // parameter 0x28 is stored as 0x280C.
  c.Command = static_cast<uint16_t>(cell.command | (cell.Parameter() << 8));
}

void ProgramTimer(Player& p, uint32_t divisor) {
  p.platform.SetTimerDivisor(divisor);
}

}  // namespace

int PlayedSongLength(const Song& song) {
  return std::clamp<int>(song.SongLength, 1, kOrderLength);
}

int PlayedRestartPosition(const Song& song) {
  // A restart outside the song starts it again from the top.
  return song.RestartPosition < PlayedSongLength(song) ? song.RestartPosition : 0;
}

// With a length of 10 and a restart position of 4, position 9 is followed by 4; a restart position
// of 10 would give 0.
uint16_t NextPlayPosition(const Song& song, uint16_t position) {
  const int next = position + 1;
  if (next >= PlayedSongLength(song)) return static_cast<uint16_t>(PlayedRestartPosition(song));
  return static_cast<uint16_t>(next);
}

uint16_t JumpPlayPosition(const Song& song, uint16_t target) {
  if (target >= PlayedSongLength(song)) return static_cast<uint16_t>(PlayedRestartPosition(song));
  return target;
}

void LoadOrderPattern(Song& song, uint16_t position) {
  // An order entry naming no allocated pattern plays as an empty one.
  LoadEditBuffer(song, position < kOrderLength ? song.OrderList[position] : -1);
}

// Tempo 125 gives 23863, about 50 ticks per second. The lower bound of 1 avoids a division by
// zero.
uint32_t TickDivisor(uint16_t tempo) {
  return 2982950u / std::max<uint16_t>(tempo, 1);
}

void SetTickRate(Player& p, uint16_t tempo) {
  ProgramTimer(p, TickDivisor(std::clamp(tempo, kMinTempo, kMaxTempo)));
}

void RestoreTickRate(Player& p) {
  ProgramTimer(p, kStandardTimerDivisor);
}

void WaitTick(Player& p) {
  const KeyboardState& keys = p.platform.Keyboard();
  if (keys.KeyStateTable[scan::kCtrl] && keys.KeyStateTable[scan::kAlt]) {
    // The pause is a fixed number of driver delays, so fast forward does not depend on the tempo
    // programmed into the timer.
    for (int i = 0; i < kFastForwardDelays; ++i) DataDelay(p.opl);
    return;
  }
  p.platform.WaitTickFlag();
  ++p.state.PlayTimeTicks;
}

uint8_t ReadKeyTicking(Player& p) {
  if (p.state.BackgroundPlayback) {
    // The key is tested after the tick, so the song advances by at least one tick per call even
    // when a key is already waiting.
    do {
      WaitTick(p);
      if (p.state.BackgroundPlayback) PlayerTick(p);
    } while (!p.platform.KeyPressed());
  } else {
    // Nothing plays, so the wait need not count ticks.
    while (!p.platform.KeyPressed()) p.platform.Idle();
  }
  return p.platform.ReadKey();
}

void TempoDelay(Player& p) {
  // At 125 this is 6 ticks of about 20 ms, or 0.12 s. A Bpm below 20 gives no wait.
  for (int i = 0; i < p.song.Bpm / 20; ++i) WaitTick(p);
}

// Clears the stored fields without touching the chip, so callers reset that separately. VoiceOn is
// left alone and muted channels stay muted. Level 63 is the quietest.
void ResetChannels(Player& p) {
  for (int ch = 0; ch < kVoiceCount; ++ch) {
    ChannelState& c = p.state.Channels[ch];
    VoiceState& v = p.opl.Voices[ch];
    v.LoadedInstrument = 0;
    c.RowNote = 0;
    c.CurrentNote = 0;
    c.VibratoPosition = 0;
    c.VibratoSpeed = 0;
    c.VibratoDepth = 0;
    v.ArpeggioSpeed = 0;
    v.ArpeggioPosition = 0;
    v.ArpeggioCountdown = 0;
    c.Command = 0;
    v.Frequency = 0;
    v.SlideOffset = 0;
    c.PortamentoTarget = 0;
    c.PortamentoSpeed = 0;
    v.ModulatorLevel = 63;
    v.CarrierLevel = 63;
  }
}

void PlayerTick(Player& p) {
  PlayerState& s = p.state;
  Song& song = p.song;
  // PlayPattern leaves PlayRow at kRows when a pattern ends; the limit keeps the read inside the
  // EditBuffer.
  const int row = std::min<int>(s.PlayRow, kRows - 1);
  for (int ch = 0; ch < kVoiceCount; ++ch) {
    // A muted channel's commands are skipped as well, so its breaks, jumps and tempo changes do
    // not happen.
    if (s.Channels[ch].VoiceOn != 1) continue;
    if (s.Tick == 0) ReadCell(p, ch, song.EditBuffer.At(row, ch));
    // The arpeggio goes before the effect because it sets CurrentNote, which the arpeggio command
    // and the slides build on in the same tick.
    InstrumentArpeggioStep(p, ch);
    if (s.Channels[ch].Command != 0) RunEffect(p, ch);
  }
  ++s.Tick;
  // Speed is read after the channels have run, so a speed command already counts for its own row.
  // With Speed 6 the ticks are 0 to 5.
  if (s.Tick >= song.Speed) {
    s.Tick = 0;
    ++s.PlayRow;
    if (s.PlayRow >= kRows || s.BreakPending) {
      s.PlayPosition = s.JumpPending ? JumpPlayPosition(song, s.JumpTarget)
                                     : NextPlayPosition(song, s.PlayPosition);
      // Only background play clears the jump here. PlayPattern clears it when it starts the next
      // pattern, and SongRenderer::Step does so itself.
      if (s.JumpPending && s.BackgroundPlayback) s.JumpPending = 0;
      // A break beyond the last row starts the next pattern at its top.
      s.PlayRow = s.BreakRow < kRows ? s.BreakRow : 0;
      s.BreakRow = 0;
      LoadOrderPattern(song, s.PlayPosition);
      s.BreakPending = 0;
      s.PatternLoaded = true;
    }
  }
}

void UpdatePlayTime(Player& p) {
  PlayerState& s = p.state;
  if (s.PlayTimeTicks < p.song.CallsPerSecond) return;
  // Subtracting keeps ticks beyond the full second, so the clock does not lose them.
  s.PlayTimeTicks = static_cast<uint8_t>(s.PlayTimeTicks - p.song.CallsPerSecond);
  // The play loops start with PlaySeconds at 255 and a full second of ticks, so the first call
  // wraps to 0 and shows the clock at once.
  ++s.PlaySeconds;
  if (s.PlaySeconds == 60) {
    s.PlaySeconds = 0;
    ++s.PlayMinutes;
  }
  p.display.ShowPlayTime();
}

void ToggleVoice(Player& p, int ch) {
  ChannelState& c = p.state.Channels[ch];
  c.VoiceOn = c.VoiceOn == 1 ? 0 : 1;
  p.display.ShowVoiceState(ch);
  if (c.VoiceOn == 1) {
    // With no loaded instrument, notes start on the registers as they are until a cell names an
    // instrument.
    p.opl.Voices[ch].LoadedInstrument = 0;
  } else {
    // PlayerTick no longer visits a muted channel, so a sounding note has to be stopped here.
    SilenceChannel(p.opl, ch);
  }
  p.display.DrawPatternView(p.song.CurrentRow);
  p.display.PlaceCursor();
}

void ToggleBackgroundPlayback(Player& p) {
  PlayerState& s = p.state;
  SilenceAllChannels(p.opl);
  s.BackgroundPlayback = s.BackgroundPlayback ? 0 : 1;
  if (s.BackgroundPlayback) {
    s.BreakRow = 0;
    s.PlayRow = 0;
    s.PlayPosition = 0;
    s.BreakPending = 0;
    s.JumpPending = 0;
    s.JumpTarget = 0;
    // Tick must be 0 for the next PlayerTick to read the cells of row 0.
    s.Tick = 0;
    LoadOrderPattern(p.song, 0);
  } else {
    LoadOrderPattern(p.song, p.song.OrderPosition);
    for (VoiceState& v : p.opl.Voices) v.LoadedInstrument = 1;
  }
}

namespace {

// Keys while a play loop runs; returns true when the key stops playback.
bool HandlePlayKey(Player& p) {
  if (!p.platform.KeyPressed()) return false;
  const uint8_t key = p.platform.ReadKey();
  // Extended keys arrive as a 0 followed by a scan code, so both are read. Alt with 1 to 9 gives
  // 0x78 to 0x80, which maps to channels 0 to 8: 0x7A toggles channel 2.
  if (key == 0) {
    const uint8_t code = p.platform.ReadKey();
    if (code >= kAltOneCode && code <= kAltNineCode) {
      ToggleVoice(p, code - kAltOneCode);
      return false;
    }
    return true;
  }
  if (key == '+' || key == '-') {
    uint16_t& instrument = p.song.CurrentInstrument;
    if (key == '+' && instrument < kInstrumentCount) {
      ++instrument;
    } else if (key == '-' && instrument > 1) {
      --instrument;
    } else {
      return false;
    }
    p.display.ShowInstrument();
    p.display.PlaceCursor();
    return false;
  }
  return true;
}

}  // namespace

bool PlayPattern(Player& p, int pattern) {
  PlayerState& s = p.state;
  s.JumpPending = 0;
  const uint16_t start_row = s.BreakRow < kRows ? s.BreakRow : 0;
  // The view follows from the row the pattern starts at (after a break, not the top).
  p.song.CurrentRow = start_row;
  LoadEditBuffer(p.song, pattern);
  p.display.DrawPatternView(start_row);
  s.PlayRow = start_row;
  s.BreakRow = 0;
  s.BreakPending = 0;
  s.Tick = 0;
  s.PatternLoaded = false;
  bool stopped = false;
  bool loaded_other = false;
  // A tick other than 0 keeps the loop going, so a row that has begun is finished even after a key
  // has asked to stop.
  while (s.Tick != 0 || (s.PlayRow < kRows && !stopped && s.BreakPending == 0)) {
    UpdatePlayTime(p);
    if (HandlePlayKey(p)) stopped = true;
    PlayerTick(p);
    p.display.UpdateMeters();
    WaitTick(p);
    if (s.Tick == 0) p.display.RowDown();
    if (s.Tick == 0 && s.PatternLoaded) {
      // The pattern has ended (or a break or jump left it): hand the row the next
      // pattern starts at back to the caller, which shows and plays that pattern.
      s.PatternLoaded = false;
      loaded_other = true;
      s.BreakRow = s.PlayRow;
      // PlayerTick has already cleared BreakPending and set a valid row, so this value is what
      // ends the loop.
      s.PlayRow = kRows;
    }
    p.display.DrawChannelMeters();
  }
  // The key came during the last row, when the next pattern was already loaded.
  if (stopped && loaded_other) {
    LoadEditBuffer(p.song, pattern);
    s.BreakRow = 0;
  }
  return stopped;
}

void PlaySong(Player& p) {
  PlayerState& s = p.state;
  Song& song = p.song;
  s.BreakRow = 0;
  s.PlaySeconds = 255;
  s.PlayMinutes = 0;
  s.PlayTimeTicks = static_cast<uint8_t>(song.CallsPerSecond);
  // PlayPattern overwrites the EditBuffer, so unsaved edits must go back to the song first.
  WriteBackEditBuffer(song);
  SilenceAllChannels(p.opl);
  const uint16_t first_pattern = song.CurrentPattern;
  uint16_t pos = std::min<uint16_t>(song.OrderPosition, kOrderLength - 1);
  bool stopped = false;
  while (!stopped) {
    song.OrderPosition = pos;
    p.display.ShowOrderPosition();
    song.CurrentPattern = song.OrderList[pos];
    // PlayerTick continues from the position being played, so its breaks and jumps
    // land where this loop goes next.
    s.PlayPosition = pos;
    pos = NextPlayPosition(song, pos);
    p.display.ShowPatternNumber();
    stopped = PlayPattern(p, song.CurrentPattern);
    // PlayerTick has moved PlayPosition on, with any jump included.
    if (!stopped) pos = s.PlayPosition;
  }
  // Stopped on an order entry without a pattern: the pattern current before stays.
  if (song.CurrentPattern >= song.PatternCount || !song.PatternTable[song.CurrentPattern]) {
    song.CurrentPattern = first_pattern;
  }
  LoadEditBuffer(song, song.CurrentPattern);
  p.display.DrawPatternView(song.CurrentRow);
  SilenceAllChannels(p.opl);
}

void PlayPatternRepeatedly(Player& p) {
  PlayerState& s = p.state;
  s.PlaySeconds = 255;
  s.PlayMinutes = 0;
  s.PlayTimeTicks = static_cast<uint8_t>(p.song.CallsPerSecond);
  WriteBackEditBuffer(p.song);
  SilenceAllChannels(p.opl);
  do {
    // A pattern that ends with a break leaves a row for the following pattern; clearing it makes
    // each repeat start at the top.
    s.BreakRow = 0;
  } while (!PlayPattern(p, p.song.CurrentPattern));
}

}  // namespace klar
