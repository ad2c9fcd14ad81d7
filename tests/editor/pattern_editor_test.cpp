#include "editor/pattern_editor.h"

#include <gtest/gtest.h>

#include <array>

#include "core/key_map.h"
#include "keys_fixture.h"

namespace klar {
namespace {

// Column of each cursor field inside a channel. The note takes three characters, and the two
// instrument digits, the command, x and y take one each, so the command (field 3) starts at 5.
constexpr std::array<int, 6> kFieldOffsets = {0, 3, 4, 5, 6, 7};

class PatternEditor : public KeysTest {
 protected:
  // Checks the song's cursor and the screen cursor together. A channel is 9 columns wide including
  // its separator, and the first begins at screen column 8: channel 2, field 3 gives 9 * 2 + 5 =
  // 23 and screen column 31.
  void ExpectCursor(int channel, int field) {
    EXPECT_EQ(p.song.CurrentChannel, channel);
    EXPECT_EQ(p.song.CursorField, field);
    EXPECT_EQ(p.song.CursorColumn, 9 * channel + kFieldOffsets[static_cast<std::size_t>(field)]);
    EXPECT_EQ(p.screen().cursor_column, p.song.CursorColumn + 8);
    EXPECT_EQ(p.screen().cursor_row, 19);
  }
  // Only steps to the right, so the channel stays the same if the field lies at or after the
  // current one; otherwise the cursor ends up in the next channel. A field outside 0 to 5 would
  // keep the loop running forever.
  void GoToField(int field) {
    while (p.song.CursorField != field) MoveCursorRight(p);
  }
};

TEST_F(PatternEditor, CursorRightVisitsEveryFieldAndWrapsFromChannelNineToOne) {
  for (int step = 0; step < 54; ++step) {
    SCOPED_TRACE(step);
    ExpectCursor(step / 6, step % 6);
    MoveCursorRight(p);
  }
  ExpectCursor(0, 0);
}

TEST_F(PatternEditor, CursorLeftFromChannelOneGoesToParameterYOfChannelNine) {
  // Here the move comes before the check, so step 53 is the wrap from channel 0, field 0 to
  // channel 8, field 5, and step 0 is back at the start.
  for (int step = 53; step >= 0; --step) {
    MoveCursorLeft(p);
    SCOPED_TRACE(step);
    ExpectCursor(step / 6, step % 6);
  }
}

TEST_F(PatternEditor, TabAndShiftTabKeepTheFieldAndWrapBetweenChannelsNineAndOne) {
  GoToField(3);
  for (int ch = 1; ch <= 8; ++ch) {
    NextChannel(p);
    ExpectCursor(ch, 3);
  }
  NextChannel(p);
  ExpectCursor(0, 3);
  PreviousChannel(p);
  ExpectCursor(8, 3);
  PreviousChannel(p);
  ExpectCursor(7, 3);
}

TEST_F(PatternEditor, CursorKeysThroughTheKeyMap) {
  // As (channel, field) the keys lead to (8,5), (0,0), (0,1), (1,1), (0,1) and (8,1); down, down,
  // up then leaves row 1.
  Press(keycode::kLeft);   // note of channel 1 -> y of channel 9
  Press(keycode::kRight);  // and back
  Press(keycode::kRight);
  Type("\t");
  Press(keycode::kShiftTab);
  Press(keycode::kShiftTab);
  Press(keycode::kDown);
  Press(keycode::kDown);
  Press(keycode::kUp);
  Run();
  ExpectCursor(8, 1);
  EXPECT_EQ(p.song.CurrentRow, 1);
  EXPECT_EQ(Text(3, 19, 3), "  1");
}

TEST_F(PatternEditor, CursorUpFromRowZeroWrapsToRow63) {
  Press(keycode::kUp);
  Run();
  EXPECT_EQ(p.song.CurrentRow, 63);
  EXPECT_EQ(Text(3, 19, 3), " 63");
  EXPECT_EQ(Text(4, 18, 2), "62");
}

TEST_F(PatternEditor, FunctionKeysJumpToTheirRows) {
  // F5 comes last because the cursor starts on row 0, where a jump to row 0 would change nothing.
  const std::array<std::pair<uint8_t, int>, 5> cases = {{{keycode::kF9, 63},
                                                         {keycode::kF6, 16},
                                                         {keycode::kF7, 32},
                                                         {keycode::kF8, 48},
                                                         {keycode::kF5, 0}}};
  for (const auto& [code, row] : cases) {
    CarryOutExtendedKey(p, code);
    EXPECT_EQ(p.song.CurrentRow, row);
    EXPECT_EQ(Text(3, 19, 3), (row < 10 ? "  " : " ") + std::to_string(row));
  }
}

// --- notes -------------------------------------------------------------------------

TEST_F(PatternEditor, NoteKeysGoByThePhysicalKeyInTheCurrentOctave) {
  p.song.CurrentInstrument = 3;
  // Notes count semitones from 1, twelve to an octave, and 0 is no note. Z gives 24 + 1 = 25 and
  // the bracket 24 + 32 = 56; 55 / 12 is 4 remainder 7, which is G in octave 4.
  Type("zq,]");
  Run();
  EXPECT_EQ(Cell(0, 0), (PatternCell{25, 3, 0, 0, 0}));  // Z: C-2
  EXPECT_EQ(Cell(1, 0), (PatternCell{37, 3, 0, 0, 0}));  // Q: C-3
  EXPECT_EQ(Cell(2, 0).note, 37);                        // ",": C-3 as well
  EXPECT_EQ(Cell(3, 0).note, 24 + 32);                   // "]"
  EXPECT_EQ(p.song.CurrentRow, 4);
  EXPECT_EQ(Text(8, 18, 5), "G-403");  // row 3, drawn above the cursor row
  // Each note was played on the channel, the instrument programmed for it once.
  EXPECT_EQ(KeyOns(0).size(), 4u);
  EXPECT_EQ(p.opl.Voices[0].LoadedInstrument, 3);
}

TEST_F(PatternEditor, ANoteKeepsTheCommandOfItsCell) {
  Cell(0, 0) = {0, 7, 0xA, 0, 4};
  Type("m");
  Run();
  // The m key is 24 + 12 = 36. The old instrument 7 gives way to the current one, 1.
  EXPECT_EQ(Cell(0, 0), (PatternCell{36, 1, 0xA, 0, 4}));
}

TEST_F(PatternEditor, CapitalsAndTheBackslashEnterNothing) {
  // The character decides whether a key may be a note; its scan code which one.
  struct Case {
    uint8_t scan;
    uint8_t ch;
    int note;
  };
  for (const Case& c :
       {Case{0x2C, 'Z', 0}, Case{0x2B, '\\', 0}, Case{0x2C, 'z', 25}, Case{0x35, '/', 24 + 17},
        Case{0x0D, '=', 24 + 31}, Case{0x02, '1', 0}, Case{0x1E, 'a', 0}}) {
    SCOPED_TRACE(c.ch);
    p.song.CurrentRow = 5;
    Cell(5, 0) = {};
    platform.ClearWrites();
    // EnterNote is called without a key having been read, so the scan code that selects the note
    // has to be set by hand.
    platform.Keyboard().LastScanCode = c.scan;
    EnterNote(p, c.ch);
    EXPECT_EQ(Cell(5, 0).note, c.note);
    EXPECT_EQ(p.song.CurrentRow, c.note ? 6 : 5);
    EXPECT_EQ(KeyOns(0).size(), c.note ? 1u : 0u);
  }
}

TEST_F(PatternEditor, TheBackslashKeyTypedEntersNothing) {
  Type("\\");
  Run();
  EXPECT_EQ(Cell(0, 0), PatternCell{});
  EXPECT_TRUE(KeyOns(0).empty());
}

TEST_F(PatternEditor, OctaveKeysStopAtTheirLimitsAndNotesAboveB7AreDropped) {
  // The base starts at 24 and rises by 12, so five presses reach 84 and the sixth changes nothing.
  // Q is 84 + 13 = 97, past the highest note 96; dropping it also leaves the row alone, which is
  // why Z lands in row 0.
  for (int i = 0; i < 6; ++i) Press(keycode::kShiftF1);
  Type("qz");  // Q would be note 97
  Run();
  EXPECT_EQ(p.editor.OctaveBase, 84);
  EXPECT_EQ(Text(60, 6, 10), "Oktave:  7");
  EXPECT_EQ(Cell(0, 0).note, 85);  // only Z (C-7) was entered
  EXPECT_EQ(Cell(1, 0).note, 0);
  EXPECT_EQ(p.song.CurrentRow, 1);
  EXPECT_EQ(KeyOns(0).size(), 1u);
}

TEST_F(PatternEditor, OctaveDownStopsAtZero) {
  for (int i = 0; i < 3; ++i) Press(keycode::kAltF1);
  Type("z");
  Run();
  EXPECT_EQ(p.editor.OctaveBase, 0);
  EXPECT_EQ(Text(60, 6, 10), "Oktave:  0");
  EXPECT_EQ(Cell(0, 0).note, 1);
}

TEST_F(PatternEditor, WithEditModeOffANoteKeyOnlyPlaysItsNote) {
  // The space switches edit mode off before z arrives, so the note sounds but the row does not
  // advance.
  Type(" z");
  Run();
  EXPECT_EQ(p.editor.EditMode, 0);
  EXPECT_EQ(p.screen().border, 0);
  EXPECT_EQ(Cell(0, 0), PatternCell{});
  EXPECT_EQ(p.song.CurrentRow, 0);
  ASSERT_EQ(KeyOns(0).size(), 1u);
  EXPECT_EQ(p.opl.Voices[0].LoadedInstrument, 1);
}

TEST_F(PatternEditor, AMutedChannelStillTakesNotes) {
  CarryOutExtendedKey(p, keycode::kAlt1);
  Type("z");
  Run();
  EXPECT_EQ(Cell(0, 0).note, 25);
  EXPECT_EQ(KeyOns(0).size(), 1u);
}

// --- digits ------------------------------------------------------------------------

TEST_F(PatternEditor, InstrumentDigitsKeepTheOtherDigitAndAlwaysMoveDown) {
  GoToField(1);
  Cell(0, 0).instrument = 0x05;
  Cell(1, 0).instrument = 0x05;
  Cell(2, 0).instrument = 0x13;
  p.editor.AutoLineFeed = 0;  // the instrument fields move on regardless
  // The 1 replaces only the high digit of 0x05, giving 0x15, and moves to row 1. There a makes
  // 0x0A, and in row 2 the 0 turns 0x13 into 0x10. Rejected keys do not move the cursor, so three
  // accepted digits end on row 3.
  Type("21");                 // 2 is no instrument high digit
  Press(keycode::kRight);
  Type("ag0");  // low digit: lower case accepted, g is no digit
  Run();
  EXPECT_EQ(Cell(0, 0).instrument, 0x15);
  EXPECT_EQ(Cell(1, 0).instrument, 0x0A);
  EXPECT_EQ(Cell(2, 0).instrument, 0x10);
  EXPECT_EQ(p.song.CurrentRow, 3);
  EXPECT_EQ(p.song.CursorField, 2);
}

class DigitFields : public PatternEditor, public ::testing::WithParamInterface<int> {
 protected:
  // Maps the cursor field to the cell member it edits: 3 is the command, 4 is x, 5 is y.
  uint8_t Field(int row) {
    const PatternCell& c = Cell(row, 0);
    return GetParam() == 3 ? c.command : GetParam() == 4 ? c.x : c.y;
  }
};

TEST_P(DigitFields, WithAutoLineFeedDigitsLandOnConsecutiveRows) {
  GoToField(GetParam());
  Type("1fB");
  Run();
  EXPECT_EQ(Field(0), 1);
  EXPECT_EQ(Field(1), 15);
  EXPECT_EQ(Field(2), 11);
  EXPECT_EQ(p.song.CurrentRow, 3);
  EXPECT_EQ(p.song.CursorField, GetParam());
  EXPECT_EQ(Attr(8, 18), 0x01);  // no note in row 2
  EXPECT_EQ(Text(13, 18, 3), GetParam() == 3 ? "B00" : GetParam() == 4 ? "0B0" : "00B");
}

TEST_P(DigitFields, WithoutAutoLineFeedDigitsReplaceEachOtherOnTheSameRow) {
  GoToField(GetParam());
  Press(keycode::kShiftF2);
  Type("1fzB");
  Run();
  EXPECT_EQ(p.editor.AutoLineFeed, 0);
  EXPECT_EQ(Field(0), 11);
  EXPECT_EQ(Cell(0, 0).note, 0);  // z is no digit here
  EXPECT_EQ(p.song.CurrentRow, 0);
  EXPECT_EQ(p.song.CursorField, GetParam());
  EXPECT_EQ(Text(13, 19, 3), GetParam() == 3 ? "B00" : GetParam() == 4 ? "0B0" : "00B");
}

INSTANTIATE_TEST_SUITE_P(CommandAndParameter, DigitFields, ::testing::Values(3, 4, 5));

TEST_F(PatternEditor, EditModeOffGatesEveryEditingKey) {
  Cell(0, 0) = {25, 1, 1, 2, 3};
  Cell(1, 0) = {26, 1, 1, 2, 3};
  // The space waits for Run, while GoToField moves the cursor at once. The digits are queued after
  // the space and so meet edit mode off.
  Type(" ");
  GoToField(3);
  Type("12");
  platform.HoldKey(scan::kDel, 3, NextTick(), 0, 0x53);
  Pause(4);
  Press(keycode::kF2);  // block keys are edit-mode keys as well
  // Moving around still works.
  Press(keycode::kDown);
  Press(keycode::kShiftF2);
  Run();
  EXPECT_EQ(Cell(0, 0), (PatternCell{25, 1, 1, 2, 3}));
  EXPECT_EQ(Cell(1, 0), (PatternCell{26, 1, 1, 2, 3}));
  EXPECT_EQ(p.song.CurrentRow, 1);
  EXPECT_EQ(p.editor.AutoLineFeed, 0);
}

// --- deleting ----------------------------------------------------------------------

// Del held down with the keyboard repeating it every tick.
void HoldDel(ScriptedPlatform& platform, uint64_t from, int repeats) {
  // Each press starts one tick later and lasts one tick less, so all end together at from +
  // repeats: three of them last 3, 2 and 1 ticks.
  for (int i = 0; i < repeats; ++i) {
    platform.HoldKey(scan::kDel, static_cast<uint64_t>(repeats - i), from + i, 0, 0x53);
  }
}

TEST_F(PatternEditor, HoldingDelClearsCellsDownwards) {
  for (int row = 0; row < 5; ++row) Cell(row, 0) = {30, 2, 1, 2, 3};
  Cell(0, 1) = {30, 2, 1, 2, 3};
  // Each repeat clears a whole cell and steps down, so three clear rows 0 to 2. Row 3 and channel
  // 1 show that nothing beyond them is touched.
  HoldDel(platform, NextTick(), 3);
  Run();
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, 0), PatternCell{}) << row;
  EXPECT_EQ(Cell(3, 0), (PatternCell{30, 2, 1, 2, 3}));
  EXPECT_EQ(Cell(0, 1), (PatternCell{30, 2, 1, 2, 3}));
  EXPECT_EQ(p.song.CurrentRow, 3);
}

