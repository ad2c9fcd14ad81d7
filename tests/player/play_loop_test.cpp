/*
 * Runs the player's blocking loops (pattern, song, repeated pattern and background play) from
 * start to stop. Keys are queued on the scripted platform with the tick at which they arrive, and
 * this has to happen before the loop is entered, because the key is what ends it. Afterwards the
 * tests compare elapsed ticks, player state, display counters and recorded register writes. A stop
 * key lets the current row finish, so tick totals land on row boundaries.
 */
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace klar {
namespace {

using testing_support::PlayerFixture;
using testing_support::Word;

// Adding a channel's zero-based number gives the key that toggles it: kAltOne + 2 acts on
// Channels[2].
constexpr uint8_t kAltOne = 0x78;

TEST_F(PlayerFixture, TickRateIsTheTimerDivisorOfTheTempo) {
  // The divisor is 2982950 / tempo rounded down, with the tempo first limited to 50..255: 126
  // gives 23674. The limit also keeps a tempo of 0 from becoming a division by zero.
  const std::pair<int, uint32_t> cases[] = {
      {125, 23863}, {50, 59659},   {255, 11697},
      {126, 23674}, {20, 59659},    // below 50 (a damaged file): plays at 50
      {0, 59659},   {1000, 11697},  // above 255 likewise at 255
  };
  for (const auto& [tempo, divisor] : cases) {
    SetTickRate(p, static_cast<uint16_t>(tempo));
    EXPECT_EQ(platform.TimerDivisor(), divisor) << tempo;
  }
  RestoreTickRate(p);
  // 65536 is the longest period of the PC's 16-bit timer and its usual setting.
  EXPECT_EQ(platform.TimerDivisor(), 65536u);
}

TEST_F(PlayerFixture, WaitTickCountsTicksUnlessCtrlAndAltAreHeld) {
  WaitTick(p);
  EXPECT_EQ(platform.Ticks(), 1u);
  EXPECT_EQ(state.PlayTimeTicks, 1);
  platform.KeyEvent(scan::kCtrl, true, 1);
  platform.KeyEvent(scan::kAlt, true, 1);
  WaitTick(p);  // the held keys arrive with this tick
  const uint64_t reads = platform.PortReads();
  WaitTick(p);
  WaitTick(p);
  EXPECT_EQ(platform.Ticks(), 2u);
  EXPECT_EQ(state.PlayTimeTicks, 2);
  // With both keys held, a wait makes 60 * 35 = 2100 port reads in place of a timer tick, so two
  // calls make 4200.
  EXPECT_EQ(platform.PortReads() - reads, 2u * 60u * 35u);
}

TEST_F(PlayerFixture, FastForwardRunsTheSongWithoutTicks) {
  // All events are set for tick 0, because the tick count stands still during fast forward and a
  // later one would not arrive.
  platform.KeyEvent(scan::kCtrl, true, 0);
  platform.KeyEvent(scan::kAlt, true, 0);
  platform.PressKey(0x01, 27, 0, 0);  // Esc stops at the end of the first row
  platform.KeyPressed();              // deliver the script
  EXPECT_TRUE(PlayPattern(p, 0));
  EXPECT_EQ(platform.Ticks(), 0u);
  EXPECT_EQ(state.PlayRow, 1);
}

TEST_F(PlayerFixture, TempoDelayWaitsBpmOverTwentyTicks) {
  // The division drops the remainder: 125 / 20 waits 6 ticks, and 19 / 20 does not wait at all.
  const std::pair<int, uint64_t> cases[] = {{125, 6}, {50, 2}, {255, 12}, {19, 0}};
  for (const auto& [bpm, ticks] : cases) {
    song.Bpm = static_cast<uint16_t>(bpm);
    const uint64_t before = platform.Ticks();
    TempoDelay(p);
    EXPECT_EQ(platform.Ticks() - before, ticks) << bpm;
  }
}

TEST_F(PlayerFixture, PlayTimeRollsOverFromTheStartValue) {
  song.CallsPerSecond = 50;
  // 255 is the start value; adding the first full second wraps it to 0.
  state.PlaySeconds = 255;
  state.PlayTimeTicks = 50;
  UpdatePlayTime(p);
  EXPECT_EQ(state.PlaySeconds, 0);
  EXPECT_EQ(state.PlayTimeTicks, 0);
  EXPECT_EQ(display.play_time_shown, 1);
  UpdatePlayTime(p);  // not yet a second
  EXPECT_EQ(display.play_time_shown, 1);
  state.PlaySeconds = 59;
  // 53 ticks are one second of 50 plus 3, and these 3 must be carried over or the clock would lose
  // time.
  state.PlayTimeTicks = 53;
  UpdatePlayTime(p);
  EXPECT_EQ(state.PlaySeconds, 0);
  EXPECT_EQ(state.PlayMinutes, 1);
  EXPECT_EQ(state.PlayTimeTicks, 3);
}

TEST_F(PlayerFixture, ToggleVoiceSilencesOrForgetsTheInstrument) {
  opl.Voices[3].LoadedInstrument = 4;
  StartNote(opl, 3, 50);
  ToggleVoice(p, 3);
  EXPECT_EQ(state.Channels[3].VoiceOn, 0);
  EXPECT_EQ(KeyOn(3), 0);
  EXPECT_EQ(opl.ShadowRegisters[0x63 + 8], 0xFF);  // channel 3's carrier: slot 0x0B
  // Set again so that the 0 expected below can only come from switching the voice back on.
  opl.Voices[3].LoadedInstrument = 4;
  ToggleVoice(p, 3);
  EXPECT_EQ(state.Channels[3].VoiceOn, 1);
  EXPECT_EQ(opl.Voices[3].LoadedInstrument, 0);
  EXPECT_EQ(display.voice_shown, 2);
  EXPECT_EQ(display.views_drawn, 2);
}

TEST_F(PlayerFixture, AKeyStopsPatternPlayAtTheEndOfItsRow) {
  // The cell goes into the stored pattern, not through Cell(), because PlayPattern loads the
  // pattern it is asked for into the EditBuffer.
  Slot(0).At(10, 0) = {58, 1, 0, 0, 0};
  // At six ticks per row, tick 62 is in row 10 (60 to 65). The row is finished, which gives 66
  // ticks and leaves the note sounding.
  platform.PressKey(0x1E, 'a', 0, 62);  // row 10, tick 2
  EXPECT_TRUE(PlayPattern(p, 0));
  EXPECT_EQ(platform.Ticks(), 66u);
  EXPECT_EQ(state.PlayRow, 11);
  EXPECT_EQ(display.rows_down, 11);
  EXPECT_EQ(KeyOn(), 1);
}

TEST_F(PlayerFixture, PlayKeysToggleVoicesAndStepTheInstrumentWithoutStopping) {
  // The instrument goes 1, 2, 3, 2, 1, which is four displays; the last minus changes nothing and
  // shows nothing. The stop key at tick 20 falls in row 3, so play ends after 24 ticks.
  platform.PressExtended(kAltOne + 2, 1);
  platform.Type("+", 2);
  platform.Type("+", 3);
  platform.Type("-", 4);
  platform.Type("-", 5);
  platform.Type("-", 6);             // already at 1: nothing
  platform.PressExtended(0x48, 20);  // any other extended key stops
  song.CurrentInstrument = 1;
  EXPECT_TRUE(PlayPattern(p, 0));
  EXPECT_EQ(state.Channels[2].VoiceOn, 0);
  EXPECT_EQ(song.CurrentInstrument, 1);
  EXPECT_EQ(display.instrument_shown, 4);
  EXPECT_EQ(platform.Ticks(), 24u);
}

TEST_F(PlayerFixture, PatternPlayHandsOverAtTheEndOfThePattern) {
  AddPatterns(2);
  song.OrderList[1] = 1;
  song.SongLength = 2;
  Slot(1).At(0, 0).note = 1;
  song.Speed = 1;
  // False means the pattern ran out without a stop key, here after 64 rows of one tick each.
  EXPECT_FALSE(PlayPattern(p, 0));
  EXPECT_EQ(platform.Ticks(), 64u);
  EXPECT_EQ(state.BreakRow, 0);
}

TEST_F(PlayerFixture, PatternPlayStoppedAfterLeavingThePatternPutsItBack) {
  AddPatterns(2);
  song.OrderList[1] = 1;
  song.SongLength = 2;
  Slot(1).At(0, 0).note = 1;
  Slot(0).At(5, 0) = {0, 0, 0xD, 0, 0};
  // Tick 31 lies in row 5, the row with the break. The player has therefore moved on to the next
  // pattern when the stop takes effect, and pattern 0 must be loaded again.
  platform.PressKey(0x1E, 'a', 0, 5 * 6 + 1);
  EXPECT_TRUE(PlayPattern(p, 0));
  EXPECT_EQ(song.EditBuffer, Slot(0));
}

// A song of three patterns whose first notes (one octave each) tell them apart.
struct SongFixture : PlayerFixture {
  static uint8_t Mark(int n) { return static_cast<uint8_t>(1 + 12 * (n - 1)); }

  SongFixture() {
    AddPatterns(3);
    for (int n = 0; n < 3; ++n) Slot(n).At(0, 8) = {Mark(n + 1), 1, 0, 0, 0};
    // The order 2, 0, 1 differs from the pattern numbers, so marks 3, 1, 2 show that the list is
    // followed.
    song.OrderList[0] = 2;
    song.OrderList[1] = 0;
    song.OrderList[2] = 1;
    song.SongLength = 3;
    song.RestartPosition = 1;
    song.Speed = 1;
    song.EditBuffer = Slot(0);
  }
  // The marks struck on channel 8, in order.
  std::vector<int> NotesStruck() const {
    std::vector<int> notes;
    for (const RecordedWrite& w : platform.Writes()) {
      // 0xB8 holds channel 8's key-on bit, block and upper frequency bits. The marks are an octave
      // apart, so this byte is enough to tell them from each other.
      if (w.reg != 0xB8) continue;
      for (int n = 1; n <= 4; ++n) {
        if ((kNoteTable[Mark(n)] >> 8) == w.value) notes.push_back(n);
      }
    }
    return notes;
  }
};

TEST_F(SongFixture, SongPlayGoesThroughTheOrderListAndRestarts) {
  // A pass takes 64 ticks at speed 1, so tick 259 is in the fifth pass. The positions played are
  // 0, 1, 2, 1, 2, hence five order displays.
  platform.PressKey(0x1E, 'a', 0, 64 * 4 + 3);
  PlaySong(p);
  // Positions 0, 1, 2, then the restart at 1, stopped in its second row... of 4 passes.
  EXPECT_EQ(NotesStruck(), (std::vector<int>{3, 1, 2, 1, 2}));
  EXPECT_EQ(song.OrderPosition, 2);
  EXPECT_EQ(song.CurrentPattern, 1);
  EXPECT_EQ(song.EditBuffer, Slot(1));
  EXPECT_EQ(display.order_shown, 5);
  EXPECT_EQ(KeyOn(8), 0);  // silenced at the end
}

TEST_F(SongFixture, SongPlayFollowsABreakIntoTheNextPatternsRow) {
  Slot(2).At(0, 0) = {0, 0, 0xD, 1, 0};  // position 0: break to row 16 of position 1
  Slot(0).At(16, 8) = {Mark(4), 1, 0, 0, 0};
  Slot(0).At(17, 0) = {0, 0, 0xB, 0, 0};  // then back to position 0
  song.EditBuffer = Slot(0);              // song play writes it back first
  // Ticks 0 to 4 play position 0 row 0, position 1 rows 16 and 17, position 0 row 0, and position
  // 1 row 16. The key arrives in the last of these, giving five ticks; the extra 16 in view_rows
  // is the redraw after stopping.
  platform.PressKey(0x1E, 'a', 0, 4);
  PlaySong(p);
  EXPECT_EQ(NotesStruck(), (std::vector<int>{3, 4, 3, 4}));
  EXPECT_EQ(display.order_shown, 4);  // 0, 1 from row 16, 0, 1
  EXPECT_EQ(display.view_rows, (std::vector<int>{0, 16, 0, 16, 16}));
  EXPECT_EQ(song.OrderPosition, 1);
  EXPECT_EQ(song.CurrentPattern, 0);
  EXPECT_EQ(platform.Ticks(), 5u);
}

TEST_F(SongFixture, SongPlayOnAnEmptyOrderEntryKeepsAValidPattern) {
  // Only patterns 0 to 2 exist, so this entry names none and the current pattern has to stay.
  song.OrderList[0] = 50;
  song.CurrentPattern = 1;
  song.EditBuffer = Slot(1);
  platform.PressKey(0x1E, 'a', 0, 2);
  PlaySong(p);
  EXPECT_EQ(song.OrderPosition, 0);
  EXPECT_EQ(song.CurrentPattern, 1);
  EXPECT_EQ(song.EditBuffer, Slot(1));
}

TEST_F(SongFixture, SongLengthOneLoopsThePattern) {
  song.SongLength = 1;
  // The fixture's restart position 1 would lie outside a song of one entry.
  song.RestartPosition = 0;
  platform.PressKey(0x1E, 'a', 0, 64 * 2 + 1);
  PlaySong(p);
  EXPECT_EQ(NotesStruck(), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(display.pattern_shown, 3);
}

TEST_F(SongFixture, RepeatedPatternPlayRestartsOnBreaksAndJumps) {
  song.CurrentPattern = 0;
  song.EditBuffer = Slot(0);
  // The break ends each pass after rows 0 to 2, three ticks. Its target row is ignored: play
  // returns to row 0, where the mark is struck again. Tick 7 falls in the third pass, which stops
  // after tick 8.
  song.EditBuffer.At(2, 0) = {0, 0, 0xD, 2, 0};
  platform.PressKey(0x1E, 'a', 0, 7);
  PlayPatternRepeatedly(p);
  EXPECT_EQ(NotesStruck(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(platform.Ticks(), 8u);
  EXPECT_EQ(Slot(0).At(2, 0).command, 0xD);  // written back before playing
  EXPECT_EQ(state.PlaySeconds, 0);
}

TEST_F(SongFixture, BackgroundPlaybackStartsAtTheTopAndForgetsTakenJumps) {
  // Background play begins at position 0 regardless and leaves this value alone. It matters on
  // switching off, when order entry 2 selects pattern 1 for the EditBuffer.
  song.OrderPosition = 2;
  Slot(2).At(1, 0) = {0, 0, 0xB, 0, 2};  // position 0 jumps to 2
  state.PlayRow = 30;
  ToggleBackgroundPlayback(p);
  EXPECT_EQ(song.EditBuffer, Slot(2));
  EXPECT_EQ(state.PlayRow, 0);
  // Two ticks reach the jump, 64 play position 2 in full, and two more go into the restart at
  // position 1.
  platform.Type("x", 2 + 64 + 2);
  EXPECT_EQ(ReadKeyTicking(p), 'x');
  EXPECT_EQ(NotesStruck(), (std::vector<int>{3, 2, 1}));  // 0, jump to 2, restart at 1
  EXPECT_EQ(state.JumpPending, 0);
  ToggleBackgroundPlayback(p);
  EXPECT_EQ(song.EditBuffer, Slot(1));  // the pattern at OrderPosition
  for (const VoiceState& v : opl.Voices) EXPECT_EQ(v.LoadedInstrument, 1);
}

TEST_F(PlayerFixture, KeyWaitWithoutBackgroundPlaybackRunsNoTicks) {
  Cell(0, 0, 58, 1);
  platform.Type("q", 5);
  EXPECT_EQ(ReadKeyTicking(p), 'q');
  EXPECT_TRUE(platform.Writes().empty());
}

}  // namespace
}  // namespace klar
