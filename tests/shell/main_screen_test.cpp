// The program end to end on the headless console: the main screen, the bar, the
// pull-downs and Quit.

#include <gtest/gtest.h>

#include "menus/menus.h"
#include "shell/main_loop.h"
#include "support/adapter_rig.h"
#include "support/headless_app.h"

using namespace r5x;

namespace {

constexpr uint8_t kTitle = 0x0E;       // yellow on black
constexpr uint8_t kBar = 0x70;         // black on light grey
constexpr uint8_t kBarChosen = 0x2F;   // white on green
constexpr uint8_t kHelp = 0x7E;        // yellow on light grey
constexpr uint8_t kPullDown = 0x70;    // black on light grey
constexpr uint8_t kPullChosen = 0x4F;  // white on red
constexpr uint8_t kPullBorder = 0x7F;  // white on light grey
constexpr uint8_t kWorkBox = 0x1F;     // white on blue

class MainScreen : public ::testing::Test {
 protected:
  MainScreen() { h.device.RecordScreens(true); }
  // Runs the program with the keys; the screens shown at each key read are kept.
  int Run(const std::string& keys) {
    h.device.Type(keys);
    return RunProgram(h.app);
  }
  // The screen as it stood when the n-th key (from 0) was read.
  const Screen& At(size_t n) const { return h.device.screens().at(n); }
  const Screen& Last() const { return h.device.screens().back(); }

