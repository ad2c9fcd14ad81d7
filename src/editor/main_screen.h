// The main screen's head (lines 1 to 7): the menu with its active mark, the song's status
// fields, and the two level displays that move while a song plays: 45 note meters in the
// top right corner and a bar per channel over the pattern view.
#pragma once

#include <cstdint>
#include <string_view>

namespace klar {

struct Program;

constexpr int kMenuEntries = 14;
constexpr int kQuitMenuEntry = 10;
constexpr uint8_t kHighlightAttr = 0x1F;  // white on blue
constexpr uint8_t kNormalAttr = 0x07;     // light grey on black

void DrawMainScreen(Program& p);

void HighlightMenuItem(Program& p);    // paints entry SelectedMenuItem white on blue
void UnhighlightMenuItem(Program& p);  // and back to light grey on black
// Unmarks the active entry, makes `entry` the active one and marks it.
void MarkMenuItem(Program& p, int entry);
// The two attributes for `count` cells from (column, line), both counted from 0.
void HighlightCells(Program& p, int count, int column0, int line0);
void NormalCells(Program& p, int count, int column0, int line0);

void ShowOrderPosition(Program& p);
void ShowPatternNumber(Program& p);
void ShowInstrument(Program& p);
void ShowOctave(Program& p);
void ShowMemory(Program& p);
// Also sets CallsPerSecond from Bpm.
void ShowTempo(Program& p);
void ShowPlayTime(Program& p);
void ShowVoiceState(Program& p, int channel);
void ShowSongLength(Program& p);
void ShowRestartPosition(Program& p);
// The text cursor onto the pattern cursor (line 19).
void PlaceCursor(Program& p);

// Line 4 from column 1: the bell and `message` in white, a wait for one key, then
// `PlaceCursor` and the line blanked (`blanks` cells) again.
void ShowErrorMessage(Program& p, std::string_view message, int blanks);
// "Out of Memory! press any key", for a pattern that could not be had.
void ShowOutOfMemory(Program& p);

// --- meters -------------------------------------------------------------------------
// Clears the meters and covers lines 1 to 4 right of column 42 with the meter area.
void DrawMeterFrame(Program& p);
// A note struck on a channel: both meters jump to the instrument's loudness.
void SetNoteMeters(Program& p, int note, int channel);
// Once per tick while playing: the meters fall and the note meters are drawn.
void UpdateMeters(Program& p);
// The channel bars over the pattern view (only the attributes of the instrument columns).
void DrawChannelMeters(Program& p);

}  // namespace klar
