#include "files/file_dialog.h"

namespace r5x {

namespace {
// SaveRect arguments of the area under the dialog: screen columns 28 to 78, rows 9 to 14.
constexpr int kSaveX1 = 27, kSaveY1 = 9, kSaveX2 = 77, kSaveY2 = 14;
}  // namespace

void OpenFileDialog(TextConsole& con, std::string_view title, ScreenSaveArea& saved) {
  SaveRect(con, kSaveX1, kSaveY1, kSaveX2, kSaveY2, saved);
  FillRect(con, 27, 9, 76, 13, Colour::Black);
  DrawFrame(con, 'd', 'd', 28, 9, 50, 5, Attr(Colour::White, Colour::Black));
  ShadeRect(con, 28, 10, 77, 14, Colour::Black);
  ShadeRect(con, 27, 9, 76, 13, Colour::LightGrey);
  con.Window(2, 5, 79, 24);  // the handler window: the title's position is given in it
  con.TextColor(Colour::Yellow);
  con.TextBackground(Colour::LightCyan);  // the background keeps 3: cyan
  con.GotoXY(45, 5);
  con.Write(title);
  con.Window(29, 10, 76, 12);
}

void CloseFileDialog(TextConsole& con, const ScreenSaveArea& saved) {
  RestoreRect(con, kSaveX1, kSaveY1, kSaveX2, kSaveY2, saved);
}

void SetBlink(TextConsole& con, bool on) {
  const uint8_t attr = con.TextAttr();
  con.SetTextAttr(static_cast<uint8_t>(on ? (attr | 0x80) : (attr & 0x7F)));
}

}  // namespace r5x