  HeadlessApp h;
};

TEST_F(MainScreen, StartScreenLayoutAndColours) {
  Run("");
  const Screen& s = At(0);
  EXPECT_EQ(TextAt(s, 1, 1, 67),
            "              AT89C51/AT89C52  Programmer with adapter R5X  V 3.0D ");
  EXPECT_TRUE(RunHasAttr(s, 1, 1, 67, kTitle));
  EXPECT_EQ(TextAt(s, 1, 2, 50), " LPT1: test port" + std::string(34, ' '));
  EXPECT_TRUE(RunHasAttr(s, 1, 2, 50, kTitle));
  // The bar: every label in its column, Program chosen.
  EXPECT_EQ(TextAt(s, 3, 3, 9), " Program ");
  EXPECT_TRUE(RunHasAttr(s, 3, 3, 9, kBarChosen));
  const std::pair<int, const char*> labels[] = {
      {18, "   File   "}, {33, "    Edit   "}, {49, "   Setup   "}, {65, "    Quit    "}};
  for (auto [column, label] : labels) {
    EXPECT_EQ(TextAt(s, column, 3, static_cast<int>(std::string(label).size())), label);
    EXPECT_TRUE(RunHasAttr(s, column, 3, 5, kBar));
  }
  for (int column : {1, 2, 77, 80}) EXPECT_EQ(s.at(column, 3).attr & 0x70, 0x70);  // cleared
  // The work area box, rows 4 to 24.
  EXPECT_EQ(s.at(1, 4).ch, 218);
  EXPECT_EQ(s.at(80, 4).ch, 191);
  EXPECT_EQ(s.at(1, 24).ch, 192);
  EXPECT_EQ(s.at(80, 24).ch, 217);
  EXPECT_EQ(s.at(1, 10).ch, 179);
  EXPECT_EQ(s.at(80, 10).ch, 179);
  EXPECT_EQ(s.at(40, 4).ch, 196);
  EXPECT_EQ(s.at(1, 4).attr, kWorkBox);
  EXPECT_EQ(s.at(40, 12).attr & 0x70, 0x10);  // blue inside
  // The help line of Program, row 24 from column 3.
  EXPECT_EQ(TextAt(s, 3, 24, 76),
            " Blank : Compare :  Read  : Program : Lock                                  ");
  EXPECT_TRUE(RunHasAttr(s, 3, 24, 76, kHelp));
  // Row 25 stays as the start-up clear left it: white on black.
  EXPECT_EQ(TextAt(s, 1, 25, 80), std::string(80, ' '));
  EXPECT_EQ(s.at(1, 25).attr, 0x0F);
}

TEST_F(MainScreen, ProgramPullDownWithHelpLineAndShadow) {
  Run("<Enter>");
  const Screen& s = At(1);
  // Box (1,1)-(12,9) in the handler window: screen columns 2 to 13, rows 5 to 13.
  EXPECT_EQ(s.at(2, 5).ch, 218);
  EXPECT_EQ(s.at(13, 5).ch, 191);
  EXPECT_EQ(s.at(2, 13).ch, 192);
  EXPECT_EQ(s.at(13, 13).ch, 217);
  EXPECT_EQ(s.at(2, 5).attr, kPullBorder);
  const char* labels[] = {"  Blank   ", "  Erase   ", "  Compare ", "  Read    ",
                          "  Program ", "  Lock    ", "  Exit    "};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(TextAt(s, 3, 6 + i, 10), labels[i]);
  EXPECT_TRUE(RunHasAttr(s, 3, 6, 10, kPullChosen));
  EXPECT_TRUE(RunHasAttr(s, 3, 7, 10, kPullDown));
  EXPECT_EQ(TextAt(s, 3, 24, 49), " : Blank check                                   ");
  EXPECT_TRUE(RunHasAttr(s, 3, 24, 49, kHelp));
  // The shadow: two columns right of the box and the row below it, black background.
  for (int row = 6; row <= 14; ++row) {
    EXPECT_EQ(s.at(14, row).attr & 0x70, 0x00) << row;
    EXPECT_EQ(s.at(15, row).attr & 0x70, 0x00) << row;
  }
  for (int column = 3; column <= 15; ++column) EXPECT_EQ(s.at(column, 14).attr & 0x70, 0);
  EXPECT_EQ(s.at(2, 14).attr & 0x70, 0x10);  // left of the shadow: still blue
  EXPECT_EQ(s.at(16, 6).attr & 0x70, 0x10);
}

TEST_F(MainScreen, PullDownMovesWithWrapAndShowsEachHelpLine) {
  Run("<Enter><Up><Down><Down>");
  EXPECT_TRUE(RunHasAttr(At(2), 3, 12, 10, kPullChosen));  // Up on the first: Exit
  EXPECT_EQ(TextAt(At(2), 3, 24, 49), " : Return to main menu                           ");
  EXPECT_TRUE(RunHasAttr(At(3), 3, 6, 10, kPullChosen));  // Down on the last: Blank
  EXPECT_TRUE(RunHasAttr(At(3), 3, 12, 10, kPullDown));
  EXPECT_TRUE(RunHasAttr(At(4), 3, 7, 10, kPullChosen));
  EXPECT_EQ(TextAt(At(4), 3, 24, 49), " : Erase all flash memory                        ");
}

TEST_F(MainScreen, FileAndSetupPullDowns) {
  Run("<Right><Enter>");
  const Screen& file = At(2);
  EXPECT_TRUE(RunHasAttr(file, 18, 3, 10, kBarChosen));
  EXPECT_EQ(file.at(17, 5).ch, 218);  // box (16,1)-(27,7): screen columns 17 to 28
  EXPECT_EQ(file.at(28, 11).ch, 217);
  EXPECT_EQ(TextAt(file, 18, 6, 10), "   Load   ");
  EXPECT_EQ(TextAt(file, 18, 10, 10), "   Exit   ");
  EXPECT_EQ(TextAt(file, 3, 24, 34), " : Load file from disk to buffer  ");

  HeadlessApp other;
  other.device.RecordScreens(true);
  other.device.Type("<Left><Left><Enter>");
  RunProgram(other.app);
  const Screen& setup = other.device.screens().at(3);
  EXPECT_TRUE(RunHasAttr(setup, 49, 3, 11, kBarChosen));
  EXPECT_EQ(setup.at(48, 5).ch, 218);  // box (47,1)-(63,8): screen columns 48 to 64
  EXPECT_EQ(setup.at(64, 12).ch, 217);
  const char* labels[] = {" Port     LPT1 ", " Load      All ", " File      Hex ",
                          " Type  AT89C51 ", " Set Delay  09 ", " Exit          "};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(TextAt(setup, 49, 6 + i, 15), labels[i]);
  EXPECT_EQ(TextAt(setup, 3, 24, 60),
            " : Press enter to select LPT1,LPT2,LPT3                     ");
}

TEST_F(MainScreen, BarWrapsAndEscOnTheBarDoesNothing) {
  Run("<Left><Right><Esc><Up><Down>x");
  EXPECT_TRUE(RunHasAttr(At(1), 65, 3, 12, kBarChosen));  // Left on the first: Quit
  EXPECT_EQ(TextAt(At(1), 3, 24, 13), " Exit program");
  EXPECT_TRUE(RunHasAttr(At(1), 3, 3, 9, kBar));
  for (size_t n = 2; n <= 6; ++n) EXPECT_TRUE(RunHasAttr(At(n), 3, 3, 9, kBarChosen)) << n;
}

TEST_F(MainScreen, RightFromProgramOpensFileAtOnceAndRightFromFileWaitsOnEdit) {
  Run("<Enter><Right><Right>");
  // After Right in Program the File pull-down is open without an Enter.
  EXPECT_EQ(TextAt(At(2), 18, 6, 10), "   Load   ");
  EXPECT_TRUE(RunHasAttr(At(2), 18, 3, 10, kBarChosen));
  // After Right in File the bar waits on Edit, with its help line; the pull-down is gone.
  EXPECT_TRUE(RunHasAttr(At(3), 33, 3, 11, kBarChosen));
  EXPECT_EQ(TextAt(At(3), 3, 24, 20), " Edit data in buffer");
  EXPECT_EQ(At(3).at(17, 5).ch, ' ');
}

TEST_F(MainScreen, AutoOpenAfterLeftOrRightButNotAfterEsc) {
  // Right out of Program: every starred item reached with Left/Right opens at once.
  Run("<Enter><Right><Right><Right>");
  EXPECT_EQ(TextAt(At(4), 49, 6, 15), " Port     LPT1 ");  // Setup opened by itself
  HeadlessApp other;
  other.device.RecordScreens(true);
  other.device.Type("<Enter><Esc><Right>");
  RunProgram(other.app);
  const Screen& s = other.device.screens().at(3);
  EXPECT_TRUE(RunHasAttr(s, 18, 3, 10, kBarChosen));
  EXPECT_NE(TextAt(s, 18, 6, 10), "   Load   ");  // only highlighted
  EXPECT_EQ(TextAt(s, 3, 24, 6), " Load ");       // and its bar help line shown
}

TEST_F(MainScreen, LeftFromProgramHighlightsQuitAndEnterQuits) {
  const int code = Run("<Enter><Left><Enter>");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(RunHasAttr(At(2), 65, 3, 12, kBarChosen));
  EXPECT_EQ(h.device.KeysLeft(), 0u);
  EXPECT_FALSE(h.con.InputEnded());  // it quit on the Enter, not on the end of the keys
}

TEST_F(MainScreen, PullDownReopensOnTheItemLastHighlighted) {
  Run("<Enter><Down><Down><Esc><Enter><Right><Left>");
  EXPECT_TRUE(RunHasAttr(At(5), 3, 8, 10, kPullChosen));  // Compare again after Esc
  EXPECT_TRUE(RunHasAttr(At(7), 3, 8, 10, kPullChosen));  // and after Right/Left
  EXPECT_EQ(h.app.menus.program.head(), "3");
}

TEST_F(MainScreen, ExitItemClosesThePullDownAndTheBarWaits) {
  Run("<Enter><Up><Enter><Right>");
  EXPECT_EQ(h.app.shell.barStep, 3);
  const Screen& s = At(3);
  EXPECT_TRUE(RunHasAttr(s, 3, 3, 9, kBarChosen));
  EXPECT_EQ(s.at(2, 5).ch, ' ');  // the pull-down is gone, the screen restored
  EXPECT_TRUE(RunHasAttr(At(4), 18, 3, 10, kBarChosen));
  EXPECT_EQ(TextAt(At(4), 18, 6, 10), std::string(10, ' '));  // File only highlighted
}

TEST_F(MainScreen, OrdinaryKeysInAPullDownChangeNothing) {
  Run("<Enter>KMx<Enter>");
  for (size_t n = 2; n <= 4; ++n) EXPECT_TRUE(RunHasAttr(At(n), 3, 6, 10, kPullChosen));
}

TEST_F(MainScreen, QuitClearsTheScreenInTheStartAttribute) {
  h.con.WriteCell(1, 1, {' ', 0x1B});  // the attribute found at start
  EXPECT_EQ(Run("<Left><Enter>"), 0);
  for (const Cell& cell : h.screen().cells) {
    ASSERT_EQ(cell.ch, ' ');
    ASSERT_EQ(cell.attr, 0x1B);
  }
}

TEST_F(MainScreen, TitleLinesAreRedrawnAfterEveryHandler) {
  Run("<Enter><Esc>");
  EXPECT_EQ(TextAt(At(2), 15, 1, 15), "AT89C51/AT89C52");
  EXPECT_TRUE(RunHasAttr(At(2), 1, 1, 67, kTitle));
}

TEST_F(MainScreen, AScriptThatRunsDryEndsTheRunThroughQuit) {
  EXPECT_EQ(Run("<Enter><Down>"), 0);
  EXPECT_TRUE(h.con.InputEnded());
}

TEST_F(MainScreen, ProgramDelayIsFortyRightAfterStart) {
  Run("");
  EXPECT_EQ(h.app.setup.delayStep, 9);
  EXPECT_EQ(h.app.setup.programDelayMs, 40u);
  EXPECT_EQ(h.app.range.endDevice, 0x0FFF);
  EXPECT_EQ(h.app.adapter.ports.data, 0x378);
  EXPECT_EQ(h.app.adapter.ports.control, 0x37A);
}

TEST_F(MainScreen, AfterTheEditorTheBarKeepsEditAndItsAutoOpenState) {
  // Right out of Program and File: the bar waits on Edit with the switch on; the editor
  // leaves it on, so Right from Edit opens Setup at once.
  Run("<Enter><Right><Right><Enter><Esc><Right><Esc>");
  const Screen& back = At(5);  // the bar after the editor
  EXPECT_TRUE(RunHasAttr(back, 33, 3, 11, kBarChosen));
  EXPECT_EQ(TextAt(back, 3, 24, 20), " Edit data in buffer");
  EXPECT_EQ(TextAt(back, 1, 1, 67),
            "              AT89C51/AT89C52  Programmer with adapter R5X  V 3.0D ");
  EXPECT_TRUE(RunHasAttr(back, 1, 1, 67, kTitle));
  EXPECT_EQ(TextAt(At(6), 49, 6, 15), " Port     LPT1 ");  // Setup opened by itself
}

TEST(MainAdapter, StartUpResetsTheAdapterAndQuitShutsItDown) {
  struct {
    HeadlessConsole device;
    TextConsole con{device};
    FakePort port;
    FakeDelay delay{&port};
    App app{con, port, delay};
  } rig;
  rig.con.Start();
  // No LPT1 in the table: its 0 is taken unchanged, which is where the rig's port answers.
  rig.app.bios.base = {0, 0x378, 0};
  rig.device.Type("<Left><Enter>");
  EXPECT_EQ(RunProgram(rig.app), 0);
  EXPECT_EQ(rig.app.adapter.ports.data, 0);
  EXPECT_EQ(rig.app.adapter.ports.status, 1);
  EXPECT_EQ(rig.app.adapter.ports.control, 2);
  const auto& captures = rig.port.captures();
  ASSERT_GE(captures.size(), 8u);
  // The shadows' start values go to latches 1 to 5 in this order.
  const std::pair<int, uint8_t> reset[] = {{1, 0xF7}, {2, 0xFF}, {3, 0x77}, {4, 0xFF}, {5, 0xFF}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(captures[i].latch, reset[i].first) << i;
    EXPECT_EQ(captures[i].value, reset[i].second) << i;
  }
  // The reset's waits: 10 ms, 1 ms and the 40 ms program delay set before it.
  const std::vector<unsigned> waits(rig.delay.waits().begin(), rig.delay.waits().end());
  EXPECT_EQ(waits, (std::vector<unsigned>{10, 1, 40}));
  // Shut-down writes latch 4 three times and leaves it all ones but the top bit.
  for (size_t i = captures.size() - 3; i < captures.size(); ++i) {
    EXPECT_EQ(captures[i].latch, 4) << i;
    EXPECT_EQ(captures[i].value, 0x7F) << i;
  }
  EXPECT_EQ(rig.port.latches(), (std::array<uint8_t, 5>{0xF7, 0xFF, 0x77, 0x7F, 0xFF}));
}

}  // namespace
