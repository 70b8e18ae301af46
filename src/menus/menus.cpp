#include "menus/menus.h"

#include "screen/primitives.h"

namespace r5x {

namespace {
int16_t Previous(int16_t item, int count) {
  return item == 1 ? static_cast<int16_t>(count) : static_cast<int16_t>(item - 1);
}
int16_t Next(int16_t item, int count) {
  return item == count ? int16_t{1} : static_cast<int16_t>(item + 1);
}

bool OpensByItself(const MenuTable& table, int16_t item, int16_t autoOpen) {
  return autoOpen != 0 && table.opensByItself(item);
}
}  // namespace

void RunMenuBar(TextConsole& con, int16_t& item, int column, int row, MenuTable& table,
                const MenuHelp& help, int16_t autoOpen) {
  HideCursor(con);
  const uint8_t saved = con.TextAttr();
  con.GotoXY(column, row);
  con.TextBackground(Colour::LightGrey);
  con.ClearToEndOfLine();
  con.TextColor(Colour::Black);
  for (int i = 1; i <= table.count(); ++i)
    WriteAt(con, table.item(i).position, row, table.item(i).label);

  for (;;) {
    con.TextColor(Colour::White);
    con.TextBackground(Colour::Green);
    WriteAt(con, table.item(item).position, row, table.item(item).label);
    con.GotoXY(3, 24);
    con.TextColor(Colour::Yellow);
    con.TextBackground(Colour::LightGrey);
    con.Write(std::string(76, ' '));
    con.GotoXY(3, 24);
    if (OpensByItself(table, item, autoOpen)) break;
    if (con.InputEnded()) {  // nobody is left at the keyboard: go to Quit
      item = static_cast<int16_t>(table.count());
      break;
    }
    con.Write(help[item - 1]);
    uint8_t ch = 0;
    const uint16_t code = ReadKeyCode(con, ch);
    if (ch == Key::Enter) break;
    con.TextColor(Colour::Black);
    con.TextBackground(Colour::LightGrey);
    WriteAt(con, table.item(item).position, row, table.item(item).label);
    if (ch == 0 && code == Key::Left) item = Previous(item, table.count());
    if (ch == 0 && code == Key::Right) item = Next(item, table.count());
  }
  ShowCursor(con);
  con.SetTextAttr(saved);
}

void RunPullDown(TextConsole& con, int16_t& item, uint8_t& key, int x1, int y1, int x2, int y2,
                 MenuTable& table, const MenuHelp& help) {
  const uint8_t saved = con.TextAttr();
  item = table.lastItem();

  // Direct-cell steps: window column c, row r is screen column c + 1, row r + 4.
  con.TextBackground(Colour::LightGrey);
  FillRect(con, x1, y1 + 4, x2, y2 + 4, Colour::LightGrey);
  ShadeRect(con, x1 + 1, y1 + 5, x2 + 2, y2 + 5, Colour::Black);
  con.TextColor(Colour::White);
  DrawBox(con, x1, y1, x2, y2);
  con.TextColor(Colour::Black);
  for (int i = 1; i <= table.count(); ++i)
    WriteAt(con, x1 + 1, table.item(i).position, table.item(i).label);
  HideCursor(con);

  for (;;) {
    con.TextColor(Colour::White);
    con.TextBackground(Colour::Red);
    WriteAt(con, x1 + 1, table.item(item).position, table.item(item).label);
    con.TextColor(Colour::Yellow);
    con.TextBackground(Colour::LightGrey);
    WriteAt(con, 2, 20, help[item - 1]);
    uint16_t code = ReadKeyCode(con, key);
    con.TextColor(Colour::Black);
    con.TextBackground(Colour::LightGrey);
    if (key != Key::Enter && key != Key::Esc)
      WriteAt(con, x1 + 1, table.item(item).position, table.item(item).label);
    if (key != 0) code = 0;
    if (code == Key::Up) item = Previous(item, table.count());
    if (code == Key::Down) item = Next(item, table.count());
    if (code == Key::Left || code == Key::Right) key = static_cast<uint8_t>(code);
    table.setLastItem(item);
    if (key == Key::Enter || key == Key::Esc || code == Key::Left || code == Key::Right) break;
  }
  ShowCursor(con);
  con.SetTextAttr(saved);
}

void RunMenuHandler(TextConsole& con, int16_t& barStep, const PullDownFrame& frame,
                    const std::function<void(int item)>& command) {
  ScreenSaveArea area{};
  SaveRect(con, frame.saveX1, frame.saveY1, frame.saveX2, frame.saveY2, area);
  int16_t item = 1;
  uint8_t key = 0;
  for (;;) {
    RunPullDown(con, item, key, frame.x1, frame.y1, frame.x2, frame.y2, *frame.table, *frame.help);
    if (key == Key::Enter) {
      if (item == frame.table->count())
        key = Key::Esc;
      else if (command)
        command(item);
    }
    con.Window(2, 5, 79, 24);
    if (key == Key::Esc || key == Key::Left || key == Key::Right || item == frame.table->count())
      break;
  }
  barStep = key == Key::Left ? frame.leftStep : key == Key::Right ? frame.rightStep : int16_t{0};
  RestoreRect(con, frame.saveX1, frame.saveY1, frame.saveX2, frame.saveY2, area);
  con.TextBackground(Colour::Blue);
}

}  // namespace r5x