TEST_F(PatternEditor, RightShiftWithDelClearsOnlyTheFieldUnderTheCursor) {
  struct Case {
    int field;
    PatternCell left;
  };
  // Either instrument digit clears the whole instrument, and fields 3 and 5 clear command, x and y
  // together. The fields are in rising order so that GoToField stays in channel 0.
  for (const Case& c :
       {Case{0, {0, 2, 1, 2, 3}}, Case{1, {30, 0, 1, 2, 3}}, Case{2, {30, 0, 1, 2, 3}},
        Case{3, {30, 2, 0, 0, 0}}, Case{5, {30, 2, 0, 0, 0}}}) {
    SCOPED_TRACE(c.field);
    GoToField(c.field);
    p.song.CurrentRow = 10;
    Cell(10, 0) = {30, 2, 1, 2, 3};
    CarryOutHeldDelete(p, true);
    EXPECT_EQ(Cell(10, 0), c.left);
    EXPECT_EQ(p.song.CurrentRow, 11);
  }
}

TEST_F(PatternEditor, DelWithRightShiftHeldInTheMainLoop) {
  GoToField(4);
  Cell(0, 0) = {30, 2, 1, 2, 3};
  platform.KeyEvent(scan::kRightShift, true, NextTick());
  // Del comes a tick later so that Right Shift is already down when it is handled.
  HoldDel(platform, NextTick() + 1, 1);
  Run();
  EXPECT_EQ(Cell(0, 0), (PatternCell{30, 2, 0, 0, 0}));
}

