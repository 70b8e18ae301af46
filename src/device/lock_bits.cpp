#include "device/lock_bits.h"

#include <string>

#include "adapter/device_access.h"
#include "device/device_screen.h"
#include "screen/primitives.h"
#include "screen/text_input.h"

namespace r5x {

namespace {

// The question, piece by piece: the digits in red, the rest in black.
void WriteQuestion(TextConsole& con) {
  struct Piece {
    int colour;
    std::string_view text;
  };
  constexpr Piece kPieces[] = {
      {Colour::Black, "Lock "},   {Colour::Red, "1"},         {Colour::Black, "=Bit or "},
      {Colour::Red, "2"},         {Colour::Black, "=Bit : "}, {Colour::Red, "3"},
      {Colour::Black, "=Bit : "},
  };
  con.GotoXY(23, 10);
  for (const Piece& piece : kPieces) {
    con.TextColor(piece.colour);
    con.Write(piece.text);
  }
}

// Asks at (x, y) until the answer is 1, 2, 3 or Esc; gives the level, or 0 for Esc.
int AskLevel(TextConsole& con, int x, int y) {
  for (;;) {
    con.GotoXY(x, y);
    std::string answer;
    ReadLine(con, answer, 1);
    if (answer == EscText) return 0;
    if (answer == "1" || answer == "2" || answer == "3") return answer[0] - '0';
  }
}

}  // namespace

void RunLockBits(const DeviceWork& work) {
  TextConsole& con = work.con;
  con.Window(1, 1, kScreenColumns, kScreenRows);  // window positions are screen positions
  ScreenSaveArea saved{};
  SaveRect(con, 20, 9, 57, 14, saved);
  FillRect(con, 20, 9, 55, 13, Colour::Black);
  ShadeRect(con, 21, 10, 57, 14, Colour::Black);
  con.TextColor(Colour::Yellow);
  DrawBox(con, 21, 9, 56, 13);
  ShadeRect(con, 20, 9, 55, 13, Colour::LightGrey);
  con.TextBackground(Colour::LightGrey);
  WriteQuestion(con);
  con.TextColor(Colour::White);
  const int answerX = con.WhereX();
  const int answerY = con.WhereY();
  const int level = AskLevel(con, answerX, answerY);
  if (level != 0) {
    ProgramLockBits(work.adapter, level);
    con.GotoXY(23, 11);
    con.Write("Ready...\a");
    WaitForKey(con);
  }
  RestoreRect(con, 20, 9, 57, 14, saved);
}

}  // namespace r5x
