#pragma once
// Boxes, frames, shadows, saved screen rectangles, cursor shapes and key codes.
// Rectangle operations take absolute positions: column x counted from 0, row y from 1;
// cells off the screen are skipped, never touched.

#include <array>
#include <cstdint>
#include <string_view>

#include "console/keys.h"
#include "console/text_console.h"

namespace r5x {

using ScreenSaveArea = std::array<Cell, 601>;

// Single-line box through the text output, in window coordinates.
void DrawBox(TextConsole& con, int x1, int y1, int x2, int y2);
// 0 and the character for an ordinary key; the scan code (character 0) for an extended one.
uint16_t ReadKeyCode(TextConsole& con, uint8_t& ch);
// Waits for one key, an extended key read whole; its character (0 for an extended key).
uint8_t WaitForKey(TextConsole& con);
// Writes `text` at column x, row y of the current window, in the current colours or in
// the given foreground.
void WriteAt(TextConsole& con, int x, int y, std::string_view text);
void WriteAt(TextConsole& con, int x, int y, int colour, std::string_view text);
void ShowCursor(TextConsole& con);
void HideCursor(TextConsole& con);
void FillRect(TextConsole& con, int x1, int y1, int x2, int y2, int colour);
void ShadeRect(TextConsole& con, int x1, int y1, int x2, int y2, int colour);
// At most 601 cells are saved; cells beyond that are neither saved nor restored.
void SaveRect(TextConsole& con, int x1, int y1, int x2, int y2, ScreenSaveArea& area);
void RestoreRect(TextConsole& con, int x1, int y1, int x2, int y2, const ScreenSaveArea& area);
// Frame written straight into the cells; column and row 1-based.
void DrawFrame(TextConsole& con, char horizontal, char vertical, uint8_t column, uint8_t row,
               uint8_t width, uint8_t height, uint8_t attr);
void ReadCursorShape(TextConsole& con, CursorShape& shape);
void ApplyCursorShape(TextConsole& con, const CursorShape& shape);
// There is one screen memory here; kept so start-up reads as it always has.
void BindScreen(TextConsole& con);

}  // namespace r5x
