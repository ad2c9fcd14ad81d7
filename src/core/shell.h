// The program's spine: start-up (command line, chip detection, start directory,
// configuration, credits, the 90 x 30 screen, the empty song), the main loop that hands
// each key to the key map, and the shutdown that puts everything back.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/program.h"

namespace klar {

// Exactly "-o" or "-O" as the first argument (after the program name) lets the program
// run without a detected chip; nothing else does.
bool OverrideOptionGiven(const std::vector<std::string>& arguments);

// The whole run: start-up, main loop, shutdown. `terminal` receives what the user reads
// after the window has gone: the no-chip message or the closing banner. Always 0.
int RunKlar(Program& p, const std::vector<std::string>& arguments, std::ostream& terminal);

// The steps, for callers that need them apart (tests, tools). StartUp returns false when
// the program has to end (no chip and no override), after printing why.
bool StartUp(Program& p, const std::vector<std::string>& arguments, std::ostream& terminal);
void MainLoop(Program& p);
void ShutDown(Program& p, std::ostream& terminal);

// The 90 x 30 text mode: the bar glyphs 0xF0..0xFF, colour 5 as dark blue, blinking off.
void SetTrackerScreenMode(Program& p);
// Glyph k (character 0xF0 + k): k empty pixel rows on top, the rest 0xFE.
void LoadBarGlyphs(TextScreen& screen);

// One key as the main loop read it: a character, or an extended code after a 0.
struct MainKey {
  uint8_t code = 0;
  bool extended = false;
};

// --- the key map ------------------------------------------------------------------
// The main loop hands every key it reads to this function (key_map.cpp). Ctrl+Q (character 17) and
// Alt+W (extended 17) come here too, but the quit confirmation after them is the main
// loop's own.
void CarryOutMainKey(Program& p, MainKey key);
// While Del is held in edit mode, before each key is read: the delete action, or its
// variant when right Shift is held as well.
void CarryOutHeldDelete(Program& p, bool variant);

}  // namespace klar
