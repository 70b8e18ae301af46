#pragma once
// The console front end for a real terminal (curses): shows the 80 x 25 cells with their
// glyphs and colours and turns the terminal's key sequences into PC keys.

#include <memory>
#include <string>

#include "console/text_console.h"

namespace r5x {

// Takes over the terminal until the device is destroyed, and registers the terminal
// restore as the terminal exit stage (run-time error and signal exits). nullptr, with
// the reason in `error`, when standard input or output is not a terminal or curses
// cannot start on it. Only one may be open at a time.
std::unique_ptr<ConsoleDevice> OpenTerminalConsole(std::string& error);

}  // namespace r5x