// --- patterns ----------------------------------------------------------------------

TEST_F(PatternEditor, PgDnAllocatesAndPgUpFreesAnEmptyLastPattern) {
  const std::string memory_before = Text(18, 5, 7);
  Press(keycode::kPgDn);
  Run();
  EXPECT_EQ(p.song.PatternCount, 2);
  EXPECT_EQ(p.song.CurrentPattern, 1);
  EXPECT_EQ(Text(4, 7, 2), "01");
  // A pattern takes 64 rows * 9 channels * 5 bytes = 2880 bytes of the free memory shown.
  EXPECT_EQ(std::stol(Text(18, 5, 7)), std::stol(memory_before) - 2880);

  Press(keycode::kPgUp);
  Run();
  EXPECT_EQ(p.song.PatternCount, 1);
  EXPECT_EQ(p.song.CurrentPattern, 0);
  EXPECT_EQ(Text(4, 7, 2), "00");
  EXPECT_EQ(Text(18, 5, 7), memory_before);
}

TEST_F(PatternEditor, PgUpKeepsANonEmptyLastPatternAndEditsAreWrittenBack) {
  Type("z");  // pattern 0, row 0
  Press(keycode::kPgDn);
  Type("x");  // pattern 1, row 1 (the row stays across the switch)
  Press(keycode::kPgUp);
  Run();
  EXPECT_EQ(p.song.PatternCount, 2);
  EXPECT_EQ(p.song.CurrentPattern, 0);
  // EditBuffer is a copy of the current pattern, so a switch has to store it in PatternTable
  // before loading the next. Pattern 0 is loaded again here, so the x (note 27) is looked up in
  // the table.
  EXPECT_EQ(p.song.EditBuffer.At(0, 0).note, 25);
  EXPECT_EQ(p.song.PatternTable[1]->At(1, 0).note, 27);
  EXPECT_EQ(p.song.PatternTable[0]->At(0, 0).note, 25);
  EXPECT_EQ(p.song.CurrentRow, 2);
  EXPECT_EQ(Text(8, 18, 3), "---");  // row 1 of pattern 0 is empty: the view shows pattern 0
  EXPECT_EQ(Text(8, 17, 3), "C-2");
}

