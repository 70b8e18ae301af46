#pragma once
// The PC cursor shapes on a terminal, as far as it can show them: hidden, an underline,
// a block. Call after the screen is open; output goes out with the next refresh.

#include "console/text_console.h"

namespace r5x {

class TerminalCursor {
 public:
  // `output`: the descriptor curses writes to, where the cursor styles go as well.
  explicit TerminalCursor(int output);

  // Shows the shape; `onScreen` is false when the cursor's cell is not on the terminal.
  void Apply(CursorShape shape, bool onScreen);
  // Hands the terminal's own cursor style back (before a child shell or the end).
  void Restore();

 private:
  enum class Kind { Unknown, Hidden, Line, Block };
  static Kind KindOf(CursorShape shape);

  int output_;
  const char* setStyle_ = nullptr;    // DECSCUSR, when the terminal has it
  const char* resetStyle_ = nullptr;  // its default style
  Kind shown_ = Kind::Unknown;
  bool styled_ = false;
};

}  // namespace r5x
