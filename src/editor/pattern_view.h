// Drawing the pattern view: lines 8 to 30 show 23 rows of the EditBuffer around the
// cursor row, which stands highlighted on line 19. Rows go straight into screen memory,
// and moving one row scrolls the view and draws only three lines.
#pragma once

namespace klar {

struct Program;

constexpr int kCursorLine = 19;  // the line of the current row (1-based)
constexpr int kFirstViewLine = 8;
constexpr int kLastViewLine = 30;

void DrawPatternView(Program& p, int centre);
// One row of the EditBuffer on `line` (1-based) in the normal colours.
void DrawRow(Program& p, int row, int line);
// The highlighted row on the cursor line.
void DrawCurrentRow(Program& p, int row);
// The frame of a row that lies outside the pattern.
void DrawEmptyLine(Program& p, int line);
// CurrentRow one down (63 wraps to 0) / one up (0 wraps to 63), scrolling the view.
void RowDown(Program& p);
void RowUp(Program& p);

}  // namespace klar
