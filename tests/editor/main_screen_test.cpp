/*
 * Draws the main screen and its meters into the text screen of a scripted platform, then reads
 * characters and attributes back by 1-based column and line. One fixture builds on the other: the
 * first makes a new song, the second also draws the screen, the pattern view and the meter frame.
 * A test then changes song, player or meter state, calls the function that shows it, and checks
 * the cells together with their neighbours, so that drawing too much fails as well as drawing too
 * little.
 */
#include "editor/main_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/pattern_view.h"
#include "editor/text_layer.h"
#include "editor_fixture.h"
#include "opl/voice.h"

namespace klar {
namespace {

class MainScreen : public EditorTest {
 protected:
  // The new song gives the drawing a pattern to show. 255 seconds is no real clock time; it
  // appears as 25 because the clock shows the first two digits of a longer number.
  MainScreen() {
    NewSong(p.song, p.memory);
    p.player_state.PlaySeconds = 255;
  }
};

// Counts bytes, not characters, so it suits ASCII lines only; the line of box characters below is
// written out in full. Text longer than n is cut.
std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST_F(MainScreen, HeadLinesAsDrawnAtStartUp) {
  // The number is shown in hexadecimal but counts from 1, so the name of instrument 0x1A is at
  // index 25.
  p.song.CurrentInstrument = 0x1A;
  auto& name = p.song.InstrumentNames[0x1A - 1];
  name.length = 5;
  std::copy_n("Piano", 5, name.chars.begin());
  p.player_state.Channels[2].VoiceOn = 0;
  DrawMainScreen(p);

  EXPECT_EQ(Line(1), Pad("Pattern [@O]rder   0:  0    [@P]lay Song        [@L]oad     "
                         "[^L]oad Amiga    Cle[@A]r",
                         90));
  EXPECT_EQ(Line(2), Pad("L[@E]ngth          1        Play Pa[@T]tern     [@S]ave     "
                         "[^S]ave Compr.   [@C]onfigure",
                         90));
  EXPECT_EQ(Line(3), Pad("[@R]estart         0        [@I]nstruments..    [^Q]uit", 90));
  EXPECT_EQ(Line(4), std::string(90, ' '));
  // The size comes from the same function the screen reports, so the test holds for any budget of
  // up to seven digits; the number is right-aligned in seven columns.
  const std::string memory = std::to_string(LargestFreeBlock(p.song, p.memory));
  EXPECT_EQ(Line(5), Pad("Available Memory:" + std::string(7 - memory.size(), ' ') + memory +
                             "  [@B]PM: 125  Calls:  50.00 / sec.",
                         90));
  // A short name is padded to the field, over the placeholder.
  EXPECT_EQ(Line(6), Pad("Instrument: 1A (Piano           )   [@1-@9] Voice on/off   "
                         "Oktave:  2  Playtime 00:25",
                         90));
  EXPECT_EQ(Line(7),
            " ╔ 00 ╦ 1 ═════╤ 2 ═════╤ 3 ═════╤ 4 ═════╤ 5 ═════╤ 6 ═════╤ 7 ═════╤ 8 ═════╤ 9 "
            "═════╗  ");
  // Entry 0 is marked; the muted channel's digit is dark grey.
  for (int c = 1; c <= 16; ++c) EXPECT_EQ(Attr(c, 1), 0x1F) << c;
  EXPECT_EQ(Attr(17, 1), 0x07);
  // The digit of channel c, counted from 0, stands in column 9 * c + 9: channel 2 in column 27,
  // its neighbour in column 18.
  EXPECT_EQ(Attr(27, 7), 0x08);
  EXPECT_EQ(Attr(18, 7), 0x07);
  // The text cursor waits on the pattern cursor.
  EXPECT_EQ(WhereX(p), 8);
  EXPECT_EQ(WhereY(p), 19);
}

TEST_F(MainScreen, MarkingAMenuEntryMovesTheAttributesOnly) {
  DrawMainScreen(p);
  MarkMenuItem(p, 13);
  EXPECT_EQ(p.editor.SelectedMenuItem, 13);
  // Marking a new entry has to unmark the old one, which is known only from SelectedMenuItem.
  EXPECT_EQ(Attr(1, 1), 0x07);
  for (int c = 27; c <= 33; ++c) EXPECT_EQ(Attr(c, 5), 0x1F) << c;
  EXPECT_EQ(Attr(34, 5), 0x07);
  EXPECT_EQ(Text(27, 5, 7), "[@B]PM:");
  MarkMenuItem(p, kQuitMenuEntry);
  // The mark takes in a blank on each side: the text itself fills columns 49 to 55.
  for (int c = 48; c <= 56; ++c) EXPECT_EQ(Attr(c, 3), 0x1F) << c;
  EXPECT_EQ(Attr(27, 5), 0x07);
}

struct PlayTimeCase {
  int minutes, seconds;
  const char* shown;
};

TEST_F(MainScreen, PlayTimeShowsTwoDigitsEach) {
  DrawMainScreen(p);
  for (const PlayTimeCase& c : {PlayTimeCase{0, 5, "00:05"}, PlayTimeCase{125, 59, "12:59"},
                                PlayTimeCase{0, 255, "00:25"}, PlayTimeCase{10, 0, "10:00"}}) {
    p.player_state.PlayMinutes = static_cast<uint8_t>(c.minutes);
    p.player_state.PlaySeconds = static_cast<uint8_t>(c.seconds);
    ShowPlayTime(p);
    EXPECT_EQ(Text(81, 6, 5), c.shown) << c.minutes << ":" << c.seconds;
  }
  // Only characters are written: a colour already there stays.
  p.screen().Put(80, 5, p.screen().CharAt(80, 5), 0x4E);
  ShowPlayTime(p);
  // Put counts from 0 and Attr from 1, so (80, 5) and (81, 6) are the same cell.
  EXPECT_EQ(Attr(81, 6), 0x4E);
}

TEST_F(MainScreen, TempoShowsCallsPerSecondAndSetsThem) {
  DrawMainScreen(p);
  struct Case {
    uint16_t bpm;
    const char* shown;
    uint16_t calls;
  };
  // Calls per second are the tempo times 2 / 5: 133 gives 53.20 on the screen, while the song
  // keeps the whole part, 53.
  for (const Case& c :
       {Case{126, "[@B]PM: 126  Calls:  50.40", 50}, Case{255, "[@B]PM: 255  Calls: 102.00", 102},
        Case{50, "[@B]PM:  50  Calls:  20.00", 20}, Case{133, "[@B]PM: 133  Calls:  53.20", 53}}) {
    p.song.Bpm = c.bpm;
    ShowTempo(p);
    EXPECT_EQ(Text(27, 5, 26), c.shown);
    EXPECT_EQ(p.song.CallsPerSecond, c.calls);
    EXPECT_EQ(WhereY(p), 19);
  }
}

TEST_F(MainScreen, MutedVoiceDigitIsDarkGrey) {
  DrawMainScreen(p);
  p.player_state.Channels[3].VoiceOn = 0;
  ShowVoiceState(p, 3);
  EXPECT_EQ(Text(36, 7, 1), "4");
  EXPECT_EQ(Attr(36, 7), 0x08);
  // The dark grey must not stay behind as the console's colour, or the next text written would
  // take it on.
  EXPECT_EQ(p.console.TextAttr, 0x07);
  p.player_state.Channels[3].VoiceOn = 1;
  ShowVoiceState(p, 3);
  EXPECT_EQ(Attr(36, 7), 0x07);
}

TEST_F(MainScreen, FieldsFollowTheirValues) {
  DrawMainScreen(p);
  p.song.OrderPosition = 127;
  p.song.OrderList[127] = 42;
  p.song.CurrentPattern = 7;
  p.song.SongLength = 200;
  // Twelve notes to an octave: 84 / 12 = 7.
  p.editor.OctaveBase = 84;
  ShowOrderPosition(p);
  ShowPatternNumber(p);
  ShowSongLength(p);
  ShowOctave(p);
  EXPECT_EQ(Text(18, 1, 7), "127: 42");
  EXPECT_EQ(Text(2, 7, 6), "╔ 07 ╦");
  EXPECT_EQ(Text(18, 2, 3), "200");
  EXPECT_EQ(Text(60, 6, 10), "Oktave:  7");
  // The budget is 3 * 2880 + 1234 = 9874 bytes; less the one pattern in use, 6994 are left.
  p.memory.limit_bytes = 3 * kPatternBytes + 1234;  // a small budget shows its room left
  ShowMemory(p);
  EXPECT_EQ(Text(18, 5, 7), "   6994");  // one pattern of 2880 bytes in use
}

TEST_F(MainScreen, AShorterNameLeavesNothingOfTheOneBefore) {
  auto& long_name = p.song.InstrumentNames[1];
  long_name.length = 16;
  std::copy_n("Electric Bass 02", 16, long_name.chars.begin());
  auto& short_name = p.song.InstrumentNames[2];
  short_name.length = 3;
  std::copy_n("Hat", 3, short_name.chars.begin());
  DrawMainScreen(p);
  p.song.CurrentInstrument = 2;
  ShowInstrument(p);
  EXPECT_EQ(Text(13, 6, 21), "02 (Electric Bass 02)");
  p.song.CurrentInstrument = 3;
  ShowInstrument(p);
  EXPECT_EQ(Text(13, 6, 21), "03 (Hat             )");
}

TEST_F(MainScreen, OutOfMemoryMessageWaitsForAKeyAndGoesAway) {
  DrawMainScreen(p);
  // The key is queued first because the message waits for one. That no key is left at the end
  // shows the wait consumed it.
  platform.Type("x");
  ShowOutOfMemory(p);
  EXPECT_EQ(platform.BellCount(), 1);
  EXPECT_EQ(Line(4), std::string(90, ' '));
  EXPECT_EQ(WhereY(p), 19);
  EXPECT_FALSE(platform.KeyPressed());
}

class Meters : public MainScreen {
 protected:
  Meters() {
    DrawMainScreen(p);
    DrawPatternView(p, 0);
    // The frame comes last, since it covers part of the menu that DrawMainScreen writes.
    DrawMeterFrame(p);
  }
  // The meter height comes from the instrument loaded in the voice, so the levels and
  // LoadedInstrument are set before the strike. Levels are attenuation: 0 and 0 give the full
  // height of 64, 63 and 63 give 1. Each call overwrites instrument 5.
  void StrikeWithLevels(int note, int ch, uint8_t modulator, uint8_t carrier) {
    Instrument& ins = p.song.InstrumentAt(5);
    ins[instrument_byte::kModulatorLevel] = modulator;
    ins[instrument_byte::kCarrierLevel] = carrier;
    p.opl.Voices[static_cast<std::size_t>(ch)].LoadedInstrument = 5;
    SetNoteMeters(p, note, ch);
  }
};

TEST_F(Meters, FrameCoversTheMenuRightOfColumn42) {
  const uint8_t colours[] = {12, 14, 10, 10};
  for (int line = 1; line <= 4; ++line) {
    EXPECT_EQ(Text(43, line, 1), "│");
    EXPECT_EQ(Attr(43, line), 0x07);
    EXPECT_EQ(Text(44, line, 46), std::string(46, ' '));
    EXPECT_EQ(Attr(44, line), colours[line - 1]);
    EXPECT_EQ(Attr(89, line), colours[line - 1]);
    EXPECT_EQ(Attr(90, line), 0x07);  // column 90 stays as it was
  }
  EXPECT_EQ(WhereY(p), 19);
}

TEST_F(Meters, NoteMeterHeightFollowsTheInstrumentLevels) {
  StrikeWithLevels(40, 0, 0xC0 | 63, 63);  // key-scale bits do not count
  EXPECT_EQ(p.meters.NoteMeter[40], 1);
  EXPECT_EQ(p.meters.ChannelMeter[0], 1);
  StrikeWithLevels(41, 1, 0, 0);
  EXPECT_EQ(p.meters.NoteMeter[41], 64);

  UpdateMeters(p);
  // 64 sixteenths: four full cells in column 41 + 21; a one-pixel bar for 40.
  for (int line = 1; line <= 4; ++line) EXPECT_EQ(Char(62, line), 0xF0) << line;
  EXPECT_EQ(Attr(62, 1), 12);  // the frame's colours stay
  // A cell is 16 pixels high, and 0xF0 + k is filled but for its top k pixels, so 0xF0 + 15 shows
  // one pixel.
  EXPECT_EQ(Char(61, 4), 0xF0 + 15);
  // The bar is drawn before it falls: 64 was shown, 63 is left for the next tick.
  EXPECT_EQ(p.meters.NoteMeter[41], 63);

  // Falling: the peak drops by one per tick.
  UpdateMeters(p);
  EXPECT_EQ(p.meters.NoteMeterPeak[41], 63);
  // A height of 63 fills three cells with 48, and the remaining 15 pixels make the top cell 0xF0 +
  // 1.
  EXPECT_EQ(Char(62, 1), 0xF1);
  // More ticks than the bar has steps left, so it must stop at zero and not wrap round.
  for (int i = 0; i < 70; ++i) UpdateMeters(p);
  EXPECT_EQ(Char(62, 4), 0xFF);  // an empty bar keeps a one-pixel floor
  EXPECT_EQ(Char(62, 3), 0x00);
}

TEST_F(Meters, NotesOutsideTheMeterRangeAreNeverDrawn) {
  // A note stands in column note + 21, so 22 and 68 would land in columns 43 and 89, just outside
  // the bars in 44 to 88. Their heights are still stored; only the drawing leaves them out.
  StrikeWithLevels(22, 0, 0, 0);
  StrikeWithLevels(68, 0, 0, 0);
  UpdateMeters(p);
  EXPECT_EQ(p.meters.NoteMeter[22], 64);
  for (int column = 44; column <= 88; ++column) EXPECT_EQ(Char(column, 4), 0xFF) << column;
  EXPECT_EQ(Text(43, 4, 1), "│");
  EXPECT_EQ(Text(89, 4, 1), " ");
}

TEST_F(Meters, ChannelBarsLightFromTheBottomAndRestoreThePatternColours) {
  p.song.EditBuffer.At(15, 0).instrument = 3;  // row 15 stands on line 14
  DrawPatternView(p, 20);
  p.meters.ChannelMeter[0] = 64;
  p.meters.ChannelMeter[1] = 8;
  DrawChannelMeters(p);
  // Channel 1 (columns 11, 12): 64 lights lines 11..18; line 10 needs more than 64.
  EXPECT_EQ(Attr(11, 10), 0x01);
  // Foreground and background are the same colour, which hides the digits under the bar while
  // their characters stay in the cells.
  EXPECT_EQ(Attr(11, 11), 0xCC);
  EXPECT_EQ(Attr(12, 12), 0xEE);
  for (int line = 13; line <= 18; ++line) EXPECT_EQ(Attr(12, line), 0xAA) << line;
  EXPECT_EQ(Attr(13, 18), 0x01);  // the command column is not part of the bar
  EXPECT_EQ(Attr(11, 19), 0x70);  // nor is the cursor line
  // Channel 2: 8 lights the bottom line only (8 + 8 * 9 is above 72, 8 + 8 * 8 is not).
  EXPECT_EQ(Attr(20, 18), 0xAA);
  EXPECT_EQ(Attr(20, 17), 0x01);

  DrawPatternView(p, 20);  // a redraw leaves the bars standing
  EXPECT_EQ(Attr(11, 14), 0xAA);
  EXPECT_EQ(Text(11, 14, 2), "03");

  // Back to zero: dim for "00", bright for the digits of an instrument.
  p.meters.ChannelMeter[0] = 0;
  DrawChannelMeters(p);
  EXPECT_EQ(Attr(11, 14), 0x09);
  EXPECT_EQ(Attr(12, 13), 0x01);
}

TEST_F(Meters, MutedChannelGetsNoBar) {
  p.player_state.Channels[4].VoiceOn = 0;
  DrawPatternView(p, 20);
  EXPECT_EQ(Attr(47, 15), 0x05);
  p.meters.ChannelMeter[4] = 64;
  DrawChannelMeters(p);
  EXPECT_EQ(Attr(47, 15), 0x05);
}

TEST_F(Meters, ChannelMeterTakesTheVoiceLevelWhenItChanges) {
  // A changed voice level replaces the meter's value, here the 5 set below; with the level
  // unchanged, the later updates only let it fall.
  p.opl.Voices[2].ModulatorLevel = 10;
  p.opl.Voices[2].CarrierLevel = 20;
  p.meters.ChannelMeter[2] = 5;
  UpdateMeters(p);
  EXPECT_EQ(p.meters.ChannelMeter[2], 48);  // (126 - 30) / 2
  UpdateMeters(p);
  EXPECT_EQ(p.meters.ChannelMeter[2], 46);  // otherwise it falls by two
  // From 1, a fall of two has to end at 0 and not below.
  p.meters.ChannelMeter[2] = 1;
  UpdateMeters(p);
  EXPECT_EQ(p.meters.ChannelMeter[2], 0);
}

}  // namespace
}  // namespace klar