TEST_F(PatternEditor, PgDnWithoutRoomShowsTheMessageAndStays) {
  p.memory.limit_bytes = 2 * kPatternBytes;  // pattern 0 fits, a second one does not
  Type("z");
  Press(keycode::kPgDn);
  Type("\r");  // answers the message
  Run();
  EXPECT_EQ(platform.BellCount(), 1);
  EXPECT_EQ(p.song.PatternCount, 1);
  EXPECT_EQ(p.song.CurrentPattern, 0);
  EXPECT_EQ(p.song.EditBuffer.At(0, 0).note, 25);
  EXPECT_EQ(Text(1, 4, 43), std::string(43, ' '));
  EXPECT_EQ(Text(4, 7, 2), "00");
}

TEST_F(PatternEditor, OrderKeysSkipEntriesWithoutAPattern) {
  p.song.OrderList[1] = 1;  // not allocated yet
  Press(keycode::kCtrlPgDn);
  Press(keycode::kCtrlPgUp);
  Run();
  EXPECT_EQ(p.song.OrderPosition, 0);
  EXPECT_EQ(p.song.CurrentPattern, 0);
}

TEST_F(PatternEditor, OrderKeysFollowTheOrderListAndWriteBack) {
  ASSERT_TRUE(AllocatePattern(p.song, p.memory));
  ASSERT_TRUE(AllocatePattern(p.song, p.memory));
  p.song.PatternTable[2]->At(0, 4).note = 50;
  p.song.OrderList = {};
  p.song.OrderList[1] = 2;
  p.song.OrderList[2] = 0;
  Type("z");  // into pattern 0
  Press(keycode::kCtrlPgDn);
  Run();
  EXPECT_EQ(p.song.OrderPosition, 1);
  EXPECT_EQ(p.song.CurrentPattern, 2);
  EXPECT_EQ(p.song.EditBuffer.At(0, 4).note, 50);
  EXPECT_EQ(p.song.PatternTable[0]->At(0, 0).note, 25);
  EXPECT_EQ(Text(18, 1, 7), "  1:  2");
  EXPECT_EQ(Text(4, 7, 2), "02");

  // From position 1 the keys lead to 2, 1, 0 and 0 again. Pattern 0 is left and loaded again on
  // the way, so its note must survive the round trip through the table.
  Press(keycode::kCtrlPgDn);
  Press(keycode::kCtrlPgUp);
  Press(keycode::kCtrlPgUp);
  Press(keycode::kCtrlPgUp);  // at position 0 already
  Run();
  EXPECT_EQ(p.song.OrderPosition, 0);
  EXPECT_EQ(p.song.CurrentPattern, 0);
  EXPECT_EQ(p.song.EditBuffer.At(0, 0).note, 25);
}

