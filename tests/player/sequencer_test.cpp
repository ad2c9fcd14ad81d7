/*
 * Plays rows tick by tick through PlayerFixture and checks what reaches the chip and how the play
 * position moves. Cell enters notes and commands, Run advances the player by a number of ticks,
 * and the results are read from the register shadow, the recorded writes and the player state. At
 * speed 6 a row is read on the first of its six ticks, so Run(6) followed by Run(1) stops just
 * after the second row was read. Clearing the recorded writes between two runs separates what each
 * of them caused.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "player_fixture.h"

namespace klar {
namespace {

using testing_support::kTestInstrument;
using testing_support::PlayerFixture;
using testing_support::Word;

// Counts exact register numbers, so 0xB0 covers the key-on register of channel 0 and no other
// channel. Repeated writes of the same value count as well.
int CountWrites(const ScriptedPlatform& platform, int reg) {
  int n = 0;
  for (const RecordedWrite& w : platform.Writes()) n += w.reg == reg;
  return n;
}

TEST_F(PlayerFixture, ANoteProgramsTheInstrumentAndStartsOnTheFirstTickOnly) {
  Cell(0, 2, 58, 1);
  Run(1);
  EXPECT_EQ(KeyOn(2), 1);
  EXPECT_EQ(Pitch(2), Word(4, 577));
  EXPECT_EQ(opl.ShadowRegisters[0x22], 0x21);  // channel 2's modulator characteristics
  EXPECT_EQ(opl.Voices[2].LoadedInstrument, 1);
  EXPECT_EQ(display.note_meters, (std::vector<std::pair<int, int>>{{58, 2}}));
  platform.ClearWrites();
  Run(5);
  EXPECT_TRUE(platform.Writes().empty());
  // The row number moves on at the end of the sixth tick, before row 1 is read.
  EXPECT_EQ(state.PlayRow, 1);
}

TEST_F(PlayerFixture, AnInstrumentWithoutANoteSetsLevelsAndTheNextNotesInstrument) {
  Instrument quiet = kTestInstrument;
  // The level is the low six bits of the byte, so 0x45 is expected below as level 5.
  quiet[instrument_byte::kModulatorLevel] = 0x45;
  quiet[instrument_byte::kCarrierLevel] = 0x30;
  quiet[instrument_byte::kModulatorAttackDecay] = 0x11;
  song.InstrumentAt(3) = quiet;
  Cell(0, 0, 58, 1);
  Cell(1, 0, 0, 3);
  Cell(2, 0, 58);
  Run(6);
  platform.ClearWrites();
  Run(1);
  EXPECT_EQ(ModulatorLevel(), 5);
  EXPECT_EQ(CarrierLevel(), 0x30);
  EXPECT_EQ(CountWrites(platform, 0xB0), 0);  // nothing restarts
  // Still the attack and decay of instrument 1. Instrument 3 is only remembered on this row, and
  // the note on row 2, which names no instrument, loads it and brings 0x11.
  EXPECT_EQ(opl.ShadowRegisters[0x60], 0xF0);
  Run(5);
  Run(1);
  EXPECT_EQ(opl.ShadowRegisters[0x60], 0x11);
}

TEST_F(PlayerFixture, PortamentoCellWithNoteAndInstrumentOnlyChangesLevels) {
  Instrument other = kTestInstrument;
  other[instrument_byte::kCarrierLevel] = 0x10;
  other[instrument_byte::kCarrierAttackDecay] = 0x22;
  song.InstrumentAt(2) = other;
  Cell(0, 0, 49, 1);
  // Command 3 makes note 60 the target of a slide instead of a new start, so the instrument may
  // change the levels but not the envelope of the sounding note.
  Cell(1, 0, 60, 2, 0x3, 0x01);
  Run(6);
  platform.ClearWrites();
  Run(1);
  EXPECT_EQ(state.Channels[0].RowNote, 60);
  EXPECT_EQ(state.Channels[0].CurrentNote, 60);
  EXPECT_EQ(CarrierLevel(), 0x10);
  EXPECT_EQ(opl.ShadowRegisters[0x63], 0xF0);  // not reprogrammed
  EXPECT_EQ(KeyOn(), 1);
  EXPECT_EQ(CountWrites(platform, 0xB0), 0);  // not restarted: key-on kept
  // The one entry comes from row 0; a slide does not count as a strike on the meters.
  EXPECT_EQ(display.note_meters.size(), 1u);
}

TEST_F(PlayerFixture, ANoteWithoutAKnownInstrumentStartsOnTheRegistersAsTheyAre) {
  // 0 and 32 both stand for no usable instrument, so the note may set the pitch and key-on but
  // must not load anything.
  for (uint8_t mark : {0, 32}) {
    opl.Voices[0].LoadedInstrument = mark;
    // Makes the next tick the first of a row, so the cell entered at the current row is read at
    // once.
    state.Tick = 0;
    Cell(state.PlayRow, 0, 58);
    platform.ClearWrites();
    PlayerTick(p);
    EXPECT_EQ(KeyOn(), 1);
    EXPECT_EQ(Pitch(), Word(4, 577));
    for (const RecordedWrite& w : platform.Writes()) {
      EXPECT_TRUE(w.reg == 0xA0 || w.reg == 0xB0) << "mark " << int(mark) << " reg " << w.reg;
    }
    EXPECT_TRUE(display.note_meters.empty());
    // Releases the key so that KeyOn in the second round can only come from that round's own note.
    KeyOff(opl, 0);
  }
}

TEST_F(PlayerFixture, ADamagedCellsInstrumentAndNoteAreIgnored) {
  opl.Voices[0].LoadedInstrument = 1;
  Cell(0, 0, 58, 40);
  Cell(1, 0, 120, 1, 0xC, 0x10);
  song.Speed = 1;
  Run(2);
  EXPECT_EQ(opl.Voices[0].LoadedInstrument, 1);
  EXPECT_EQ(Pitch(), Word(4, 577));
  EXPECT_EQ(state.Channels[0].RowNote, 58);  // note 120 is no note
  // Volume 0x10 is 16, and the level counts downward from 63: 63 - 16 = 47.
  EXPECT_EQ(CarrierLevel(), 47);             // the row's command still runs
}

TEST_F(PlayerFixture, AnEmptyCellEndsTheEffectButNotTheInstrumentArpeggio) {
  Instrument ins = kTestInstrument;
  ins[instrument_byte::kArpeggioStart] = 1;
  ins[instrument_byte::kArpeggioSpeed] = 6;
  song.InstrumentAt(1) = ins;
  song.Arpeggios.notes[1] = 0;
  song.Arpeggios.notes[2] = 12;
  Cell(0, 0, 49, 1, 0x1, 0x01);
  Run(6);
  // Note 49 starts at 343, and the slide by 1 has added 6 within the row.
  EXPECT_EQ(Pitch(), Word(4, 349));
  Run(1);
  EXPECT_EQ(state.Channels[0].Command, 0);
  // The arpeggio goes up 12 notes, which keeps 343 and raises the octave from 4 to 5; the 6 from
  // the slide is added again. Without the kept offset this would be 343.
  EXPECT_EQ(Pitch(), Word(5, 349));  // the arpeggio's step keeps the slide offset
}

TEST_F(PlayerFixture, SpeedOneReadsARowOnEveryTick) {
  song.Speed = 1;
  for (int row = 0; row < 3; ++row) Cell(row, 0, 49 + row, 1);
  EXPECT_EQ(Run(3, [this] { return Pitch(); }),
            (std::vector<int>{Word(4, 343), Word(4, 363), Word(4, 385)}));
  // The first start writes once, the other two write a key-off and a key-on each: 1 + 2 + 2.
  EXPECT_EQ(CountWrites(platform, 0xB0), 5);  // three starts, two of them with a key-off
  EXPECT_EQ(state.PlayRow, 3);
  EXPECT_EQ(state.Tick, 0);
}

TEST_F(PlayerFixture, AMutedChannelIgnoresNotesBreaksJumpsAndSpeed) {
  ToggleVoice(p, 1);
  // Drops the writes made by muting itself, so that the list must stay empty from here on.
  platform.ClearWrites();
  Cell(0, 1, 58, 1, 0xD, 0x10);
  Cell(1, 1, 0, 0, 0xB, 0x02);
  Cell(2, 1, 0, 0, 0xF, 0x02);
  // 18 ticks are three rows at speed 6. Had the break, the jump or the speed been obeyed, the row,
  // the position or the speed below would differ.
  Run(18);
  EXPECT_TRUE(platform.Writes().empty());
  EXPECT_EQ(state.PlayRow, 3);
  EXPECT_EQ(state.PlayPosition, 0);
  EXPECT_EQ(song.Speed, 6);
  EXPECT_EQ(state.JumpPending, 0);
}

struct FlowCase {
  const char* name;
  std::vector<std::tuple<int, int, int>> cells;  // channel, command, parameter on row 3
  int position, row;                             // where the song goes after row 3
};

class Flow : public PlayerFixture, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(Flow, NextPatternStartsWhereTheRowSays) {
  AddPatterns(5);
  song.SongLength = 4;
  song.RestartPosition = 1;
  // Position i plays pattern i + 1, so code that mixes up positions and pattern numbers loads the
  // wrong pattern and fails.
  for (int i = 0; i < 4; ++i) song.OrderList[i] = static_cast<uint8_t>(i + 1);
  for (int n = 1; n <= 3; ++n) Slot(n).At(0, 7).note = static_cast<uint8_t>(n);  // tell them apart
  for (int r = 0; r < kRows; ++r) Slot(4).At(r, 8).note = static_cast<uint8_t>(r + 1);
  for (const auto& [ch, command, param] : GetParam().cells) Cell(3, ch, 0, 0, command, param);
  // Only the position is moved. The cells entered above are still the ones played, and from
  // position 2 a plain break leads to 3, a jump elsewhere.
  state.PlayPosition = 2;
  song.Speed = 1;
  // At speed 1 the fourth tick reads row 3 and also carries out the move it asks for.
  Run(4);
  EXPECT_EQ(state.PlayPosition, GetParam().position);
  EXPECT_EQ(state.PlayRow, GetParam().row);
  EXPECT_EQ(state.BreakPending, 0);
  EXPECT_EQ(state.BreakRow, 0);
  const int pattern = song.OrderList[GetParam().position];
  EXPECT_EQ(song.EditBuffer, Slot(pattern));
}

// Channels are read in rising order. A jump sets the position and clears the row, a break sets the
// row, so jump 0 then break 5 gives position 0, row 5, while the reverse order gives row 0. Break
// parameters are plain binary: 0x10 is row 16, and 0x70 is 112, past the last row, which gives row
// 0.
const FlowCase kFlowCases[] = {
    {"BreakGoesToTheNextPositionAtTheRow", {{0, 0xD, 0x10}}, 3, 16},
    {"JumpGoesToRowZero", {{0, 0xB, 0x01}}, 1, 0},
    {"LaterBreakWinsTheRowAndTheJumpThePosition", {{0, 0xB, 0x00}, {1, 0xD, 0x05}}, 0, 5},
    {"LaterJumpResetsTheRow", {{0, 0xD, 0x05}, {1, 0xB, 0x00}}, 0, 0},
    {"BreakBeyondTheLastRowStartsAtTheTop", {{0, 0xD, 0x70}}, 3, 0},
    {"JumpWithABreakOfALaterChannel", {{0, 0xB, 0x03}, {2, 0xD, 0x02}}, 3, 2},
    {"JumpBeyondTheSongTakesTheRestart", {{0, 0xB, 0x04}}, 1, 0},
    {"JumpBeyondTheOrderListTakesTheRestart", {{0, 0xB, 0xC8}}, 1, 0},
};

// Test names may hold only letters and digits and must differ, which is why the names in the table
// have no spaces.
INSTANTIATE_TEST_SUITE_P(BreaksAndJumps, Flow, ::testing::ValuesIn(kFlowCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PlayerFixture, AfterTheLastPositionTheSongRestarts) {
  AddPatterns(2);
  song.SongLength = 2;
  song.RestartPosition = 1;
  song.OrderList[1] = 1;
  song.Speed = 1;
  Run(64);
  EXPECT_EQ(state.PlayPosition, 1);
  EXPECT_EQ(state.PlayRow, 0);
  // From the last position the song goes to the restart position, here that same position, and not
  // to 0.
  Run(64);
  EXPECT_EQ(state.PlayPosition, 1);
}

TEST(PlayPositions, KeepToTheSongWhateverTheStoredValues) {
  struct Case {
    int length, restart;
    uint16_t from;
    int next;
    uint16_t jump;
    int jumped;
  };
  // Columns are length, restart, the position left and the one after it, then the jump and where
  // it lands. With length 4 and restart 1, leaving 3 gives 1, and a jump to 4 gives 1 as well.
  const Case cases[] = {
      {4, 1, 2, 3, 3, 3},         {4, 1, 3, 1, 4, 1},
      {1, 0, 0, 0, 0, 0},         {0, 0, 0, 0, 5, 0},  // length 0 plays as 1
      {200, 5, 127, 5, 127, 127},                      // length above 128 plays as 128
      {4, 4, 3, 0, 9, 0},                              // a restart outside the song restarts at 0
      {4, 1, 9, 1, 2, 2},  // a position beyond the song goes to the restart
  };
  for (const Case& c : cases) {
    Song song;
    song.SongLength = static_cast<uint8_t>(c.length);
    song.RestartPosition = static_cast<uint8_t>(c.restart);
    EXPECT_EQ(NextPlayPosition(song, c.from), c.next) << c.length << " " << c.restart;
    EXPECT_EQ(JumpPlayPosition(song, c.jump), c.jumped) << c.length << " " << c.restart;
    EXPECT_EQ(song.SongLength, c.length);  // the stored values stay
  }
}

TEST_F(PlayerFixture, AnOrderEntryWithoutAPatternPlaysEmpty) {
  song.SongLength = 3;
  song.OrderList[1] = 40;   // never allocated
  song.OrderList[2] = 255;  // outside the table (damaged file)
  // A note in the first pattern, so that an EditBuffer left unchanged at the move would not
  // compare as empty.
  Cell(63, 0, 58, 1);
  song.Speed = 1;
  Run(64);
  EXPECT_EQ(state.PlayPosition, 1);
  EXPECT_EQ(song.EditBuffer, Pattern{});
  Run(64);
  EXPECT_EQ(state.PlayPosition, 2);
  EXPECT_EQ(song.EditBuffer, Pattern{});
}

TEST_F(PlayerFixture, ResetChannelsClearsThePlaybackStateButNotVoicesOrSlideRemainder) {
  ChannelState& c = state.Channels[4];
  VoiceState& v = opl.Voices[4];
  c.VoiceOn = 0;
  c.VolumeSlideRemainder = 3;
  c.RowNote = c.CurrentNote = 7;
  c.Command = 0x1234;
  c.PortamentoSpeed = c.PortamentoTarget = 9;
  c.VibratoPosition = c.VibratoSpeed = c.VibratoDepth = 2;
  v.LoadedInstrument = 5;
  v.ModulatorLevel = v.CarrierLevel = 1;
  v.Frequency = 100;
  v.SlideOffset = -4;
  v.ArpeggioPosition = v.ArpeggioSpeed = 3;
  v.ArpeggioCountdown = 2;
  ResetChannels(p);
  // The expected state is a new ChannelState with just the two fields that survive a reset filled
  // in again.
  ChannelState fresh;
  fresh.VoiceOn = 0;
  fresh.VolumeSlideRemainder = 3;
  EXPECT_EQ(std::tie(c.VoiceOn, c.VolumeSlideRemainder, c.RowNote, c.CurrentNote, c.Command,
                     c.PortamentoSpeed, c.PortamentoTarget, c.VibratoPosition, c.VibratoSpeed,
                     c.VibratoDepth),
            std::tie(fresh.VoiceOn, fresh.VolumeSlideRemainder, fresh.RowNote, fresh.CurrentNote,
                     fresh.Command, fresh.PortamentoSpeed, fresh.PortamentoTarget,
                     fresh.VibratoPosition, fresh.VibratoSpeed, fresh.VibratoDepth));
  EXPECT_EQ(v.LoadedInstrument, 0);
  // 63 is the quietest level, since the chip's levels are attenuation.
  EXPECT_EQ(v.ModulatorLevel, 63);
  EXPECT_EQ(v.CarrierLevel, 63);
  EXPECT_EQ(v.Frequency, 0);
  EXPECT_EQ(v.SlideOffset, 0);
  EXPECT_EQ(v.ArpeggioPosition, 0);
  EXPECT_EQ(v.ArpeggioSpeed, 0);
  EXPECT_EQ(v.ArpeggioCountdown, 0);
}

}  // namespace
}  // namespace klar
