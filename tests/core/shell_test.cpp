/*
 * Runs the program's shell from start-up to shut-down on a scripted platform and checks the
 * screen, the timer, the chip registers and the terminal text. Keys are queued with the tick at
 * which they arrive, before the code that reads them runs. A typical script has Enter for the
 * credits, one key that is swallowed, and then the keys under test. MainLoop returns only when the
 * user quits; otherwise the empty script throws ScriptEnded, and the tests then look at the state
 * it left.
 */
#include "core/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/program.h"
#include "platform/cp437.h"
#include "opl/voice.h"
#include "platform/scripted_platform.h"
#include "platform/ym3812/ym3812.h"
#include "player/player.h"
#include "shell_fixture.h"

namespace klar {
namespace {

// Compared whole with the terminal output, so any change to the program's wording has to be made
// here as well.
constexpr const char* kNoChipMessage =
    "No Adlib present!\n"
    "\n"
    "Under some circumstances the Adlib-autodetect routine might fail.\n"
    "For exapmle if you have a Gravis Ultrasound installed along with your Adlib.\n"
    "\n"
    "To override the Adlib-detection, start KLAR with the -o option.\n";

// Only the first argument counts and it must match in full: "-o" before a song name works, "-o"
// after "x" does not, and a trailing blank is enough to spoil it.
TEST(OverrideOption, OnlyExactlyDashOOrDashCapitalOFirst) {
  struct Case {
    std::vector<std::string> args;
    bool overrides;
  };
  for (const Case& c : std::vector<Case>{{{"-o"}, true},
                                         {{"-O"}, true},
                                         {{"-o", "song.kla"}, true},
                                         {{}, false},
                                         {{"-ox"}, false},
                                         {{"-o "}, false},
                                         {{"x", "-o"}, false},
                                         {{"/o"}, false},
                                         {{"o"}, false},
                                         {{"--o"}, false}}) {
    EXPECT_EQ(OverrideOptionGiven(c.args), c.overrides) << ::testing::PrintToString(c.args);
  }
}

// The parameter is a command line that does not override the detection.
class NoChip : public InTempDirectory,
               public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(NoChip, WithoutTheOverrideTheProgramSaysSoAndEndsBeforeChangingAnything) {
  ScriptedPlatform platform;  // nothing behind the ports: the status reads 0xFF
  // This key must stay unread; the check on KeyPressed below relies on it being there.
  platform.Type("\r");
  Program p(platform);
  std::ostringstream terminal;
  // A missing chip still ends with exit code 0.
  EXPECT_EQ(RunKlar(p, GetParam(), terminal), 0);
  EXPECT_EQ(terminal.str(), kNoChipMessage);
  // Also on the 80 x 25 screen, one line each.
  EXPECT_EQ(p.screen().columns, 80);
  EXPECT_EQ(p.screen().RowText(0).substr(0, 17), "No Adlib present!");
  // Row 5 is the sixth line of the message, which shows that its empty lines take up rows as well.
  EXPECT_EQ(p.screen().RowText(5).substr(0, 20), "To override the Adli");
  // No key was read (no credits), no timer rate set, no start directory taken.
  EXPECT_TRUE(platform.KeyPressed());
  // The platform's divisor before any rate is set, and also the one ShutDown goes back to.
  EXPECT_EQ(platform.TimerDivisor(), 65536u);
  EXPECT_TRUE(p.StartDirectory.empty());
  EXPECT_EQ(p.screen().border, 0);
}

INSTANTIATE_TEST_SUITE_P(Shell, NoChip,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-ox"},
                                           std::vector<std::string>{"song", "-o"},
                                           std::vector<std::string>{"/o"}));

class Override : public InTempDirectory, public ::testing::WithParamInterface<const char*> {};

// Goes through the whole program: credits, the swallowed key, the quit command and its answer.
// StartUp prints nothing when it succeeds and ShutDown prints the banner, so finding just the
// banner on the terminal shows that the run was closed properly.
TEST_P(Override, RunsWithoutAChipAndQuitsWithExitCodeZero) {
  ScriptedPlatform platform;
  platform.Type("\r");       // the credits
  platform.Type("x", 1);     // swallowed
  platform.Type("\x11", 2);  // Ctrl+Q
  platform.Type("Y", 3);
  Program p(platform);
  std::ostringstream terminal;
  EXPECT_EQ(RunKlar(p, {GetParam()}, terminal), 0);
  EXPECT_TRUE(p.OverrideDetection);
  EXPECT_EQ(terminal.str(), BannerText());
  // Every queued key was used, none skipped and none left over.
  EXPECT_FALSE(platform.KeyPressed());
}

INSTANTIATE_TEST_SUITE_P(Shell, Override, ::testing::Values("-o", "-O"));

TEST_F(ShellTest, StartUpPreparesTheTrackerScreen) {
  platform.Type("\r");
  ASSERT_TRUE(StartUp(p, {}, terminal));
  EXPECT_TRUE(terminal.str().empty());
  const TextScreen& s = p.screen();
  EXPECT_EQ(s.columns, 90);
  EXPECT_EQ(s.rows, 30);
  EXPECT_EQ(s.border, 1);
  EXPECT_EQ(p.editor.EditMode, 1);
  // Entry 5 is redefined while entry 1 keeps its standard colour.
  EXPECT_EQ(s.palette[5], (Rgb{0, 0, 25}));
  EXPECT_EQ(s.palette[1], kStandardPalette[1]);
  ASSERT_TRUE(s.user_glyphs_loaded);
  EXPECT_EQ(s.user_glyphs[0],
            (std::array<uint8_t, 16>{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE,
                                     0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}));
  // The rows checked fit a bar that starts at row n in glyph n: glyph 0 is filled throughout,
  // glyph 3 from row 3 and glyph 15 in its last row only.
  EXPECT_EQ(s.user_glyphs[15][14], 0x00);
  EXPECT_EQ(s.user_glyphs[15][15], 0xFE);
  EXPECT_EQ(s.user_glyphs[3][2], 0x00);
  EXPECT_EQ(s.user_glyphs[3][3], 0xFE);
  EXPECT_EQ(platform.TimerDivisor(), TickDivisor(125));
  EXPECT_EQ(p.song.PatternCount, 1);
  // Two fifths of the tempo: 125 gives 50. The tempo tests below follow the same ratio, with 50
  // giving 20 and 255 giving 102.
  EXPECT_EQ(p.song.CallsPerSecond, 50);
  EXPECT_EQ(p.StartDirectory, std::filesystem::current_path().string());
  // The head, with entry 0 marked, the clock rolled to 00:00 and the cursor on row 0.
  EXPECT_EQ(s.RowText(0).substr(0, 16), "Pattern [@O]rder");
  EXPECT_EQ(s.AttrAt(0, 0), 0x1F);
  EXPECT_EQ(s.RowText(5).substr(80, 5), "00:00");
  // The cut is made before the conversion, while one byte is still one column; in UTF-8 the block
  // alone takes three.
  EXPECT_EQ(FromCp437(s.RowText(18).substr(0, 9)), "█   0  --");
  EXPECT_EQ(s.AttrAt(0, 18), 0x70);
  EXPECT_EQ(s.cursor_column, 8);
  EXPECT_EQ(s.cursor_row, 19);
  // All voices on, the chip reset (wave-form select on).
  for (const ChannelState& c : p.player_state.Channels) EXPECT_EQ(c.VoiceOn, 1);
  EXPECT_EQ(p.opl.ShadowRegisters[0x01], 0x20);
}

TEST_F(ShellTest, TheFirstKeyAfterStartUpIsRecordedButGivesNoKey) {
  platform.Type("\r");
  platform.Type(" ", 1);  // swallowed
  RunUntilTheScriptEnds();
  EXPECT_EQ(p.editor.EditMode, 1);
  EXPECT_EQ(p.screen().border, 1);
  EXPECT_EQ(platform.Keyboard().LastScanCode, scan::kSpace);  // seen all the same

  // The loop is entered again after the exception. That works because its state lives in the
  // Program and the platform's clock runs on, so the new key only needs a later tick.
  platform.Type(" ", 2);  // the next one counts: edit mode off, black border
  EXPECT_THROW(MainLoop(p), ScriptEnded);
  EXPECT_EQ(p.editor.EditMode, 0);
  EXPECT_EQ(p.screen().border, 0);
  platform.Type(" ", 3);
  EXPECT_THROW(MainLoop(p), ScriptEnded);
  EXPECT_EQ(p.editor.EditMode, 1);
  EXPECT_EQ(p.screen().border, 1);
}

// One way to ask for quitting, together with one answer to the question.
struct QuitCase {
  const char* name;
  bool alt_w;  // else Ctrl+Q
  // Not used when extended_answer is set.
  std::string answer;
  uint8_t extended_answer;  // an extended key as the answer when not 0
  bool quits;
};

class QuitConfirmation : public ShellTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitConfirmation, OnlyYQuits) {
  const QuitCase& c = GetParam();
  platform.Type("\r");
  platform.Type("x", 1);
  // Both commands carry the number 0x11: Ctrl+Q is the character itself, while Alt+W sends a 0
  // first and then 0x11 as its second code.
  if (c.alt_w) {
    platform.PressExtended(0x11, 2);
  } else {
    platform.Type("\x11", 2);
  }
  if (c.extended_answer) {
    platform.PressExtended(c.extended_answer, 3);
  } else {
    platform.Type(c.answer, 3);
  }
  ASSERT_TRUE(StartUp(p, {}, terminal));
  // A confirmed quit makes MainLoop return, so there is no ScriptEnded to expect and the screen
  // checks below do not apply.
  if (c.quits) {
    MainLoop(p);  // returns
    EXPECT_FALSE(platform.KeyPressed());
    return;
  }
  EXPECT_THROW(MainLoop(p), ScriptEnded);
  const TextScreen& s = p.screen();
  // The question has been wiped over the full 90 columns and its colour set back.
  EXPECT_EQ(s.RowText(3), std::string(90, ' '));
  EXPECT_EQ(s.AttrAt(0, 3), 0x07);
  EXPECT_EQ(s.AttrAt(72, 3), 0x07);
  // The question leaves the menu mark on item 10, whose text covers column 47 of row 2, and takes
  // it off the first item, which StartUp had marked.
  EXPECT_EQ(p.editor.SelectedMenuItem, 10);
  EXPECT_EQ(s.AttrAt(47, 2), 0x1F);
  EXPECT_EQ(s.AttrAt(0, 0), 0x07);
  EXPECT_EQ(s.cursor_row, 19);
  // The second code of an extended answer is not taken for a character (0x20 would be
  // a Space and turn edit mode off).
  EXPECT_EQ(p.editor.EditMode, 1);
}

