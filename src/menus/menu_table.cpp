#include "menus/menu_table.h"

#include <initializer_list>

#include "records/chips.h"

namespace r5x {

namespace {
MenuTable Table(std::string head, std::initializer_list<MenuEntry> items) {
  MenuTable table;
  table.entries[0] = {static_cast<int16_t>(items.size()), std::move(head)};
  int i = 1;
  for (const auto& item : items) table.entries[i++] = item;
  return table;
}

MenuTable RangeMenu(std::initializer_list<MenuEntry> actions) {
  MenuTable table = Table("1", {{1, " Start Device             "},
                                {2, " End Device               "},
                                {3, " Start Buffer             "}});
  int i = table.count() + 1;
  for (const auto& action : actions) table.entries[i++] = action;
  table.entries[0].position = static_cast<int16_t>(i - 1);
  return table;
}
}  // namespace

Menus StartMenus() {
  Menus m;
  m.mainBar = Table("** * ", {{3, " Program "},
                              {18, "   File   "},
                              {33, "    Edit   "},
                              {49, "   Setup   "},
                              {65, "    Quit    "}});
  m.mainHelp = {" Blank : Compare :  Read  : Program : Lock                                  ",
                " Load  : Save    :  Fill  : Shell                                           ",
                " Edit data in buffer                                                        ",
                " Select LPT : File Type : Load method : Device Type : Delay Program         ",
                " Exit program                                                               ",
                "",
                ""};
  m.program = Table("1", {{2, "  Blank   "},
                          {3, "  Erase   "},
                          {4, "  Compare "},
                          {5, "  Read    "},
                          {6, "  Program "},
                          {7, "  Lock    "},
                          {8, "  Exit    "}});
  m.programHelp = {" : Blank check                                   ",
                   " : Erase all flash memory                        ",
                   " : Compare data to buffer                        ",
                   " : Read data from device to buffer               ",
                   " : Write data from buffer to device              ",
                   " : Program security bit                          ",
                   " : Return to main menu                           "};
  m.file = Table("1", {{2, "   Load   "},
                       {3, "   Save   "},
                       {4, "   Fill   "},
                       {5, "   Shell  "},
                       {6, "   Exit   "}});
  m.fileHelp = {" : Load file from disk to buffer  ",
                " : Save data from buffer to disk  ",
                " : Fill range of memory with byte ",
                " : Shell to DOS                   ",
                " : Return to main menu            ",
                "",
                ""};
  m.setup = Table("1", {{2, " Port     LPT1 "},
                        {3, " Load      All "},
                        {4, " File      Hex "},
                        {5, std::string(ChipOf(DeviceType::AT89C51).setupLabel)},
                        {6, " Set Delay  09 "},
                        {7, " Exit          "}});
  m.setupHelp = {" : Press enter to select LPT1,LPT2,LPT3                     ",
                 " : Press enter to select Load method (Odd,Even,All)         ",
                 " : Press enter to select File type (Binary,Intel hex,S-hex) ",
                 " : Select AT89C51/AT89C52                                   ",
                 " : Set Delay Time Program  01 - 24  for PC 486/586/P_II         ",
                 " : Return main menu                                         ",
                 ""};
  m.compareRange =
      RangeMenu({{6, " Start compare                 "}, {7, " Exit                          "}});
  m.readRange =
      RangeMenu({{6, " Start reading                 "}, {7, " Exit                          "}});
  m.programRange = RangeMenu({{6, " Auto Program (Erase,Pro,Lock)"},
                              {7, " Program                       "},
                              {8, " Exit                          "}});
  return m;
}

}  // namespace r5x
