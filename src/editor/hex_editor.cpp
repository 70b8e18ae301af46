#include "editor/hex_editor.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "screen/hex_text.h"
#include "screen/primitives.h"
#include "screen/text_input.h"

namespace r5x {

namespace {

constexpr std::string_view kHeaderLeft = "       0  1  2  3  4  5  6  7";
constexpr std::string_view kHeaderRight = "  - 8  9  A  B  C  D  E  F         ASCII ";
constexpr int kHeaderDashes = 78;
// 76 characters; 27, 24, 25, 26 are the arrow glyphs.
constexpr std::string_view kHelpLine =
    " Alt-A : Go to address  PgUp  PgDn  Home  End  ^Home  ^End   Esc   \x1b\x18\x19\x1a     ";

// The block that marks the byte an Alt-A just reached.
constexpr CursorShape kBlockCursor{1, 12};

// The screen under the Alt-A box and its shadow (SaveRect arguments).
constexpr int kSaveX1 = 23, kSaveY1 = 11, kSaveX2 = 47, kSaveY2 = 14;
constexpr int kAddressFieldLength = 5;

constexpr int kCharacterColumn = 61;  // data-window column of byte 0's character

constexpr int kBufferEnd = kBufferTop + 1;

char Shown(uint8_t byte) { return (byte >= 32 && byte <= 127) ? static_cast<char>(byte) : '.'; }

bool IsHexDigit(uint8_t ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); }

void Beep(TextConsole& con) { con.WriteChar(Control::Beep); }

void GoToCursor(TextConsole& con, const EditorCursor& cursor) {
  con.GotoXY(cursor.column, cursor.row);
}

// One data row from the cursor: address, 16 pairs, their characters. Addresses past
// the buffer show "--" and are never read.
void DrawRow(const EditorWork& work, int rowStart) {
  TextConsole& con = work.con;
  std::string characters;
  for (int a = rowStart; a < rowStart + 16; ++a) {
    if (a == rowStart + 8) con.Write("- ");
    if (a == rowStart) {
      con.TextColor(Colour::LightGrey);
      con.Write("  " + WordToHex(static_cast<uint16_t>(a)) + " ");
      con.TextColor(Colour::Cyan);
    }
    if (a <= kBufferTop) {
      const uint8_t byte = work.buffer[static_cast<size_t>(a)];
      con.Write(ByteToHex(byte) + " ");
      characters += Shown(byte);
    } else {
      con.Write("-- ");
      characters += '-';
    }
  }
  con.TextColor(Colour::Yellow);
  con.Write("   " + characters);
}

// A multiple of 16 from 0 to 0x1F00, so the page has 16 full rows inside the buffer.
uint16_t SoundPageStart(int32_t start) {
  return static_cast<uint16_t>(std::clamp<int32_t>(start, 0, kLastPageStart) & ~0x0F);
}

// Shows the page from `start` (made sound first) and remembers it in EditorStart,
// where the next run of the editor opens.
void ShowPage(const EditorWork& work, EditorCursor& cursor, int32_t start) {
  uint16_t page = SoundPageStart(start);
  work.editorStart = page;
  work.con.GotoXY(1, 1);
  DrawEditorPage(work, page);
  cursor.pageEnd = page;
}

void DrawHeader(TextConsole& con) {
  con.HighVideo();
  con.NormVideo();
  con.Window(2, 5, 80, 24);
  con.TextColor(Colour::Yellow);
  con.Write(std::string(kHeaderLeft) + std::string(kHeaderRight));
  con.LineBreak();
  con.Write(std::string(kHeaderDashes, '-'));
  con.LineBreak();
}

void DrawHelpLine(TextConsole& con) {
  con.GotoXY(2, 20);
  con.TextBackground(Colour::LightGrey);
  con.TextColor(Colour::Yellow);
  con.Write(kHelpLine);
}

void OpenEditor(const EditorWork& work, EditorCursor& cursor) {
  TextConsole& con = work.con;
  con.Window(1, 1, 80, 25);
  ShadeRect(con, 1, 5, 79, 22, Colour::Blue);
  DrawHeader(con);
  DrawHelpLine(con);
  con.TextBackground(Colour::Black);
  con.TextColor(Colour::Cyan);
  con.Window(2, 7, 79, 23);  // the data window
  ShowPage(work, cursor, PageStartFor(work.editorStart));
  cursor.column = kFirstByteColumn;
  cursor.row = 1;
  GoToCursor(con, cursor);
}

void CloseEditor(TextConsole& con) {
  con.TextBackground(Colour::Blue);
  con.Window(2, 5, 79, 23);
  con.ClearWindow();
}

enum class Move { Done, AtEdge, NotAMove };

// The cursor keys; the page never scrolls by rows.
Move MoveCursor(EditorCursor& cursor, uint16_t code) {
  int& column = cursor.column;
  int& row = cursor.row;
  switch (code) {
    case Key::Home:
      column = kFirstByteColumn;
      return Move::Done;
    case Key::End:
      column = kLastByteColumn;
      return Move::Done;
    case Key::CtrlHome:
      column = kFirstByteColumn;
      row = 1;
      return Move::Done;
    case Key::CtrlEnd:
      column = kLastByteColumn;
      row = kRowsPerPage;
      return Move::Done;
    case Key::Up:
      if (row == 1) return Move::AtEdge;
      --row;
      return Move::Done;
    case Key::Down:
      if (row == kRowsPerPage) return Move::AtEdge;
      ++row;
      return Move::Done;
    case Key::Left:
      if (column == kFirstByteColumn) return Move::AtEdge;
      column = column == kMidRightColumn ? kMidLeftColumn : column - 3;
      return Move::Done;
    case Key::Right:
      if (column == kLastByteColumn) return Move::AtEdge;
      column = column == kMidLeftColumn ? kMidRightColumn : column + 3;
      return Move::Done;
    default:
      return Move::NotAMove;
  }
}

void PageUp(const EditorWork& work, EditorCursor& cursor) {
  const auto previous = static_cast<int16_t>(cursor.pageEnd - 2 * kPageBytes);
  if (previous >= 0)
    ShowPage(work, cursor, previous);
  else if (work.editorStart != 0)
    ShowPage(work, cursor, 0);
}

// Bounded by the buffer, not by the device.
void PageDown(const EditorWork& work, EditorCursor& cursor) {
  if (cursor.pageEnd >= kBufferEnd) return;
  const int next = cursor.pageEnd + 255 >= kBufferTop ? kLastPageStart : cursor.pageEnd;
  ShowPage(work, cursor, next);
}

// The page an address outside the shown one opens: the device's last page for an
// address above the device.
int PageStartForAddress(const EditorWork& work, uint16_t address) {
  int start = address & 0x1FF0;
  if (start + 255 > work.deviceTop) start = work.deviceTop - 255;
  return start;
}

bool OnPage(const EditorCursor& cursor, uint16_t address) {
  const int start = cursor.pageStart();
  return address >= start && address <= start + kPageBytes - 1;
}

int RowOf(const EditorCursor& cursor, uint16_t address) {
  const int offset = address - cursor.pageStart();
  return std::min(offset / 16 + 1, kRowsPerPage);
}

// Draws the Alt-A box over the saved screen and reads the address text.
std::string AskAddress(TextConsole& con) {
  ShadeRect(con, 24, 12, 47, 14, Colour::Black);
  FillRect(con, 23, 11, 45, 13, Colour::LightGrey);
  con.TextColor(Colour::White);
  con.TextBackground(Colour::LightGrey);
  DrawBox(con, 24, 5, 44, 7);
  con.TextColor(Colour::Yellow);
  con.GotoXY(26, 6);
  con.Write("ADDRESS : ");
  std::string text;
  ReadLine(con, text, kAddressFieldLength);
  return text;
}

// Alt-A; false when the user cancelled with Esc.
bool GoToAddress(const EditorWork& work, EditorCursor& cursor) {
  TextConsole& con = work.con;
  ScreenSaveArea area{};
  SaveRect(con, kSaveX1, kSaveY1, kSaveX2, kSaveY2, area);
  const std::string text = AskAddress(con);
  if (text == EscText) {
    RestoreRect(con, kSaveX1, kSaveY1, kSaveX2, kSaveY2, area);
    return false;
  }
  const uint16_t address = HexToWord(text);
  cursor.column = ByteColumn(address & 15);
  if (OnPage(cursor, address))
    RestoreRect(con, kSaveX1, kSaveY1, kSaveX2, kSaveY2, area);
  else
    ShowPage(work, cursor, PageStartForAddress(work, address));  // covers the box
  cursor.row = RowOf(cursor, address);
  return true;
}

// One extended key; true when it leaves the block cursor on.
bool HandleExtendedKey(const EditorWork& work, EditorCursor& cursor, uint16_t code) {
  bool block = false;
  switch (code) {
    case Key::AltA:
      block = GoToAddress(work, cursor);
      break;
    case Key::PgUp:
      PageUp(work, cursor);
      break;
    case Key::PgDn:
      PageDown(work, cursor);
      break;
    default:
      if (MoveCursor(cursor, code) == Move::AtEdge) Beep(work.con);
  }
  GoToCursor(work.con, cursor);
  return block;
}

void SetCursorShape(const EditorWork& work, CursorShape shape) {
  work.cursorShape = shape;
  ApplyCursorShape(work.con, work.cursorShape);
}

// The second digit of a byte, with Backspace back to the first; false after Esc.
bool ReadSecondDigit(TextConsole& con, int nextColumn, std::string& digits) {
  while (digits.size() < 2) {
    uint8_t ch = 0;
    const uint16_t code = ReadKeyCode(con, ch);
    const bool ordinary = code == 0 && ch != 0;
    ch = UpCase(ch);
    if (ordinary && ch == Key::Esc) return false;
    if (ordinary && ch == Key::Backspace) {
      if (con.WhereX() == nextColumn) {
        con.WriteChar(Control::Back);  // the digit stays visible until overwritten
        digits.clear();
      }
    } else if (ordinary && IsHexDigit(ch)) {
      con.WriteChar(ch);
      digits += static_cast<char>(ch);
    } else {
      Beep(con);
    }
  }
  return true;
}

void AdvanceAfterEdit(EditorCursor& cursor) {
  if (cursor.column == kLastByteColumn) {
    if (cursor.row < kRowsPerPage) {
      cursor.column = kFirstByteColumn;
      ++cursor.row;
    }
  } else {
    cursor.column = cursor.column == kMidLeftColumn ? kMidRightColumn : cursor.column + 3;
  }
}

}  // namespace

