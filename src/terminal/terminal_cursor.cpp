#include "terminal/terminal_cursor.h"

#include "host/process.h"
#include "terminal/terminal_curses.h"
// term.h defines many short macros; it stays in this file.
#include <term.h>

namespace r5x {

namespace {
// The terminfo string, or nullptr when the terminal has none.
const char* StringCapability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// Sent at once, ahead of what curses holds in its buffer, to where curses writes (inside
// a frame, the frame). The style strings carry no padding, so they go out as they are.
void Send(int output, const char* sequence) { WriteText(output, sequence); }

// DECSCUSR styles: the PC cursor blinks.
constexpr int kBlinkingBlock = 1;
constexpr int kBlinkingUnderline = 3;
}  // namespace

TerminalCursor::TerminalCursor(int output)
    : output_(output), setStyle_(StringCapability("Ss")), resetStyle_(StringCapability("Se")) {}

TerminalCursor::Kind TerminalCursor::KindOf(CursorShape shape) {
  // The display shows no cursor when the start line is below the end line or has the
  // "cursor off" bit (0x20) set.
  if (shape.first > shape.last || (shape.first & 0x20)) return Kind::Hidden;
  return shape.last - shape.first >= 3 ? Kind::Block : Kind::Line;
}

void TerminalCursor::Apply(CursorShape shape, bool onScreen) {
  const Kind kind = onScreen ? KindOf(shape) : Kind::Hidden;
  if (kind == shown_) return;
  shown_ = kind;
  if (kind == Kind::Hidden) {
    curs_set(0);
    return;
  }
  if (setStyle_ != nullptr) {
    curs_set(1);
    Send(output_, tiparm(setStyle_, kind == Kind::Block ? kBlinkingBlock : kBlinkingUnderline));
    styled_ = true;
    return;
  }
  // Without styles the "very visible" cursor is the nearest to a block.
  if (kind == Kind::Line || curs_set(2) == ERR) curs_set(1);
}

void TerminalCursor::Restore() {
  if (styled_ && resetStyle_ != nullptr) Send(output_, resetStyle_);
  styled_ = false;
  shown_ = Kind::Unknown;
}

}  // namespace r5x
