#include "core/key_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys_fixture.h"

namespace klar {
namespace {

class KeyMap : public KeysTest {
 protected:
  KeyMap() { MakeLoud(1); }

  // Ticks of the key-ons of `channel` from `start` on, counted from `start`.
  std::vector<uint64_t> KeyOnTicks(int channel, uint64_t start) const {
    std::vector<uint64_t> ticks;
    for (const RecordedWrite& w : KeyOns(channel)) {
      if (w.tick >= start) ticks.push_back(w.tick - start);
    }
    return ticks;
  }
  // An extended play key now and a stop key `after` ticks later; returns the start tick.
  uint64_t PlayFor(uint8_t play_code, uint64_t after) {
    const uint64_t start = NextTick();
    Press(play_code);
    StopAt(start + after);
    return start;
  }
  void StopAt(uint64_t tick) {
    platform.Type("x", tick);
    Pause(tick + 1 - NextTick());
  }
  bool BarLitOnLine(int channel, int line) { return Attr(9 * channel + 11, line) >= 0xA0; }
};

TEST_F(KeyMap, AKeyStopsPatternPlayAtTheEndOfItsRow) {
  for (int row = 0; row < 4; ++row) Cell(row, 0) = {37, 1, 0, 0, 0};
  // Speed 6: the key arrives on tick 3 of row 1, so row 1 is played out and row 2 not.
  const uint64_t start = PlayFor(keycode::kAltT, 9);
  Run();
  EXPECT_EQ(KeyOnTicks(0, start), (std::vector<uint64_t>{0, 6}));
  EXPECT_EQ(platform.Ticks() - start, 12u);
  EXPECT_EQ(p.song.CurrentRow, 2);
  EXPECT_EQ(Text(3, 19, 3), "  2");
  // The stop key was eaten by the play loop: it entered no note.
  EXPECT_EQ(Cell(2, 0), (PatternCell{37, 1, 0, 0, 0}));
  // Silenced, the bars taken away, the head drawn again with the menu mark.
  EXPECT_EQ(WritesTo(0xB0).back().value, 0x00);
  for (int line = 10; line <= 18; ++line) EXPECT_FALSE(BarLitOnLine(0, line)) << line;
  EXPECT_EQ(Text(49, 1, 7), "[@L]oad");
  EXPECT_EQ(p.editor.SelectedMenuItem, menu::kPlayPattern);
  EXPECT_EQ(Attr(28, 2), 0x1F);
  EXPECT_EQ(Attr(28, 1), 0x07);
}

TEST_F(KeyMap, PatternPlayLoopsUntilAKey) {
  Cell(0, 0) = {37, 1, 0, 0, 0};
  const uint64_t start = PlayFor(keycode::kAltT, 800);
  Run();
  EXPECT_EQ(KeyOnTicks(0, start), (std::vector<uint64_t>{0, 384, 768}));
  // 804 ticks at 50 a second: the clock shows 16 seconds.
  EXPECT_EQ(Text(81, 6, 5), "00:16");
  EXPECT_EQ(p.song.CurrentRow, 6);
}

TEST_F(KeyMap, VoiceAndInstrumentKeysDuringPlayDoNotStopIt) {
  for (int row = 0; row < 8; ++row) {
    Cell(row, 0) = {37, 1, 0, 0, 0};
    Cell(row, 1) = {40, 1, 0, 0, 0};
  }
  const uint64_t start = NextTick();
  Press(keycode::kAltT);
  platform.PressExtended(keycode::kAlt1 + 1, start + 8);  // mutes channel 2 in row 1
  platform.Type("+", start + 20);
  platform.Type("x", start + 40);
  Pause(40);
  Run();
  EXPECT_EQ(KeyOnTicks(0, start), (std::vector<uint64_t>{0, 6, 12, 18, 24, 30, 36}));
  EXPECT_EQ(KeyOnTicks(1, start), (std::vector<uint64_t>{0, 6}));
  EXPECT_EQ(p.player_state.Channels[1].VoiceOn, 0);
  EXPECT_EQ(p.song.CurrentInstrument, 2);
  EXPECT_EQ(Text(13, 6, 2), "02");
  EXPECT_EQ(Attr(18, 7), 0x08);   // voice 2 shown off
  EXPECT_EQ(Attr(17, 20), 0x05);  // and its channel in dark blue
}

TEST_F(KeyMap, AltPPlaysTheOrderListFromTheOrderPosition) {
  ASSERT_TRUE(AllocatePattern(p.song, p.memory));
  Cell(0, 0) = {37, 1, 0, 0, 0};  // pattern 0 is the current one
  p.song.PatternTable[1]->At(0, 1) = {40, 1, 0, 0, 0};
  p.song.OrderList[0] = 0;
  p.song.OrderList[1] = 1;
  p.song.SongLength = 2;
  p.song.OrderPosition = 1;
  const uint64_t start = PlayFor(keycode::kAltP, 400);
  Run();
  EXPECT_EQ(KeyOnTicks(1, start), (std::vector<uint64_t>{0}));
  EXPECT_EQ(KeyOnTicks(0, start), (std::vector<uint64_t>{384}));
  // Stopped in row 2 of pattern 0 at position 0, which is now the current one.
  EXPECT_EQ(p.song.OrderPosition, 0);
  EXPECT_EQ(p.song.CurrentPattern, 0);
  EXPECT_EQ(p.song.CurrentRow, 3);
  EXPECT_EQ(p.song.EditBuffer.At(0, 0).note, 37);
  EXPECT_EQ(Text(4, 7, 2), "00");
  EXPECT_EQ(Text(18, 1, 7), "  0:  0");
  EXPECT_EQ(p.editor.SelectedMenuItem, menu::kPlaySong);
}

TEST_F(KeyMap, EditsAreWrittenBackBeforePlayingAndPlayedAtOnce) {
  Type("z");  // row 0 of pattern 0, typed just before playing
  Press(keycode::kF5);
  const uint64_t start = PlayFor(keycode::kAltP, 3);
  Run();
  EXPECT_EQ(KeyOnTicks(0, start), (std::vector<uint64_t>{0}));
  EXPECT_EQ(p.song.PatternTable[0]->At(0, 0).note, 25);
}

TEST_F(KeyMap, CtrlPPlaysFromTheStartAndLeavesNoBarsBehind) {
  ASSERT_TRUE(AllocatePattern(p.song, p.memory));
  for (int row = 0; row < 64; ++row) p.song.PatternTable[1]->At(row, 2) = {37, 1, 0, 0, 0};
  p.song.OrderList[0] = 1;
  p.song.OrderPosition = 5;
  const uint64_t start = NextTick();
  Type("\x10");  // Ctrl+P
  StopAt(start + 4);
  Run();
  EXPECT_EQ(KeyOnTicks(2, start), (std::vector<uint64_t>{0}));
  EXPECT_EQ(p.song.OrderPosition, 0);
  EXPECT_EQ(p.song.CurrentPattern, 1);
  for (int line = 10; line <= 18; ++line) EXPECT_FALSE(BarLitOnLine(2, line)) << line;
  EXPECT_EQ(Text(49, 1, 7), "[@L]oad");
}

TEST_F(KeyMap, TheViewAndTheMetersFollowTheMusic) {
  Cell(0, 3) = {37, 1, 0, 0, 0};  // C-3, loud
  const uint64_t start = NextTick();
  Press(keycode::kAltT);
  // Eight ticks in: row 1 on the cursor line, the bar of channel 4 fallen from 63 by 2 a
  // tick to 49 (lit from line 12 down), the peak of the note meter at 64 - 8.
  platform.SnapshotWhenWaitingAt(start + 8);
  StopAt(start + 10);
  Run();
  const TextScreen& during = platform.Snapshot();
  EXPECT_EQ(during.RowText(18).substr(2, 3), "  1");
  const int bar = 9 * 3 + 11 - 1;           // 0-based column of the bar
  EXPECT_LT(during.AttrAt(bar, 10), 0xA0);  // line 11
  EXPECT_EQ(during.AttrAt(bar, 11), 0xEE);  // line 12
  EXPECT_EQ(during.AttrAt(bar + 1, 11), 0xEE);
  EXPECT_EQ(during.AttrAt(bar, 17), 0xAA);         // line 18
  EXPECT_LT(during.AttrAt(9 * 2 + 10, 17), 0xA0);  // channel 3 has no bar
  const int meter = 37 + 21 - 1;                   // note C-3
  EXPECT_EQ(during.CharAt(meter, 3), 0xF0);
  EXPECT_EQ(during.CharAt(meter, 1), 0xF0);
  EXPECT_EQ(during.CharAt(meter, 0), 0xF8);
  EXPECT_EQ(during.CharAt(meter + 1, 3), 0xFF);  // a silent note: the base line only
  EXPECT_EQ(during.AttrAt(meter, 0), 0x0C);
  // Afterwards the bars are gone and the head is back.
  for (int line = 10; line <= 18; ++line) EXPECT_FALSE(BarLitOnLine(3, line)) << line;
  EXPECT_EQ(p.meters.ChannelMeter[3], 0);
  EXPECT_EQ(Text(49, 1, 7), "[@L]oad");
}

// --- number entries ----------------------------------------------------------------

TEST_F(KeyMap, SongLengthIsAtLeastOneAndAtMostTheOrderList) {
  struct Case {
    std::string typed;
    int length;
    const char* shown;
  };
  for (const Case& c : {Case{"0\r", 1, "  1"}, Case{"12\r", 12, " 12"}, Case{"200\r", 128, "128"},
                        Case{"999\r", 128, "128"}, Case{"\x1b", 128, "128"}}) {
    SCOPED_TRACE(c.typed);
    Press(keycode::kAltE);
    Type(c.typed);
    Run();
    EXPECT_EQ(p.song.SongLength, c.length);
    EXPECT_EQ(Text(18, 2, 3), c.shown);
    EXPECT_EQ(p.editor.SelectedMenuItem, menu::kLength);
    EXPECT_EQ(p.screen().cursor_row, 19);
  }
}

TEST_F(KeyMap, RestartPositionTakesZeroAndStaysInTheOrderList) {
  for (const auto& [typed, restart] :
       std::vector<std::pair<std::string, int>>{{"5\r", 5}, {"0\r", 0}, {"200\r", 127}}) {
    Press(keycode::kAltR);
    Type(typed);
    Run();
    EXPECT_EQ(p.song.RestartPosition, restart) << typed;
    EXPECT_EQ(std::stoi(Text(18, 3, 3)), restart);
    EXPECT_EQ(p.editor.SelectedMenuItem, menu::kRestart);
  }
}

TEST_F(KeyMap, BpmEntryKeepsTheTempoRangeAndSetsTheTickRate) {
  struct Case {
    std::string typed;
    int bpm;
    const char* calls;
  };
  for (const Case& c : {Case{"20\r", 50, " 20.00"}, Case{"255\r", 255, "102.00"},
                        Case{"126\r", 126, " 50.40"}, Case{"\x1b", 126, " 50.40"}}) {
    SCOPED_TRACE(c.typed);
    Press(keycode::kAltB);
    Type(c.typed);
    Run();
    EXPECT_EQ(p.song.Bpm, c.bpm);
    EXPECT_EQ(std::stoi(Text(35, 5, 3)), c.bpm);
    EXPECT_EQ(Text(47, 5, 6), c.calls);
    EXPECT_EQ(p.song.CallsPerSecond, c.bpm * 2 / 5);
    EXPECT_EQ(platform.TimerDivisor(), 2982950u / c.bpm);
    EXPECT_EQ(p.editor.SelectedMenuItem, menu::kBpm);
  }
}

TEST_F(KeyMap, InstrumentKeysStopAtOneAndThirtyOne) {
  Type("-");
  Run();
  EXPECT_EQ(p.song.CurrentInstrument, 1);
  Type("++");
  Run();
  EXPECT_EQ(p.song.CurrentInstrument, 3);
  EXPECT_EQ(Text(13, 6, 2), "03");
  p.song.CurrentInstrument = 31;
  Type("+");
  Run();
  EXPECT_EQ(p.song.CurrentInstrument, 31);
  EXPECT_EQ(Text(13, 6, 2), "1F");
}

TEST_F(KeyMap, KeysOfActionsNotBuiltYetChangeNothing) {
  Cell(5, 0) = {30, 2, 1, 2, 3};
  const Song& s = p.song;
  const std::string before = p.screen().RowText(18);
  for (uint8_t code :
       {keycode::kF1, keycode::kF2, keycode::kF3, keycode::kF4, keycode::kShiftF5, keycode::kCtrlF7,
        keycode::kAltF7, keycode::kAltO, keycode::kAltA, keycode::kAltC, keycode::kAltW}) {
    CarryOutExtendedKey(p, code);
  }
  for (uint8_t ch : {keycode::kCtrlL, keycode::kCtrlS, keycode::kCtrlQ})
    CarryOutCharacterKey(p, ch);
  EXPECT_EQ(s.CurrentRow, 0);
  EXPECT_EQ(s.EditBuffer.At(5, 0), (PatternCell{30, 2, 1, 2, 3}));
  EXPECT_EQ(p.editor.SelectedMenuItem, 0);
  EXPECT_EQ(p.screen().RowText(18), before);
  EXPECT_TRUE(platform.Writes().empty());
}

}  // namespace
}  // namespace klar
