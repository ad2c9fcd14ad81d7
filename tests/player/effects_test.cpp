/*
 * Checks what effect commands and instrument arpeggios do to the chip, tick by tick. Most commands
 * are rows of a table: a setup function writes cells into a fresh player, the player runs one tick
 * per expected value, and a probe reads the chip's shadow registers after each. The separate tests
 * below cover what a single probe cannot show, such as song speed and tempo, or an arpeggio list
 * changed while it plays. Ticks count from 0, and a setup that leaves Speed alone gets six ticks
 * per row.
 */
#include <gtest/gtest.h>

#include "player/effects.h"
#include "player_fixture.h"

namespace klar {
namespace {

using testing_support::PlayerFixture;
using testing_support::Word;

// Selects the fixture reading that is sampled after each tick, taken for channel 0.
enum class Probe { kPitch, kKeyOn, kCarrierLevel, kModulatorLevel };

struct TickCase {
  const char* name;
  std::function<void(PlayerFixture&)> setup;  // cells on channel 0, Speed
  Probe probe;
  // Its length also sets how many ticks are run, so a longer list is what carries a case into
  // later rows.
  std::vector<int> expected;  // after each tick from the first
};

// Notes used below: 49 C-4 (block 4, 343), 50 C#4 (363), 52 D#4 (408), 53 E-4 (432),
// 56 G-4 (514), 58 A-4 (577), 60 B-4 (647), 61 C-5 (block 5, 343), 62 C#5 (363).
const TickCase kTickCases[] = {
    {"SlideUpActsOnEveryTickAndHoldsOnAnEmptyRow",
     [](PlayerFixture& f) { f.Cell(0, 0, 58, 1, 0x1, 0x04); },
     Probe::kPitch,
     {Word(4, 581), Word(4, 585), Word(4, 589), Word(4, 593), Word(4, 597), Word(4, 601),
      Word(4, 601)}},
    {"SlideDown",
     [](PlayerFixture& f) { f.Cell(0, 0, 58, 1, 0x2, 0x10); },
     Probe::kPitch,
     {Word(4, 561), Word(4, 545), Word(4, 529), Word(4, 513)}},
    {"SlideOffsetAccumulatesAcrossRowsUntilANoteIsStruck",
     [](PlayerFixture& f) {
       // With two ticks per row the offset grows 4, 8, 9, 10 over rows 0 and 1. The note in row 2
       // clears it, so the pitch restarts from 577 and gives 578 and 579.
       f.song.Speed = 2;
       f.Cell(0, 0, 58, 1, 0x1, 0x04);
       f.Cell(1, 0, 0, 0, 0x1, 0x01);
       f.Cell(2, 0, 58, 0, 0x1, 0x01);
     },
     Probe::kPitch,
     {Word(4, 581), Word(4, 585), Word(4, 586), Word(4, 587), Word(4, 578), Word(4, 579)}},
    {"ArpeggioStartsEachRowOnThePlainNote",
     [](PlayerFixture& f) {
       // 0x37 adds 3 and then 7 semitones: notes 49, 52, 56. The fourth tick wraps to the plain
       // note, and row 1 starts on the plain note again instead of continuing the cycle.
       f.song.Speed = 4;
       f.Cell(0, 0, 49, 1, 0x0, 0x37);
       f.Cell(1, 0, 0, 0, 0x0, 0x37);
     },
     Probe::kPitch,
     {Word(4, 343), Word(4, 408), Word(4, 514), Word(4, 343), Word(4, 343), Word(4, 408)}},
    {"ArpeggioWithSpeedTwoAlternatesPlainAndX",
     [](PlayerFixture& f) {
       // A two-tick row ends before the third step, so the +7 note is not heard.
       f.song.Speed = 2;
       f.Cell(0, 0, 49, 1, 0x0, 0x37);
       f.Cell(1, 0, 0, 0, 0x0, 0x37);
     },
     Probe::kPitch,
     {Word(4, 343), Word(4, 408), Word(4, 343), Word(4, 408)}},
    {"ArpeggioIsLimitedToTheTopNote",
     [](PlayerFixture& f) { f.Cell(0, 0, 94, 1, 0x0, 0xF5); },
     Probe::kPitch,
     {Word(7, 577), Word(7, 647), Word(7, 647)}},
    {"PortamentoGlidesToTheNoteAndStops",
     [](PlayerFixture& f) {
       // Row 0 fills the first six values. From 343 the target 363 is 20 away, covered in steps of
       // 8, 8 and a shortened 4.
       f.Cell(0, 0, 49, 1);
       f.Cell(1, 0, 50, 0, 0x3, 0x08);
     },
     Probe::kPitch,
     {Word(4, 343), Word(4, 343), Word(4, 343), Word(4, 343), Word(4, 343), Word(4, 343),
      Word(4, 351), Word(4, 359), Word(4, 363), Word(4, 363)}},
    {"PortamentoUpCarriesIntoTheNextBlock",
     [](PlayerFixture& f) {
       // One tick per row makes each value a row of its own. 647 + 32 = 679, which is expected as
       // 339 in block 5, half of it rounded down; the next step would reach 371 and is cut to the
       // target 363.
       f.song.Speed = 1;
       f.Cell(0, 0, 60, 1);
       f.Cell(1, 0, 62, 0, 0x3, 0x20);
       f.Cell(2, 0, 0, 0, 0x3, 0x00);  // no note, no speed: the stored ones
       f.Cell(3, 0, 0, 0, 0x3, 0x00);
     },
     Probe::kPitch,
     {Word(4, 647), Word(5, 339), Word(5, 363), Word(5, 363)}},
    {"PortamentoDownStopsOnTheTargetAcrossABlock",
     [](PlayerFixture& f) {
       // 343 - 64 = 279 in block 5 lies below B-4, so a single step has to land on the target and
       // change the block as well.
       f.song.Speed = 1;
       f.Cell(0, 0, 61, 1);
       f.Cell(1, 0, 60, 0, 0x3, 0x40);
     },
     Probe::kPitch,
     {Word(5, 343), Word(4, 647)}},
    {"PortamentoOnAReleasedChannelComparesPitchOnly",
     [](PlayerFixture& f) {
       // The note is struck and released in the same row. Pitch() masks off the key-on bit, so the
       // expected words are the same as for a sounding note.
       f.Cell(0, 0, 49, 1, 0x8, 0x00);
       f.Cell(1, 0, 50, 0, 0x3, 0x08);
     },
     Probe::kPitch,
     {Word(4, 343), Word(4, 343), Word(4, 343), Word(4, 343), Word(4, 343), Word(4, 343),
      Word(4, 351), Word(4, 359), Word(4, 363), Word(4, 363), Word(4, 363), Word(4, 363)}},
    {"PortamentoWithoutAnEarlierNoteFallsToBlockZero",
     [](PlayerFixture& f) {
       // The frequency is written straight to the chip, leaving the channel without a note. The
       // first tick gives 600 - 255 = 345, and the following ticks hold there.
       f.song.Speed = 3;
       SetFrequency(f.opl, 0, Word(1, 600));
       f.Cell(0, 0, 0, 0, 0x3, 0xFF);  // target 0 after a reset
     },
     Probe::kPitch,
     {Word(1, 345), Word(1, 345), Word(1, 345)}},  // block 0 refuses the carry
    {"VibratoSwingsBelowTheNoteFirst",
     [](PlayerFixture& f) {
       // The pitch falls from 577 to 562 on the fourth tick and is back on the eighth. Row 1
       // begins at the seventh value, so the swing has to continue across the row change rather
       // than start over.
       f.Cell(0, 0, 58, 1, 0x4, 0x48);
       f.Cell(1, 0, 0, 0, 0x4, 0x00);  // keeps speed and depth
     },
     Probe::kPitch,
     {Word(4, 571), Word(4, 566), Word(4, 563), Word(4, 562), Word(4, 563), Word(4, 566),
      Word(4, 571), Word(4, 577), Word(4, 583)}},
    {"ReleaseActsOnce",
     [](PlayerFixture& f) {
       // The release takes effect in the tick that strikes the note, so even the first sample is
       // 0. The third sample lies in the empty row 1 and shows that the key stays off.
       f.song.Speed = 2;
       f.Cell(0, 0, 58, 1, 0x8, 0x00);
     },
     Probe::kKeyOn,
     {0, 0, 0}},
    {"NoSlideReappliesTheOffsetAndKeysTheNoteAgain",
     [](PlayerFixture& f) {
       // Row 1 releases the key and row 2 has no note, only a slide by 0. That slide still writes
       // the frequency with the key-on bit, which is why the last two samples are 1.
       f.song.Speed = 2;
       f.Cell(0, 0, 58, 1, 0x1, 0x04);
       f.Cell(1, 0, 0, 0, 0x8, 0x01);
       f.Cell(2, 0, 0, 0, 0x1, 0x00);
     },
     Probe::kKeyOn,
     {1, 1, 0, 0, 1, 1}},
    {"VolumeSlideQuieterMovesAfterFourTicks",
     [](PlayerFixture& f) {
       // The parameter counts quarters of a level per tick, so level 32 becomes 33 on the fourth
       // tick. Two quarters are left when row 0 ends; if they were kept, 34 would come on the
       // eighth tick instead of the tenth.
       f.Cell(0, 0, 58, 1, 0xA, 0x01);
       f.Cell(1, 0, 0, 0, 0xA, 0x01);  // the remainder starts again each row
     },
     Probe::kCarrierLevel,
     {32, 32, 32, 33, 33, 33, 33, 33, 33, 34}},
    {"VolumeSlideLouderMovesAtOnce",
     [](PlayerFixture& f) { f.Cell(0, 0, 58, 1, 0xA, 0x10); },
     Probe::kCarrierLevel,
     {31, 31, 31, 31, 30, 30}},
    {"VolumeSlideByFifteenQuarters",
     [](PlayerFixture& f) { f.Cell(0, 0, 58, 1, 0xA, 0x0F); },
     Probe::kModulatorLevel,
     {35, 39, 43, 47, 50, 54}},
    {"VolumeSlideStopsAtSilence",
     [](PlayerFixture& f) {
       // A long row keeps all ten ticks together, so the remainder is not dropped on the way.
       // Fifteen quarters are 3.75 levels: 32 becomes 35.75, read as 35, then 39.5, read as 39.
       // The eighth tick reaches 62 exactly, and the ninth is held at 63.
       f.song.Speed = 31;
       f.Cell(0, 0, 58, 1, 0xA, 0x0F);
     },
     Probe::kCarrierLevel,
     {35, 39, 43, 47, 50, 54, 58, 62, 63, 63}},
    {"VolumeSlideWithoutAParameterDoesNothing",
     [](PlayerFixture& f) { f.Cell(0, 0, 58, 1, 0xA, 0x00); },
     Probe::kCarrierLevel,
     {32, 32, 32, 32, 32, 32}},
    {"VolumeSlideWithPortamento",
     [](PlayerFixture& f) {
       // Command 0x5 spends its parameter on the volume and glides at the speed 4 stored by row 0,
       // so 363 becomes 359 and then 355.
       f.song.Speed = 2;
       f.Cell(0, 0, 49, 1, 0x3, 0x04);  // sets the target (C-4) without striking
       f.Cell(1, 0, 50, 0, 0x5, 0x10);  // strikes C#4, then glides back down
     },
     Probe::kPitch,
     // Row 0 moves up from the reset chip's pitch 0 by the speed.
     {Word(0, 4), Word(0, 8), Word(4, 359), Word(4, 355)}},
    {"VolumeSlideWithVibratoUsesTheStoredVibrato",
     [](PlayerFixture& f) {
       // The 0x01 in row 1 belongs to the volume slide. The second value, 566, matches the second
       // tick of the plain vibrato case.
       f.song.Speed = 1;
       f.Cell(0, 0, 58, 1, 0x4, 0x48);
       f.Cell(1, 0, 0, 0, 0x6, 0x01);
     },
     Probe::kPitch,
     {Word(4, 571), Word(4, 566)}},
};

class EffectTicks : public PlayerFixture, public ::testing::WithParamInterface<TickCase> {};

TEST_P(EffectTicks, ChipFollowsTheCommand) {
  const TickCase& c = GetParam();
  c.setup(*this);
  const auto probe = [this, &c] {
    switch (c.probe) {
      case Probe::kPitch:
        return Pitch();
      case Probe::kKeyOn:
        return KeyOn();
      case Probe::kCarrierLevel:
        return CarrierLevel();
      case Probe::kModulatorLevel:
        return ModulatorLevel();
    }
    // Needed for a return on every path; the four cases above already cover the whole enum.
    return -1;
  };
  EXPECT_EQ(Run(static_cast<int>(c.expected.size()), probe), c.expected);
}

// GoogleTest builds the test names from these strings, so they must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, EffectTicks, ::testing::ValuesIn(kTickCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PlayerFixture, SetVolumeGivesBothOperatorsTheLevel) {
  // The chip's level is an attenuation: 0x20 gives 63 - 32 = 31. Parameters above 0x3F count as
  // full volume, level 0.
  const std::pair<int, int> cases[] = {{0x00, 63}, {0x20, 31}, {0x3F, 0}, {0x40, 0}, {0xFF, 0}};
  int row = 0;
  for (const auto& [param, level] : cases) {
    Cell(row, 0, 0, 0, 0xC, param);
    // Plays the whole row, so the next loop's cell lies in the row the player reads next.
    Run(song.Speed);
    EXPECT_EQ(CarrierLevel(), level) << std::hex << param;
    EXPECT_EQ(ModulatorLevel(), level) << std::hex << param;
    ++row;
  }
}

TEST_F(PlayerFixture, SpeedAndTempoCommand) {
  struct Case {
    int param, speed, bpm;
  };
  // Parameters below 0x20 set the speed, with 0 raised to 1; the others set the tempo, with 50 as
  // the minimum. Speed is not put back between cases, so the tempo cases still expect the 5 set
  // before them.
  const Case cases[] = {{0x00, 1, 125}, {0x1F, 31, 125}, {0x05, 5, 125}, {0x20, 5, 50},
                        {0x32, 5, 50},  {0x33, 5, 51},   {0xFF, 5, 255}};
  for (const Case& c : cases) {
    // Tick 0 makes the next player tick read a new row without waiting for the current one to run
    // out.
    state.Tick = 0;
    Cell(state.PlayRow, 0, 0, 0, 0xF, c.param);
    const int shown = display.tempo_shown;
    PlayerTick(p);
    EXPECT_EQ(song.Speed, c.speed) << std::hex << c.param;
    EXPECT_EQ(song.Bpm, c.bpm) << std::hex << c.param;
    EXPECT_EQ(song.CallsPerSecond, c.bpm * 2 / 5);
    EXPECT_EQ(display.tempo_shown, shown + 1);
    EXPECT_EQ(state.Channels[0].Command, 0);  // acts once
    if (c.param >= 0x20) {
      // The command programs the timer for three more than the stored tempo: 51 gives 2982950 / 54
      // = 55239.
      EXPECT_EQ(platform.TimerDivisor(), 2982950u / (c.bpm + 3));
    }
    state.Tick = 0;
    song.Bpm = 125;
  }
}

TEST_F(PlayerFixture, InstrumentArpeggioFollowsItsListWithJumpsAndEnd) {
  Instrument ins = testing_support::kTestInstrument;
  // Entry 10 plays note 49, entry 11 plays 49 + 4 = 53, and entry 12 jumps back, each note lasting
  // two ticks.
  ins[instrument_byte::kArpeggioStart] = 10;
  ins[instrument_byte::kArpeggioSpeed] = 2;
  song.InstrumentAt(2) = ins;
  ArpeggioTable& list = song.Arpeggios;
  list.notes[10] = 0;
  list.commands[11] = 12;  // modulator wave form 0, carrier 1
  list.notes[11] = 4;
  list.commands[12] = 254;  // back to 10
  list.notes[12] = 10;
  Cell(0, 0, 49, 2);
  // Steps on ticks 0, 2, 4, 6; the empty row 1 leaves it running.
  EXPECT_EQ(Run(8, [this] { return Pitch(); }),
            (std::vector<int>{Word(4, 343), Word(4, 343), Word(4, 432), Word(4, 432), Word(4, 343),
                              Word(4, 343), Word(4, 432), Word(4, 432)}));
  EXPECT_EQ(opl.ShadowRegisters[0xE0], 0);
  EXPECT_EQ(opl.ShadowRegisters[0xE3], 1);
  EXPECT_EQ(state.Channels[0].CurrentNote, 53);

  list.commands[11] = 255;  // end: the arpeggio stops where it stands
  Run(4);                   // the jump on tick 8 back to 10, then the end entry at 11 on tick 10
  // Position 0 marks a stopped arpeggio. The end entry's own note 4 is not played, so the pitch
  // stays at 343.
  EXPECT_EQ(opl.Voices[0].ArpeggioPosition, 0);
  EXPECT_EQ(Pitch(), Word(4, 343));
}

TEST_F(PlayerFixture, InstrumentArpeggioJumpToZeroAndFixedNotes) {
  Instrument ins = testing_support::kTestInstrument;
  ins[instrument_byte::kArpeggioStart] = 5;
  ins[instrument_byte::kArpeggioSpeed] = 1;
  song.InstrumentAt(1) = ins;
  ArpeggioTable& list = song.Arpeggios;
  // The ticks give 49 + 3 = 52, then the fixed note 2, then 49 + 100 limited to 96. The end entry
  // on the fourth tick leaves 96 standing.
  list.commands[5] = 254;  // jump to position 0, whose note entry is played once
  list.notes[5] = 0;
  list.notes[0] = 3;
  list.notes[1] = 101;  // fixed note 2
  list.notes[2] = 100;  // +100: limited to note 96
  list.commands[3] = 255;
  song.Speed = 8;
  Cell(0, 0, 49, 1);
  EXPECT_EQ(Run(5, [this] { return state.Channels[0].CurrentNote; }),
            (std::vector<int>{52, 2, 96, 96, 96}));
  EXPECT_EQ(opl.Voices[0].ArpeggioPosition, 0);
}

TEST_F(PlayerFixture, InstrumentArpeggioStepsAfterEachCountdownWithTheSlideOffset) {
  Instrument ins = testing_support::kTestInstrument;
  ins[instrument_byte::kArpeggioStart] = 1;
  ins[instrument_byte::kArpeggioSpeed] = 3;
  song.InstrumentAt(1) = ins;
  song.Arpeggios.notes[1] = 12;
  song.Arpeggios.notes[2] = 0;
  // The offset outlives the step: on tick 3 the list returns to 343, the 6 already gathered is
  // added, and the slide adds 2 more, giving 351.
  Cell(0, 0, 49, 1, 0x1, 0x02);  // the slide runs after the arpeggio step
  EXPECT_EQ(Run(4, [this] { return Pitch(); }),
            (std::vector<int>{Word(5, 345), Word(5, 347), Word(5, 349), Word(4, 351)}));
}

}  // namespace
}  // namespace klar
