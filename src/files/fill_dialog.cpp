#include "files/fill_dialog.h"

#include <string>

#include "files/file_dialog.h"
#include "screen/hex_text.h"
#include "screen/primitives.h"
#include "screen/text_input.h"

namespace r5x {

namespace {
// SaveRect arguments of the area under the dialog: screen columns 32 to 70, rows 9 to 14.
constexpr int kSaveX1 = 31, kSaveY1 = 9, kSaveX2 = 69, kSaveY2 = 14;

void DrawFillDialog(TextConsole& con) {
  FillRect(con, 31, 9, 67, 13, Colour::LightGrey);
  ShadeRect(con, 32, 10, 69, 14, Colour::Black);
  con.Window(1, 5, 78, 24);
  DrawFrame(con, 'd', 'd', 33, 9, 35, 5, Attr(Colour::White, Colour::Black));
  ShadeRect(con, 31, 9, 67, 13, Colour::LightGrey);
  con.TextColor(Colour::Yellow);
  con.TextBackground(Colour::LightCyan);  // the background keeps 3: cyan
  con.GotoXY(45, 5);
  con.Write("    FILL    ");
  con.TextBackground(Colour::Black);
  ShowCursor(con);
}

// Writes a label at window (35, y) and reads a field; false on Esc.
bool AskField(TextConsole& con, int y, std::string_view label, int maxLength, uint16_t& value) {
  con.GotoXY(35, y);
  con.Write(label);
  std::string text;
  ReadLine(con, text, maxLength);
  if (text == EscText) return false;
  value = HexToWord(text);
  return true;
}

// The progress mark after `count` bytes, or 0 for none; the counter cycles from 639
// back to 126, so marks come every 128 bytes in cycles of 513.
char ProgressMark(int& count) {
  switch (count) {
    case 127:
      return '-';
    case 255:
      return '/';
    case 383:
      return '|';
    case 511:
      return '\\';
    case 639:
      count = 126;
      return 0;
    default:
      return 0;
  }
}

void FillRange(TextConsole& con, DataBuffer& buffer, int32_t& editorStart, uint16_t start,
               uint16_t end, uint8_t data) {
  editorStart = start;
  con.Write(" ... ");
  const int markX = con.WhereX(), markY = con.WhereY();
  HideCursor(con);
  int count = 0;
  for (uint32_t address = start; address <= end; ++address) {
    buffer[address] = data;
    ++count;
    if (const char mark = ProgressMark(count); mark != 0) {
      con.GotoXY(markX, markY);
      con.WriteChar(static_cast<uint8_t>(mark));
      con.Flush();
    }
  }
  ShowCursor(con);
}

enum class PassEnd { Again, Close };

PassEnd RunFillPass(const FileWork& work) {
  TextConsole& con = work.con;
  con.TextBackground(Colour::LightGrey);
  FillRect(con, 33, 10, 65, 12, Colour::LightGrey);
  uint16_t start = 0, end = 0, data = 0;
  if (!AskField(con, 6, "Start Address : ", 5, start)) return PassEnd::Close;
  if (!AskField(con, 7, "End Address   : ", 5, end)) return PassEnd::Close;
  if (end > kBufferTop) {
    end = kBufferTop;
    con.WriteChar(Control::Beep);
  }
  if (start > end) {
    con.GotoXY(35, 8);
    con.Write("Range error press any key...");
    con.Write("\a\a\a");
    return WaitForKey(con) == Key::Esc ? PassEnd::Close : PassEnd::Again;
  }
  if (!AskField(con, 8, "Data     : ", 2, data)) return PassEnd::Close;
  FillRange(work.con, work.buffer, work.editorStart, start, end, static_cast<uint8_t>(data));
  return PassEnd::Again;
}
}  // namespace

void RunFillDialog(const FileWork& work) {
  TextConsole& con = work.con;
  ScreenSaveArea saved{};
  SaveRect(con, kSaveX1, kSaveY1, kSaveX2, kSaveY2, saved);
  DrawFillDialog(con);
  while (RunFillPass(work) == PassEnd::Again) {
  }
  con.TextBackground(Colour::Blue);
  RestoreRect(con, kSaveX1, kSaveY1, kSaveX2, kSaveY2, saved);
}

}  // namespace r5x