uint16_t PageStartFor(int32_t requested) {
  // The page starts at the low 16 bits of the request.
  return requested < kPageBytes ? uint16_t{0} : SoundPageStart(requested & 0xFFFF);
}

void DrawEditorPage(const EditorWork& work, uint16_t& page) {
  TextConsole& con = work.con;
  con.TextBackground(Colour::Blue);
  ShadeRect(con, 1, 4, 79, 23, Colour::Blue);
  con.LowVideo();
  int rowStart = page;
  for (int row = 1; row <= kRowsPerPage; ++row) {
    const int last = rowStart + 15;
    DrawRow(work, rowStart);
    // The last row ends without a line break, so the window never scrolls.
    if (last >= kBufferTop || row == kRowsPerPage) {
      page = static_cast<uint16_t>(last + 1);
      return;
    }
    con.LineBreak();
    rowStart = last + 1;
  }
}

uint16_t CursorAddress(const EditorCursor& cursor) {
  const int n = (cursor.column - kFirstByteColumn) / 3;
  return static_cast<uint16_t>((cursor.pageStart() + (cursor.row - 1) * 16 + n) & kBufferTop);
}

void EditByte(const EditorWork& work, EditorCursor& cursor, uint8_t& ch) {
  TextConsole& con = work.con;
  const int nextColumn = con.WhereX() + 1;
  ch = UpCase(ch);
  if (ch == Key::Esc || !IsHexDigit(ch)) return;
  con.SetTextAttr(Attr(Colour::Yellow, Colour::Blue));
  const uint16_t address = CursorAddress(cursor);
  con.WriteChar(ch);
  con.WriteChar(' ');
  con.WriteChar(Control::Back);
  std::string digits(1, static_cast<char>(ch));
  if (!ReadSecondDigit(con, nextColumn, digits)) {
    ch = Key::Esc;
    return;
  }
  const auto value = static_cast<uint8_t>(HexToWord(digits));
  con.GotoXY(kCharacterColumn + (cursor.column - kFirstByteColumn) / 3, cursor.row);
  con.WriteChar(static_cast<uint8_t>(Shown(value)));
  AdvanceAfterEdit(cursor);
  GoToCursor(con, cursor);
  work.buffer[address] = value;
}

void HexEditor(const EditorWork& work, int16_t& barStep) {
  (void)barStep;  // the editor never moves along the bar
  TextConsole& con = work.con;
  EditorCursor cursor;
  OpenEditor(work, cursor);
  uint8_t ch = 0;
  do {
    con.SetTextAttr(Attr(Colour::Cyan, Colour::Black));
    const uint16_t code = ReadKeyCode(con, ch);
    bool block = false;
    if (ch != 0) {
      SetCursorShape(work, work.startCursorShape);
      EditByte(work, cursor, ch);
    } else {
      block = HandleExtendedKey(work, cursor, code);
    }
    SetCursorShape(work, block ? kBlockCursor : work.startCursorShape);
  } while (ch != Key::Esc);
  CloseEditor(con);
}

}  // namespace r5x
