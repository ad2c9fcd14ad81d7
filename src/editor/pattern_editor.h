// Editing the current pattern from the keyboard: the cursor over the fields of the nine
// channels, note keys played on a piano layout of the keyboard, hexadecimal digits for
// instrument, command and parameter, clearing cells, and switching patterns by number or
// by the order list. Everything works on the EditBuffer; the view is redrawn as it changes.
//
// Cursor fields of a channel (CursorField, offset of the field in CursorColumn):
//   0 note (3 cells)   1 instrument high   2 instrument low   3 command   4 x   5 y
//    offset 0            3                   4                  5           6     7
// CursorColumn = 9 x CurrentChannel + offset; the text cursor stands at column
// CursorColumn + 8 of line 19.
#pragma once

#include <cstdint>

namespace klar {

struct Program;

// --- cursor -----------------------------------------------------------------------
// One field right / left; past the last field of channel 9 to the note of channel 1 and
// back. The row stays.
void MoveCursorRight(Program& p);
void MoveCursorLeft(Program& p);
// The same field of the next / previous channel, wrapping between channels 9 and 1.
void NextChannel(Program& p);
void PreviousChannel(Program& p);
// F5..F9: the cursor row to `row` and the view redrawn around it.
void JumpToRow(Program& p, int row);

// --- patterns ---------------------------------------------------------------------
// PgDn: the next pattern by number, allocated when it is new. When there is no room for
// it, shows the out-of-memory message, stays on the current pattern and returns false.
bool NextPattern(Program& p);
// PgUp: the previous pattern by number; an empty last pattern left behind is freed.
void PreviousPattern(Program& p);
// Ctrl+PgUp / Ctrl+PgDn: one order position back / on and its pattern, when that entry
// names an allocated pattern; otherwise nothing moves.
void PreviousOrderPosition(Program& p);
void NextOrderPosition(Program& p);

// --- entering ---------------------------------------------------------------------
// The note of the physical key last pressed (LastScanCode) in the current octave, or 0
// for a key that is not a note key or a note above B-7.
int KeyToNote(Program& p);
// Typed character `ch` in the note field in edit mode: plays the note on CurrentChannel
// and writes it with CurrentInstrument into the cell, then one row down.
void EnterNote(Program& p, uint8_t ch);
// With edit mode off: only plays the note of a note key.
void PreviewKeyNote(Program& p, uint8_t ch);
// Digits for the fields 1..5; anything else is ignored. The instrument digits always
// move one row down, the command and parameter digits only with AutoLineFeed on.
void EnterInstrumentHigh(Program& p, uint8_t ch);  // "0" or "1"
void EnterInstrumentLow(Program& p, uint8_t ch);   // "0".."F"
void EnterCommand(Program& p, uint8_t ch);
void EnterParameterX(Program& p, uint8_t ch);
void EnterParameterY(Program& p, uint8_t ch);
// The entry action of the field under the cursor (edit mode on).
void EnterField(Program& p, uint8_t ch);

// Del held: the whole cell cleared / right Shift with Del: the field under the cursor
// (note, instrument, or command with both parameter digits); then one row down.
void DeleteCell(Program& p);
void DeleteField(Program& p);

// --- switches ---------------------------------------------------------------------
void OctaveUp(Program& p);    // Shift+F1: OctaveBase + 12 below 84
void OctaveDown(Program& p);  // Alt+F1: OctaveBase - 12 above 0
void ToggleMarkEvery4thLine(Program& p);
void ToggleAutoLineFeed(Program& p);
// Space: edit mode on (blue border) or off (black border).
void ToggleEditMode(Program& p);

}  // namespace klar
