/*
 * Runs the program from start-up to exit: RunKlar calls StartUp, then MainLoop until the quit
 * question is answered with Y, then ShutDown. StartUp probes the sound chip before anything else
 * is set up, and a refusal there ends the run without the other two steps. The functions share
 * their state through Program, and ShutDown undoes the tick rate, border, directory and text mode
 * that the session changed.
 */
#include "core/shell.h"

#include <ostream>
#include <string_view>

#include "dialogs/config.h"
#include "dialogs/credits.h"
#include "platform/cp437.h"
#include "editor/main_screen.h"
#include "editor/pattern_view.h"
#include "editor/text_layer.h"
#include "opl/opl.h"
#include "opl/voice.h"
#include "player/player.h"

namespace klar {

namespace {

constexpr uint16_t kMinTempo = 50;
constexpr uint16_t kMaxTempo = 255;
constexpr uint8_t kQuitKey = 17;        // Ctrl+Q, and Alt+W as an extended code
constexpr uint8_t kBorderEditMode = 1;  // blue
constexpr uint8_t kBorderOff = 0;

constexpr std::string_view kNoChipLines[] = {
    "No Adlib present!",
    "",
    "Under some circumstances the Adlib-autodetect routine might fail.",
    "For exapmle if you have a Gravis Ultrasound installed along with your Adlib.",
    "",
    "To override the Adlib-detection, start KLAR with the -o option.",
};

constexpr std::string_view kQuitQuestion =
    "Are you sure? (Unsaved changes will be LOST!!)   [Y] to quit";
// Longer than the 60 characters of the question, so the blanks cover it completely.
constexpr int kQuitLineBlanks = 73;

// Puts back the palette and the glyph flag that SetTrackerScreenMode changes, so it serves both
// before the tracker screen and after it.
void SetTextMode80x25(Program& p) {
  TextScreen& s = p.screen();
  s.SetMode(80, 25);
  s.palette = kStandardPalette;
  s.user_glyphs_loaded = false;
  p.console.TextAttr = 0x07;
}

void ChangeTempo(Program& p, Player& player, int step) {
  // Worked out as an int and checked before it is stored: at 50 a step of -1 gives 49, and the
  // tempo stays as it was.
  const int bpm = p.song.Bpm + step;
  if (bpm < kMinTempo || bpm > kMaxTempo) return;
  p.song.Bpm = static_cast<uint16_t>(bpm);
  SetTickRate(player, p.song.Bpm);
  ShowTempo(p);
  PlaceCursor(p);
}

// The quit question on line 4; true when it was answered with Y.
bool ConfirmQuit(Program& p) {
  MarkMenuItem(p, kQuitMenuEntry);
  GotoXY(p, 1, 4);
  TextBackground(p, 0);
  TextColor(p, 15);
  Write(p, kQuitQuestion);
  uint8_t answer = p.platform.ReadKey();
  // An extended key is no answer; its second code must not reach the key map as a
  // character of its own.
  if (answer == 0) p.platform.ReadKey();
  // Folds a to z into capitals, so y counts as Y.
  if (answer >= 'a' && answer <= 'z') answer = static_cast<uint8_t>(answer - 'a' + 'A');
  if (answer == 'Y') return true;
  GotoXY(p, 1, 4);
  TextColor(p, 7);
  Write(p, std::string(kQuitLineBlanks, ' '));
  PlaceCursor(p);
  return false;
}

}  // namespace

// Looks at the first element alone, so the list must start with the options, and an -o further
// back has no effect.
bool OverrideOptionGiven(const std::vector<std::string>& arguments) {
  return !arguments.empty() && (arguments[0] == "-o" || arguments[0] == "-O");
}

// Glyph k has its top k rows blank and the rest filled, so a higher number is a shorter bar: glyph
// 0 is full, glyph 3 starts at row 3. 0xFE leaves the rightmost pixel column empty, which keeps
// neighbouring bars apart.
void LoadBarGlyphs(TextScreen& screen) {
  for (int k = 0; k < kUserGlyphCount; ++k) {
    auto& glyph = screen.user_glyphs[static_cast<std::size_t>(k)];
    for (int row = 0; row < kGlyphHeight; ++row) {
      glyph[static_cast<std::size_t>(row)] = row < k ? 0x00 : 0xFE;
    }
  }
  screen.user_glyphs_loaded = true;
  screen.dirty = true;
}

void SetTrackerScreenMode(Program& p) {
  TextScreen& s = p.screen();
  s.SetMode(kScreenColumns, kScreenRows);
  LoadBarGlyphs(s);
  // Colour 5 becomes the dark blue of muted channels.
  s.palette[5] = Rgb{0, 0, 25};
}

bool StartUp(Program& p, const std::vector<std::string>& arguments, std::ostream& terminal) {
  SetTextMode80x25(p);
  p.OverrideDetection = OverrideOptionGiven(arguments);

  // The probe stands first in the condition, so it runs even when the override is given; the
  // override only ignores its result.
  if (!DetectChip(p.opl) && !p.OverrideDetection) {
    for (std::string_view line : kNoChipLines) {
      WriteLine(p, line);
      terminal << line << '\n';
    }
    terminal.flush();
    return false;
  }

  p.StartDirectory = p.files.CurrentDirectory();
  ReadConfig(p);
  ShowCredits(p);

  p.editor.SelectedMenuItem = 0;
  p.platform.Keyboard().SwallowNextKey = 1;
  p.console.TextAttr = 0x07;
  ClearScreen(p);

  p.opl.MasterVolume = 64;
  p.editor.OctaveBase = 24;
  p.editor.MarkEvery4thLine = 0;
  p.player_state.BackgroundPlayback = 0;
  p.editor.AutoLineFeed = 1;

  Player player = p.player();
  ResetChip(p.opl);
  ResetChannels(player);
  for (ChannelState& channel : p.player_state.Channels) channel.VoiceOn = 1;
  p.song.CurrentInstrument = 1;
  p.song.CurrentChannel = 0;
  p.song.Speed = 6;

  ResetInstruments(p.song);
  NewSong(p.song, p.memory);
  // Having no pattern is reported, but start-up goes on.
  if (p.song.PatternCount == 0) ShowOutOfMemory(p);

  p.song.Bpm = 125;
  SetTickRate(player, p.song.Bpm);
  // Multiplied before dividing to keep the integer result exact: 125 * 2 / 5 = 50 calls per
  // second.
  p.song.CallsPerSecond = static_cast<uint16_t>(p.song.Bpm * 2 / 5);
  p.player_state.PlayTimeTicks = static_cast<uint8_t>(p.song.CallsPerSecond);
  p.player_state.PlaySeconds = 255;
  p.player_state.PlayMinutes = 0;

  SetTrackerScreenMode(p);
  SetCursor(p, 1, 1);

  DrawMainScreen(p);
  DrawPatternView(p, 0);
  UpdatePlayTime(player);
  PlaceCursor(p);

  // The border colour shows the edit mode, so the two are set together.
  p.editor.EditMode = 1;
  p.screen().border = kBorderEditMode;
  return true;
}

void MainLoop(Program& p) {
  Player player = p.player();
  // A reference, so each pass of the loop sees the keys as they are now.
  const KeyboardState& keys = p.platform.Keyboard();
  for (;;) {
    for (;;) {
      // F11 and F12 are polled as held keys, so the tempo keeps stepping until they are released,
      // without a key having to be read.
      const bool slower = keys.KeyStateTable[scan::kF11] != 0;
      if (slower) {
        ChangeTempo(p, player, -1);
        TempoDelay(player);
      }
      const bool faster = keys.KeyStateTable[scan::kF12] != 0;
      if (faster) {
        ChangeTempo(p, player, +1);
        TempoDelay(player);
      }
      if (p.platform.KeyPressed()) break;
      if (!slower && !faster) p.platform.Idle();
    }

    // The key map has no case for Del, so deleting depends on the held state, looked at once for
    // each key that arrives. Right Shift picks DeleteField instead of DeleteCell.
    if (p.editor.EditMode && keys.KeyStateTable[scan::kDel]) {
      CarryOutHeldDelete(p, keys.KeyStateTable[scan::kRightShift] != 0);
    }

    MainKey key;
    key.code = p.platform.ReadKey();
    if (key.code == 0) {
      key.code = p.platform.ReadKey();
      key.extended = true;
    }
    CarryOutMainKey(p, key);

    // The key map does nothing for either quit key, so the question is asked here, after it
    // returns.
    if (key.code == kQuitKey && ConfirmQuit(p)) return;
  }
}

void ShutDown(Program& p, std::ostream& terminal) {
  Player player = p.player();
  SilenceAllChannels(p.opl);
  RestoreTickRate(player);
  p.screen().border = kBorderOff;
  std::string error;
  // A failed change is ignored, and the rest of the shutdown still runs.
  if (!p.StartDirectory.empty()) p.files.ChangeDirectory(p.StartDirectory, error);
  SetTextMode80x25(p);
  ClearScreen(p);
  const std::string line1 = BannerLine1(), line2 = BannerLine2();
  // The text screen takes CP437, while the terminal gets the unconverted lines.
  WriteLine(p, ToCp437(line1));
  WriteLine(p, ToCp437(line2));
  terminal << line1 << '\n' << line2 << '\n';
  terminal.flush();
}

int RunKlar(Program& p, const std::vector<std::string>& arguments, std::ostream& terminal) {
  // The exit code is 0 here too. ShutDown can be skipped because StartUp refuses before it touches
  // the tick rate or the border.
  if (!StartUp(p, arguments, terminal)) return 0;
  MainLoop(p);
  ShutDown(p, terminal);
  return 0;
}

}  // namespace klar
