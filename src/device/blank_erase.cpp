#include "device/blank_erase.h"

#include <string>

#include "adapter/device_access.h"
#include "device/device_screen.h"
#include "screen/hex_text.h"
#include "screen/primitives.h"
#include "screen/text_input.h"

namespace r5x {

namespace {

constexpr uint8_t kShadeBlock = 178;

// The box both commands share: screen columns 25 to 46, rows 7 to 11, with a shadow.
// Positions inside it are main-work-window cells (screen column - 1, row - 4).
void OpenBox(TextConsole& con, ScreenSaveArea& saved) {
  SaveRect(con, 24, 7, 47, 12, saved);
  ShadeRect(con, 25, 8, 47, 12, Colour::Black);
  FillRect(con, 24, 7, 45, 10, Colour::LightGrey);
  con.TextColor(Colour::White);
  con.TextBackground(Colour::LightGrey);
  DrawBox(con, 24, 3, 45, 7);
}

void CloseBox(TextConsole& con, const ScreenSaveArea& saved) {
  RestoreRect(con, 24, 7, 47, 12, saved);
}

}  // namespace

void RunBlankCheck(const DeviceWork& work) {
  TextConsole& con = work.con;
  ScreenSaveArea saved{};
  OpenBox(con, saved);
  WriteAt(con, 27, 5, Colour::Blue, std::string(16, static_cast<char>(kShadeBlock)));
  con.GotoXY(27, 5);  // the marks cover the empty bar as the check advances
  con.TextColor(Colour::Yellow);
  HideCursor(con);
  device_screen::ScreenTicks ticks(con);
  const BlankResult result = BlankCheck(work.adapter, ticks, 0, ChipAddress(work.setup.deviceTop));
  // Every byte reads FF with no chip in the socket too: only a chip that answers is blank.
  if (result.blank && !ChipAnswers(work.adapter)) {
    WriteAt(con, 28, 6, Colour::Black, "No chip answers\a");
  } else if (result.blank) {
    WriteAt(con, 28, 6, Colour::Black, "Blank ok...");
  } else {
    const auto failed = static_cast<uint16_t>(result.next - 1);
    WriteAt(con, 28, 6, Colour::Black, "Error at " + WordToHex(failed) + "\a");
  }
  WaitForKey(con);
  CloseBox(con, saved);
}

void RunChipErase(const DeviceWork& work) {
  TextConsole& con = work.con;
  ScreenSaveArea saved{};
  OpenBox(con, saved);
  WriteAt(con, 26, 4, Colour::Red, "Erase flash memory");
  WriteAt(con, 26, 5, Colour::Black, "y/n : ");
  std::string answer;
  ReadLine(con, answer, 1);
  if (answer == "y" || answer == "Y") {
    EraseChip(work.adapter);
    WriteAt(con, 26, 6, Colour::Black, "Already...\a");
    WaitForKey(con);
  }
  CloseBox(con, saved);
}

}  // namespace r5x
