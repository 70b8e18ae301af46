#pragma once
// The Shell command: the user's command interpreter on the whole terminal.

#include <array>

#include "console/text_console.h"

namespace r5x {

class CommandInterpreter;

using ScreenImage = std::array<Cell, kScreenColumns * kScreenRows>;

// Copies of all 2000 cells, row by row from the top-left one; neither touches the
// cursor, the window or the attribute.
void SaveFullScreen(const TextConsole& con, ScreenImage& image);
void RestoreFullScreen(TextConsole& con, ScreenImage image);

// Hands the terminal to `interpreter` (nothing runs when there is none) and puts the
// screen and the attribute back exactly as they were.
void RunShell(TextConsole& con, CommandInterpreter* interpreter);

}  // namespace r5x
