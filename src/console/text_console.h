#pragma once
// The 80 x 25 text screen the whole program draws on: character-and-attribute cells,
// a text window with a cursor and a current attribute, and key input. A front end
// (terminal, headless) presents the cells and delivers the keys.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace r5x {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Attribute byte: foreground in bits 0-3, background in bits 4-6, blink in bit 7.
constexpr uint8_t Attr(int fg, int bg) {
  return static_cast<uint8_t>((fg & 0x0F) | ((bg & 7) << 4));
}

namespace Colour {
constexpr int Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
              LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
              LightRed = 12, LightMagenta = 13, Yellow = 14, White = 15;
}

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// First and last scan line of the text cursor. first > last hides it (1, 0).
struct CursorShape {
  uint8_t first = 6;
  uint8_t last = 7;
  bool operator==(const CursorShape&) const = default;
};

// What a front end shows: every cell, the cursor's screen cell (1-based) and its shape.
struct Screen {
  std::array<Cell, kScreenColumns * kScreenRows> cells{};
  int cursorColumn = 1;
  int cursorRow = 1;
  CursorShape shape{};
  // 1-based screen column and row; both must be on the screen.
  Cell& at(int column, int row) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& at(int column, int row) const {
    return cells[(row - 1) * kScreenColumns + (column - 1)];
  }
};

// Sentinel a front end returns from ReadByte when no key will ever come again
// (a key script ran dry, the terminal went away).
constexpr int kInputEnded = -1;

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Next key byte: an ordinary character, or 0 followed (next call) by a PC scan code.
  virtual int ReadByte() = 0;
  virtual void Beep() = 0;
  // Present the screen now (called before every key wait).
  virtual void Show(const Screen& screen) = 0;
  // Present the screen when the front end sees fit (called on Flush, while an operation
  // runs): a terminal draws at most every few milliseconds, and the next Show draws what
  // is left at the latest.
  virtual void Update(const Screen& screen) { Show(screen); }
  // Give the terminal to a child process and take it back.
  virtual void Suspend() {}
  virtual void Resume() {}
};

class TextConsole {
 public:
  explicit TextConsole(ConsoleDevice& device);

  // Opens the screen: the whole screen is the window, the normal attribute is recorded
  // from the cell under the cursor.
  void Start();

  // Text window in 1-based screen coordinates; ignored when not on the screen.
  // The cursor goes to the window's top-left cell.
  void Window(int x1, int y1, int x2, int y2);
  // Cursor at column x, row y of the window (1-based); ignored outside the window.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  int WindowLeft() const { return winLeft_; }
  int WindowTop() const { return winTop_; }
  int WindowRight() const { return winRight_; }
  int WindowBottom() const { return winBottom_; }

  // Text output at the cursor in the current attribute, with wrap, scroll and the
  // control characters 7 (beep), 8 (back), 10 (line feed), 13 (carriage return).
  void Write(std::string_view text);
  void WriteChar(uint8_t ch);
  void LineBreak();  // 13 then 10
  void ClearWindow();
  void ClearToEndOfLine();
  void DeleteLine();

  uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(uint8_t attr) { attr_ = attr; }
  void TextColor(int colour);       // bits 0-3 = colour, blink cleared
  void TextBackground(int colour);  // bits 4-6 = colour & 7
  void LowVideo();
  void HighVideo();
  void NormVideo();
  uint8_t NormalAttr() const { return normalAttr_; }

  // Direct cell access at absolute 1-based screen positions; off-screen reads give a
  // blank cell and off-screen writes are dropped.
  Cell ReadCell(int column, int row) const;
  void WriteCell(int column, int row, Cell cell);

  void SetCursorShape(CursorShape shape);
  CursorShape GetCursorShape() const { return screen_.shape; }

  // Waits for a key. After the input has ended every read gives Esc (27), so every
  // dialog closes and the main bar moves to Quit.
  uint8_t ReadKey();
  bool InputEnded() const { return inputEnded_; }
  // What runs at each key wait, where no operation is under way (the trace written out);
  // it must not wait.
  void SetKeyWaitAction(std::function<void()> action) { keyWait_ = std::move(action); }

  // Shows the screen soon (progress marks during long operations); the next key wait
  // shows it at the latest.
  void Flush();
  void Suspend() { device_.Suspend(); }
  void Resume() { device_.Resume(); }

  const Screen& screen() const { return screen_; }
  Screen& screen() { return screen_; }
  ConsoleDevice& device() { return device_; }

 private:
  void NewLine();
  void ScrollUp();
  void Put(uint8_t ch);

  ConsoleDevice& device_;
  std::function<void()> keyWait_;
  Screen screen_{};
  int winLeft_ = 1, winTop_ = 1, winRight_ = kScreenColumns, winBottom_ = kScreenRows;
  uint8_t attr_ = 0x07;
  uint8_t normalAttr_ = 0x07;
  bool inputEnded_ = false;
};

}  // namespace r5x
