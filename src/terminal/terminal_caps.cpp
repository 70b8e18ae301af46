#include "terminal/terminal_caps.h"

#include <unistd.h>

#include "terminal/terminal_curses.h"
// Alone in this file: its capability macros (lines, columns, ...) clash with plain names.
#include <term.h>

namespace r5x {

namespace {
bool HasCapability(const char* name) {
  const char* text = tigetstr(name);
  return text != nullptr && text != reinterpret_cast<char*>(-1) && *text != '\0';
}
}  // namespace

// A terminal description of its own, dropped again: nothing is written to the terminal,
// so a notice can still go out before the full screen starts.
std::optional<bool> TerminalHasLineDrawing() {
  TERMINAL* const previous = cur_term;
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return std::nullopt;
  std::optional<bool> has;
  if (HasCapability("cup")) has = HasCapability("smacs") && HasCapability("acsc");
  del_curterm(cur_term);
  set_curterm(previous);
  return has;
}

}  // namespace r5x
