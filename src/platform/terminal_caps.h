#pragma once
// What the terminal's description (terminfo) says about it, read before the screen opens.

namespace r5x {

// Whether the terminal on standard output has a line drawing set (smacs and acsc).
bool TerminalHasLineDrawing();

}  // namespace r5x
