// The text screen as the program writes it: cursor output in the current colour (wrapping
// and scrolling like a console), direct writes of whole strings into screen memory, and
// the four input editors for a line of text or a number.
//
// All text arguments are code page 437 bytes; write UTF-8 literals as "..."_cp437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace klar {

struct Program;

constexpr uint8_t kBellChar = 7;

// --- cursor output ------------------------------------------------------------------
// Positions are 1-based, column first.
void GotoXY(Program& p, int column, int row);
int WhereX(Program& p);
int WhereY(Program& p);
void TextColor(Program& p, int colour);       // foreground 0..15
void TextBackground(Program& p, int colour);  // background 0..15 (bit 7: bright, no blink)
// Writes at the cursor and advances it. Past the last column output goes on at column 1
// of the next row; past the last row the screen scrolls up. Character 7 rings the bell,
// 13 returns to column 1, 10 goes one row down, 8 moves one column back.
void Write(Program& p, std::string_view text);
void WriteChar(Program& p, uint8_t ch);
void WriteNumber(Program& p, long value, int width);  // right-aligned in `width` columns
void WriteLine(Program& p, std::string_view text = {});
void ClearScreen(Program& p);  // blanks in the current colour, cursor to (1, 1)

// --- direct writes ------------------------------------------------------------------
// Offset in screen memory of the first cell of `row` (0-based).
int RowOffset(Program& p, int row);
// Stores the string in the current colour from the cursor on and advances the cursor,
// wrapping at the last column but never scrolling; cells below the screen are dropped.
void WriteAtCursor(Program& p, std::string_view text);
// As WriteAtCursor, then the cursor goes to column 1 of the next row.
void WriteLineAtCursor(Program& p, std::string_view text);
void CursorLeft(Program& p);
void SetCursor(Program& p, int column, int row);

// --- input editors ------------------------------------------------------------------
// Keys are read with ReadKeyTicking, so a background song keeps playing.
//
// LineInput edits `text` in a field of `length` (1..255) cells at the cursor; the field
// starts empty whatever `text` held.
//   Esc        returns false, `text` unchanged
//   Enter      stores the typed text and returns true
//   Backspace  deletes the character before the cursor; on a full field the last one in place
//   lowest..highest  typed at the cursor; on the last cell further characters overwrite it
//   extended keys and other characters are ignored
bool LineInput(Program& p, std::string& text, int length, uint8_t lowest, uint8_t highest);
// As LineInput with `first_key` taken as already typed. A held cursor key (up, down,
// left, right) ends the input as Enter does, leaving its extended code to the caller.
bool LineInputFirstKey(Program& p, std::string& text, int length, uint8_t lowest, uint8_t highest,
                       uint8_t first_key);
// Edits a number 0..maximum in a field as wide as `maximum` has digits. An empty Enter
// rings the bell and asks again; a larger number is stored as the maximum; after Esc the
// value stays (lowered to the maximum). The value is shown right-aligned at the end.
// Returns true when a number was entered.
bool NumberInput(Program& p, uint8_t& value, uint8_t maximum);
bool NumberInput(Program& p, uint16_t& value, uint8_t maximum);
// As NumberInput; every attempt starts with `first_key` already typed.
bool NumberInputFirstKey(Program& p, uint8_t& value, uint8_t maximum, uint8_t first_key);
bool NumberInputFirstKey(Program& p, uint16_t& value, uint8_t maximum, uint8_t first_key);

}  // namespace klar
