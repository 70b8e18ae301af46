#pragma once
// What the terminal's description (terminfo) says about it, read before the screen opens.

#include <optional>

namespace r5x {

// Whether the terminal on standard output has a line drawing set (smacs and acsc);
// nullopt for a terminal that cannot show the full screen at all (unknown, or without
// cursor addressing), whose start fails anyway.
std::optional<bool> TerminalHasLineDrawing();

}  // namespace r5x