// The last argument takes the test's name from the case, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shell, QuitConfirmation,
                         ::testing::Values(QuitCase{"CtrlQThenY", false, "Y", 0, true},
                                           QuitCase{"CtrlQThenLowerY", false, "y", 0, true},
                                           QuitCase{"AltWThenY", true, "Y", 0, true},
                                           QuitCase{"CtrlQThenN", false, "n", 0, false},
                                           QuitCase{"AltWThenEsc", true, "\x1b", 0, false},
                                           QuitCase{"CtrlQThenEnter", false, "\r", 0, false},
                                           QuitCase{"CtrlQThenAltD", false, "", 0x20, false}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(ShellTest, TheQuitQuestionStandsInWhiteOnLineFour) {
  platform.Type("\r");
  platform.Type("x", 1);
  platform.Type("\x11", 2);
  // No answer is queued, so the script ends while the question is still showing.
  RunUntilTheScriptEnds();  // waits for the answer
  const TextScreen& s = p.screen();
  EXPECT_EQ(s.RowText(3).substr(0, 61),
            "Are you sure? (Unsaved changes will be LOST!!)   [Y] to quit ");
  EXPECT_EQ(s.AttrAt(0, 3), 0x0F);
  // Column 59 is the final letter of "quit", so the colour reaches the end of the text.
  EXPECT_EQ(s.AttrAt(59, 3), 0x0F);
}

TEST_F(ShellTest, HoldingF11StopsAtTempo50AndKeepsWaiting) {
  platform.Type("\r");
  platform.Type("x", 1);
  // Going from 125 down to 50 takes 75 steps of at most 6 ticks each, about 450 ticks, so most of
  // the 2000 are spent at the limit.
  platform.HoldKey(scan::kF11, 2000, 2);
  RunUntilTheScriptEnds();
  EXPECT_EQ(p.song.Bpm, 50);
  EXPECT_EQ(platform.TimerDivisor(), TickDivisor(50));
  EXPECT_EQ(p.song.CallsPerSecond, 20);
  EXPECT_EQ(FromCp437(p.screen().RowText(4).substr(26, 26)), "[@B]PM:  50  Calls:  20.00");
  // At the limit the loop still waits its Bpm div 20 ticks between checks, so the
  // release was seen after the hold ran out (not earlier, not spinning in place).
  EXPECT_GE(platform.Ticks(), 2002u);
  // The hold runs from tick 2 to 2002, and one more wait at tempo 50 is 50 / 20 = 2 ticks.
  EXPECT_LE(platform.Ticks(), 2002u + 50 / 20);
}

TEST_F(ShellTest, HoldingF12StopsAtTempo255) {
  platform.Type("\r");
  platform.Type("x", 1);
  // 130 steps are needed, and the wait grows from 6 to 12 ticks on the way, at most 1560 in all,
  // well inside 4000.
  platform.HoldKey(scan::kF12, 4000, 2);
  RunUntilTheScriptEnds();
  EXPECT_EQ(p.song.Bpm, 255);
  EXPECT_EQ(platform.TimerDivisor(), TickDivisor(255));
  EXPECT_EQ(FromCp437(p.screen().RowText(4).substr(26, 26)), "[@B]PM: 255  Calls: 102.00");
}

TEST_F(ShellTest, HeldTempoKeysStepAboutTenTimesASecond) {
  platform.Type("\r");
  platform.Type("x", 1);
  // 125 Bpm: 50 ticks a second, a step every 6 ticks; two seconds give about 16 steps.
  platform.HoldKey(scan::kF12, 100, 2);
  RunUntilTheScriptEnds();
  // The wait is a whole-number division, 125 / 20 = 6, so 100 ticks hold about 16 steps. The range
  // leaves room for when the first and the last step fall.
  EXPECT_GE(p.song.Bpm, 125 + 15);
  EXPECT_LE(p.song.Bpm, 125 + 18);
}

TEST_F(ShellTest, ShutDownPutsTheMachineBack) {
  platform.Type("\r");
  platform.Type("x", 1);
  // The hex escape ends at Y because Y is not a hex digit; a letter from A to F would have been
  // read as part of the number.
  platform.Type("\x11Y", 2);
  ASSERT_TRUE(StartUp(p, {}, terminal));
  // Started after StartUp, which resets the chip and would silence it.
  StartNote(p.opl, 3, 40);  // a voice sounding when the user quits
  // Bit 0x20 of the 0xB0 registers is key-on. Without a voice really sounding, the check at the
  // end would prove nothing.
  ASSERT_NE(p.opl.ShadowRegisters[0xB3] & 0x20, 0);
  MainLoop(p);
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::create_directory("elsewhere");
  // Moves away from the start directory, so that ShutDown has something to put back.
  std::filesystem::current_path("elsewhere");
  ShutDown(p, terminal);

  EXPECT_EQ(std::filesystem::current_path(), start);
  EXPECT_EQ(platform.TimerDivisor(), 65536u);
  const TextScreen& s = p.screen();
  EXPECT_EQ(s.border, 0);
  EXPECT_EQ(s.columns, 80);
  EXPECT_EQ(s.rows, 25);
  EXPECT_FALSE(s.user_glyphs_loaded);
  EXPECT_EQ(s.palette, kStandardPalette);
  EXPECT_EQ(terminal.str(), BannerText());
  // The banner also goes on the screen, after the switch back to 80 x 25.
  EXPECT_EQ(s.RowText(0).substr(0, 4), "klar");
  // Every voice keyed off.
  for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(p.opl.ShadowRegisters[0xB0 + ch] & 0x20, 0) << ch;
}

TEST_F(ShellTest, BannerNamesTheProgramItsAuthorsVersionAndDate) {
  const std::string banner = BannerText();
  EXPECT_NE(banner.find("klar " KLAR_VERSION), std::string::npos);
  EXPECT_NE(banner.find("the klar developers"), std::string::npos);
  EXPECT_NE(banner.find("2026"), std::string::npos);
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 2);
}

TEST(ShellWithChip, TheEmulatedChipIsFoundWithoutTheOption) {
  // Used as a plain object and not as a fixture, which works because the class defines TestBody
  // itself. Being declared first, it is destroyed last.
  InTempDirectory directory;
  ym3812::Chip chip;
  chip.Reset();
  // Detection talks to the emulated chip here, not to the canned timer answers of the fixture's
  // platform. The chip is declared earlier and so outlives the platform that points to it.
  ScriptedPlatform platform(&chip);
  platform.Type("\r");
  Program p(platform);
  std::ostringstream terminal;
  ASSERT_TRUE(StartUp(p, {}, terminal));
  EXPECT_FALSE(p.OverrideDetection);
  EXPECT_TRUE(terminal.str().empty());
  EXPECT_EQ(p.screen().columns, 90);
}

}  // namespace
}  // namespace klar
