#include "core/key_map.h"

#include <algorithm>
#include <string>

#include "core/program.h"
#include "core/shell.h"
#include "editor/main_screen.h"
#include "editor/pattern_editor.h"
#include "editor/pattern_view.h"
#include "editor/text_layer.h"
#include "opl/opl.h"
#include "opl/voice.h"
#include "player/player.h"

namespace klar {

namespace {

constexpr uint8_t kNumberFieldMaximum = 255;
constexpr uint16_t kSlowestTempo = 50;
// The order list has 128 entries: a longer song or a later restart would play past it.
constexpr uint8_t kLongestSong = kOrderLength;
constexpr uint8_t kLastRestart = kOrderLength - 1;

// The row numbers F5..F9 jump to.
constexpr int kFunctionKeyRows[] = {0, 16, 32, 48, 63};

// After playing: the channel bars taken off the pattern view, the view at the cursor row.
void ClearChannelMeters(Program& p) {
  p.meters.ChannelMeter.fill(0);
  DrawChannelMeters(p);
}

void FinishPlaying(Program& p) {
  ClearChannelMeters(p);
  DrawPatternView(p, p.song.CurrentRow);
  SilenceAllChannels(p.opl);
  DrawMainScreen(p);
}

// A fresh start for the chip and every channel's playback state.
void ResetSound(Program& p, Player& player) {
  ResetChip(p.opl);
  ResetChannels(player);
}

}  // namespace

void PlaySongFromPosition(Program& p) {
  Player player = p.player();
  MarkMenuItem(p, menu::kPlaySong);
  ResetSound(p, player);
  DrawMeterFrame(p);
  PlaySong(player);
  FinishPlaying(p);
}

void PlaySongFromStart(Program& p) {
  Player player = p.player();
  MarkMenuItem(p, menu::kPlaySong);
  DrawMeterFrame(p);
  p.song.OrderPosition = 0;
  PlaySong(player);
  // The bars would otherwise stay lit over the instrument digits of the view.
  ClearChannelMeters(p);
  DrawPatternView(p, p.song.CurrentRow);
  DrawMainScreen(p);
}

void PlayCurrentPattern(Program& p) {
  Player player = p.player();
  MarkMenuItem(p, menu::kPlayPattern);
  ResetSound(p, player);
  DrawMeterFrame(p);
  PlayPatternRepeatedly(player);
  FinishPlaying(p);
}

void EditSongLength(Program& p) {
  MarkMenuItem(p, menu::kLength);
  SetCursor(p, 18, 2);
  NumberInput(p, p.song.SongLength, kNumberFieldMaximum);
  p.song.SongLength = std::clamp<uint8_t>(p.song.SongLength, 1, kLongestSong);
  ShowSongLength(p);
  PlaceCursor(p);
}

void EditRestartPosition(Program& p) {
  MarkMenuItem(p, menu::kRestart);
  SetCursor(p, 18, 3);
  NumberInput(p, p.song.RestartPosition, kNumberFieldMaximum);
  p.song.RestartPosition = std::min(p.song.RestartPosition, kLastRestart);
  ShowRestartPosition(p);
  PlaceCursor(p);
}

void EditBpm(Program& p) {
  MarkMenuItem(p, menu::kBpm);
  SetCursor(p, 35, 5);
  TextColor(p, 7);
  TextBackground(p, 0);
  Write(p, "   ");
  SetCursor(p, 35, 5);
  NumberInput(p, p.song.Bpm, kNumberFieldMaximum);
  if (p.song.Bpm < kSlowestTempo) p.song.Bpm = kSlowestTempo;
  ShowTempo(p);
  PlaceCursor(p);
  Player player = p.player();
  SetTickRate(player, p.song.Bpm);
}

void NextInstrument(Program& p) {
  if (p.song.CurrentInstrument < kInstrumentCount) ++p.song.CurrentInstrument;
  ShowInstrument(p);
  PlaceCursor(p);
}

void PreviousInstrument(Program& p) {
  if (p.song.CurrentInstrument > 1) --p.song.CurrentInstrument;
  ShowInstrument(p);
  PlaceCursor(p);
}

void CarryOutExtendedKey(Program& p, uint8_t code) {
  using namespace keycode;
  if (code >= kAlt1 && code <= kAlt9) {
    Player player = p.player();
    ToggleVoice(player, code - kAlt1);
    return;
  }
  switch (code) {
    case kDown:
      RowDown(p);
      break;
    case kUp:
      RowUp(p);
      break;
    case kRight:
      MoveCursorRight(p);
      break;
    case kLeft:
      MoveCursorLeft(p);
      break;
    case kPgUp:
      PreviousPattern(p);
      break;
    case kPgDn:
      NextPattern(p);
      break;
    case kShiftTab:
      PreviousChannel(p);
      break;
    case kCtrlPgUp:
      PreviousOrderPosition(p);
      break;
    case kCtrlPgDn:
      NextOrderPosition(p);
      break;

    case kF1:
      break;  // quick help: not bound yet
    case kShiftF1:
      OctaveUp(p);
      break;
    case kAltF1:
      OctaveDown(p);
      break;
    case kCtrlF1:
      ToggleMarkEvery4thLine(p);
      break;
    case kShiftF2:
      ToggleAutoLineFeed(p);
      break;

    // Block marks and pastes (edit mode): not bound yet.
    case kF2:       // block begin
    case kF3:       // block end
    case kF4:       // paste block
    case kShiftF4:  // paste the block's commands
    case kCtrlF4:   // paste the block's notes
    // Line and transpose operations (edit mode): not bound yet.
    case kShiftF5:  // insert a line in the channel
    case kCtrlF5:   // insert a line in all channels
    case kShiftF6:  // delete the line in the channel
    case kCtrlF6:   // delete the line in all channels
    case kShiftF7:  // channel up a half-tone
    case kShiftF8:  // channel down a half-tone
    case kCtrlF7:   // pattern up a half-tone
    case kCtrlF8:   // pattern down a half-tone
    case kAltF7:    // note up, next row
    case kAltF8:    // note down, next row
      break;

    case kF5:
    case kF6:
    case kF7:
    case kF8:
    case kF9:
      JumpToRow(p, kFunctionKeyRows[code - kF5]);
      break;
    case kF10:
      KeyOff(p.opl, p.song.CurrentChannel);
      break;

    case kAltP:
      PlaySongFromPosition(p);
      break;
    case kAltT:
      PlayCurrentPattern(p);
      break;
    case kAltE:
      EditSongLength(p);
      break;
    case kAltR:
      EditRestartPosition(p);
      break;
    case kAltB:
      EditBpm(p);
      break;

    case kAltO:
      break;  // order editor: not bound yet
    case kAltL:
      break;  // load a song: not bound yet
    case kAltS:
      break;  // save the song: not bound yet
    case kAltI:
      break;  // instrument maker: not bound yet
    case kAltA:
      break;  // Clear dialog: not bound yet
    case kAltC:
      break;  // Configure dialog: not bound yet
    case kAltW:
      break;  // the quit question is the main loop's
    default:
      break;
  }
}

void CarryOutCharacterKey(Program& p, uint8_t ch) {
  using namespace keycode;
  switch (ch) {
    case kTab:
      NextChannel(p);
      break;
    case kCtrlL:
      break;  // import an Amiga module: not bound yet
    case kCtrlP:
      PlaySongFromStart(p);
      break;
    case kCtrlQ:
      break;  // the quit question is the main loop's
    case kCtrlS:
      break;  // compressed save: not bound yet
    case kSpace:
      ToggleEditMode(p);
      break;
    case kPlus:
      NextInstrument(p);
      break;
    case kMinus:
      PreviousInstrument(p);
      break;
    default:
      if (p.editor.EditMode) {
        EnterField(p, ch);
      } else {
        PreviewKeyNote(p, ch);
      }
      break;
  }
}

void CarryOutMainKey(Program& p, MainKey key) {
  if (key.extended) {
    CarryOutExtendedKey(p, key.code);
  } else {
    CarryOutCharacterKey(p, key.code);
  }
}

void CarryOutHeldDelete(Program& p, bool variant) {
  if (variant) {
    DeleteField(p);
  } else {
    DeleteCell(p);
  }
}

}  // namespace klar
