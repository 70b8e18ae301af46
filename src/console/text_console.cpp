#include "console/text_console.h"

#include "console/keys.h"
#include "host/process.h"

namespace r5x {

namespace {
bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}
}  // namespace

TextConsole::TextConsole(ConsoleDevice& device) : device_(device) {}

void TextConsole::Start() {
  winLeft_ = 1;
  winTop_ = 1;
  winRight_ = kScreenColumns;
  winBottom_ = kScreenRows;
  normalAttr_ =
      static_cast<uint8_t>(screen_.at(screen_.cursorColumn, screen_.cursorRow).attr & 0x7F);
  attr_ = normalAttr_;
}

void TextConsole::Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  winLeft_ = x1;
  winTop_ = y1;
  winRight_ = x2;
  winBottom_ = y2;
  screen_.cursorColumn = x1;
  screen_.cursorRow = y1;
}

void TextConsole::GotoXY(int x, int y) {
  const int column = winLeft_ + x - 1;
  const int row = winTop_ + y - 1;
  if (x < 1 || y < 1 || column > winRight_ || row > winBottom_) return;
  screen_.cursorColumn = column;
  screen_.cursorRow = row;
}

int TextConsole::WhereX() const { return screen_.cursorColumn - winLeft_ + 1; }
int TextConsole::WhereY() const { return screen_.cursorRow - winTop_ + 1; }

void TextConsole::Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void TextConsole::WriteChar(uint8_t ch) {
  switch (ch) {
    case Control::Beep:
      device_.Beep();
      return;
    case Control::Back:
      if (screen_.cursorColumn > winLeft_) --screen_.cursorColumn;
      return;
    case Control::LineFeed:
      NewLine();
      return;
    case Control::Return:
      screen_.cursorColumn = winLeft_;
      return;
    default:
      Put(ch);
  }
}

void TextConsole::Put(uint8_t ch) {
  screen_.at(screen_.cursorColumn, screen_.cursorRow) = Cell{ch, attr_};
  if (screen_.cursorColumn < winRight_) {
    ++screen_.cursorColumn;
    return;
  }
  // Past the window's last column the text goes on at the start of the next line.
  screen_.cursorColumn = winLeft_;
  NewLine();
}

void TextConsole::NewLine() {
  if (screen_.cursorRow < winBottom_) {
    ++screen_.cursorRow;
    return;
  }
  ScrollUp();
}

void TextConsole::ScrollUp() {
  for (int row = winTop_; row < winBottom_; ++row)
    for (int column = winLeft_; column <= winRight_; ++column)
      screen_.at(column, row) = screen_.at(column, row + 1);
  for (int column = winLeft_; column <= winRight_; ++column)
    screen_.at(column, winBottom_) = Cell{' ', attr_};
}

void TextConsole::LineBreak() {
  WriteChar(Control::Return);
  WriteChar(10);
}

void TextConsole::ClearWindow() {
  for (int row = winTop_; row <= winBottom_; ++row)
    for (int column = winLeft_; column <= winRight_; ++column)
      screen_.at(column, row) = Cell{' ', attr_};
  screen_.cursorColumn = winLeft_;
  screen_.cursorRow = winTop_;
}

void TextConsole::ClearToEndOfLine() {
  for (int column = screen_.cursorColumn; column <= winRight_; ++column)
    screen_.at(column, screen_.cursorRow) = Cell{' ', attr_};
}

void TextConsole::DeleteLine() {
  for (int row = screen_.cursorRow; row < winBottom_; ++row)
    for (int column = winLeft_; column <= winRight_; ++column)
      screen_.at(column, row) = screen_.at(column, row + 1);
  for (int column = winLeft_; column <= winRight_; ++column)
    screen_.at(column, winBottom_) = Cell{' ', attr_};
}

void TextConsole::TextColor(int colour) {
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | (colour & 0x0F));
}

void TextConsole::TextBackground(int colour) {
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((colour & 7) << 4));
}

void TextConsole::LowVideo() { attr_ = static_cast<uint8_t>(attr_ & ~0x08); }
void TextConsole::HighVideo() { attr_ = static_cast<uint8_t>(attr_ | 0x08); }
void TextConsole::NormVideo() { attr_ = normalAttr_; }

Cell TextConsole::ReadCell(int column, int row) const {
  if (!OnScreen(column, row)) return Cell{};
  return screen_.at(column, row);
}

void TextConsole::WriteCell(int column, int row, Cell cell) {
  if (OnScreen(column, row)) screen_.at(column, row) = cell;
}

void TextConsole::SetCursorShape(CursorShape shape) { screen_.shape = shape; }

uint8_t TextConsole::ReadKey() {
  StopIfRequested();
  if (inputEnded_) return Key::Esc;
  device_.Show(screen_);
  TakeDeferredStop();  // the adapter is idle at every key wait
  if (keyWait_) keyWait_();
  const int key = device_.ReadByte();
  StopIfRequested();
  if (key == kInputEnded || key < 0) {
    inputEnded_ = true;
    return Key::Esc;
  }
  return static_cast<uint8_t>(key);
}

void TextConsole::Flush() { device_.Update(screen_); }

}  // namespace r5x