TEST_F(PatternEditor, CtrlPgDnStopsAtTheLastOrderPosition) {
  p.song.OrderPosition = 127;
  NextOrderPosition(p);
  EXPECT_EQ(p.song.OrderPosition, 127);
}

// --- switches ----------------------------------------------------------------------

TEST_F(PatternEditor, MutedChannelsAreDrawnInDarkBlue) {
  p.song.EditBuffer.At(1, 1).note = 25;
  Press(keycode::kAlt1 + 1);
  Run();
  EXPECT_EQ(p.player_state.Channels[1].VoiceOn, 0);
  EXPECT_EQ(Attr(18, 7), 0x08);  // the voice number in dark grey
  EXPECT_EQ(Attr(17, 20), 0x05);
  EXPECT_EQ(Attr(20, 20), 0x05);
  EXPECT_EQ(Attr(8, 20), 0x01);  // channel 1 stays blue

  Press(keycode::kAlt1 + 1);
  Run();
  EXPECT_EQ(p.player_state.Channels[1].VoiceOn, 1);
  EXPECT_EQ(Attr(18, 7), 0x07);
  EXPECT_EQ(Attr(17, 20), 0x09);
}

TEST_F(PatternEditor, CtrlF1MarksEveryFourthRow) {
  Press(keycode::kCtrlF1);
  Run();
  EXPECT_EQ(Attr(2, 23), 0x87);  // row 4
  EXPECT_EQ(Attr(2, 22), 0x07);  // row 3
  Press(keycode::kCtrlF1);
  Run();
  EXPECT_EQ(Attr(2, 23), 0x07);
}

TEST_F(PatternEditor, F10ReleasesTheNoteOfTheCurrentChannel) {
  // Three tabs lead to channel index 3, whose key-on register is 0xB0 + 3 = 0xB3.
  Type("\t\t\t");
  Type(" z");  // played on channel 4 without entering it
  Press(keycode::kF10);
  Run();
  const auto writes = WritesTo(0xB3);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_NE(writes[0].value & 0x20, 0);
  // Bit 0x20 is key-on. The release clears that bit alone and keeps the pitch bits beside it, so
  // the note fades at its own pitch.
  EXPECT_EQ(writes[1].value, writes[0].value & ~0x20);
}

}  // namespace
}  // namespace klar
