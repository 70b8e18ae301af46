// The File pull-down and the Shell command, with a stand-in command interpreter.

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "files/file_menu.h"
#include "files/shell.h"
#include "host/command_interpreter.h"

using namespace r5x;

namespace files_test {
namespace {

// Records what the screen and the terminal were like while the "shell" ran.
class FakeInterpreter : public CommandInterpreter {
 public:
  // Keeps references to both consoles, so they must outlive this object.
  explicit FakeInterpreter(const HeadlessConsole& device, const TextConsole& con)
      : device_(device), con_(con) {}
  // Runs nothing and always reports success; the test reads the recorded fields afterwards.
  bool Run(std::string_view banner) override {
    ++runs;
    // The parameter hides the member of the same name, hence this->. The text is copied because a
    // string_view does not own its characters.
    this->banner = banner;
    // Counts from the start of the device's life, so it holds only for the first shell run on a
    // given console.
    suspendedWhileRunning = device_.suspends() == 1 && device_.resumes() == 0;
    firstRow = RowText(con_.screen(), 1);
    secondRow = RowText(con_.screen(), 2);
    return true;
  }
  int runs = 0;
  std::string banner, firstRow, secondRow;
  bool suspendedWhileRunning = false;

 private:
  const HeadlessConsole& device_;
  const TextConsole& con_;
};

class ShellTest : public FileAppTest {
 protected:
  void SetUp() override {
    // Something on every row, in several attributes, to see that all of it comes back.
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column)
        con.WriteCell(column, row,
                      Cell{static_cast<uint8_t>('A' + (row + column) % 26),
                           static_cast<uint8_t>(row * 7 + column)});
    // Attribute and cursor shape are set apart from the cells, so the tests can check that a shell
    // run leaves them as they were.
    con.SetTextAttr(Attr(Colour::Black, Colour::LightGrey));
    con.SetCursorShape({1, 0});
  }
};

TEST_F(ShellTest, HandsTheTerminalOverAndPutsEverythingBack) {
  FakeInterpreter shell(keys, con);
  app.interpreter = &shell;
  const Screen before = screen();
  RunShell(app.con, app.interpreter);
  EXPECT_EQ(shell.runs, 1);
  EXPECT_EQ(shell.banner, "Exit Return to R5X...");
  EXPECT_TRUE(shell.suspendedWhileRunning);
  // The banner is 21 characters, and 59 spaces fill the row of 80, so nothing of the old screen
  // may show beside it.
  EXPECT_EQ(shell.firstRow, std::string("Exit Return to R5X...").append(59, ' '));
  EXPECT_EQ(shell.secondRow, std::string(80, ' '));
  EXPECT_EQ(keys.resumes(), 1);
  EXPECT_TRUE(screen().cells == before.cells);
  EXPECT_EQ(con.TextAttr(), Attr(Colour::Black, Colour::LightGrey));
  EXPECT_EQ(screen().shape, (CursorShape{1, 0}));  // the cursor shape is not touched
}

TEST_F(ShellTest, WithoutAnInterpreterNothingRunsAndTheScreenComesBack) {
  const Screen before = screen();
  RunShell(app.con, app.interpreter);
  // The terminal must not be handed over when there is nothing to run.
  EXPECT_EQ(keys.suspends(), 0);
  EXPECT_TRUE(screen().cells == before.cells);
  EXPECT_EQ(con.TextAttr(), Attr(Colour::Black, Colour::LightGrey));
}

TEST_F(ShellTest, FullScreenCopiesLeaveCursorWindowAndAttributeAlone) {
  // A small window is active to show that the copies use whole-screen coordinates and ignore it.
  con.Window(10, 10, 20, 20);
  con.GotoXY(3, 4);
  ScreenImage image{};
  SaveFullScreen(con, image);
  EXPECT_EQ(image[0], con.ReadCell(1, 1));
  EXPECT_EQ(image[1999], con.ReadCell(80, 25));
  // A cell's index is 80 * (row - 1) + (column - 1), so column 6, row 4 is 80 * 3 + 5 = 245, and
  // the last cell, (80, 25), is 1999.
  EXPECT_EQ(image[80 * 3 + 5], con.ReadCell(6, 4));
  con.ClearWindow();
  // Placed again after the clearing, so the checks below measure only what the restore does to the
  // cursor.
  con.GotoXY(3, 4);
  RestoreFullScreen(con, image);
  // This cell lies inside the cleared window, so its content can only have come back from the
  // image.
  EXPECT_EQ(con.ReadCell(12, 12), image[80 * 11 + 11]);
  EXPECT_EQ(con.WhereX(), 3);
  EXPECT_EQ(con.WhereY(), 4);
  EXPECT_EQ(con.WindowLeft(), 10);
}

TEST(CommandInterpreter, TheShellIsSHELLElseBinSh) {
  const char* saved = std::getenv("SHELL");
  // Copied before the first setenv, which may invalidate the pointer from getenv; after that,
  // saved is only compared with null.
  const std::string keep = saved != nullptr ? saved : "";
  setenv("SHELL", "/bin/bash", 1);
  EXPECT_EQ(CommandInterpreter::ShellPath(), "/bin/bash");
  // An empty SHELL counts the same as an unset one.
  setenv("SHELL", "", 1);
  EXPECT_EQ(CommandInterpreter::ShellPath(), "/bin/sh");
  unsetenv("SHELL");
  EXPECT_EQ(CommandInterpreter::ShellPath(), "/bin/sh");
  // No else is needed: if SHELL was unset at the start, the unsetenv above has already left it so.
  if (saved != nullptr) setenv("SHELL", keep.c_str(), 1);
}

TEST(CommandInterpreter, RunsTheShellAndWaitsForIt) {
  // A "shell" that leaves a mark shows it was started and waited for; stdin is empty.
  ScratchDir dir;
  const std::string script =
      dir.WriteText("sh", "#!/bin/sh\necho ran > " + dir.Path("mark") + "\n");
  // Without execute permission the script could not be started as a program.
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  const char* saved = std::getenv("SHELL");
  const std::string keep = saved != nullptr ? saved : "";
  setenv("SHELL", script.c_str(), 1);
  CommandInterpreter shell;
  EXPECT_TRUE(shell.Run("banner"));
  EXPECT_TRUE(Exists(dir.Path("mark")));
  if (saved != nullptr)
    setenv("SHELL", keep.c_str(), 1);
  else
    unsetenv("SHELL");
}

class FileMenuTest : public FileAppTest {};

TEST_F(FileMenuTest, LeftRightEscAndExitSetTheBarStep) {
  // Up from the first item wraps round to the last, Exit, which gives 0 just as Esc does.
  struct Case {
    const char* keys;
    int16_t barStep;
  } cases[] = {{"<Left>", -1}, {"<Right>", 1}, {"<Esc>", 0}, {"<Up><Enter>", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The menu remembers its item between runs, so each case is put back on the first one.
    app.menus.file.head() = "1";
    const Screen before = screen();
    keys.Type(c.keys);
    // A value none of the cases expects, so a run that fails to set the step is noticed.
    int16_t barStep = 99;
    RunFileMenu(app, barStep);
    EXPECT_EQ(barStep, c.barStep);
    for (int row = 1; row <= 23; ++row)  // the help line on row 24 stays
      for (int column = 1; column <= kScreenColumns; ++column)
        ASSERT_EQ(screen().at(column, row), before.at(column, row)) << column << "," << row;
    EXPECT_EQ(keys.KeysLeft(), 0u);
  }
}

TEST_F(FileMenuTest, DrawsThePullDownInItsPlace) {
  keys.RecordScreens(true);
  keys.Type("<Esc>");
  int16_t barStep = 0;
  RunFileMenu(app, barStep);
  const Screen& open = keys.screens().at(0);
  // 218 and 217 are the top left and bottom right box corners in code page 437. The handler window
  // is offset by one column and four rows, so (16, 1) lands on (17, 5).
  EXPECT_EQ(open.at(17, 5).ch, 218);  // box (16, 1)-(27, 7) of the handler window
  EXPECT_EQ(open.at(28, 11).ch, 217);
  EXPECT_EQ(TextAt(open, 18, 6, 10), "   Load   ");
  EXPECT_EQ(TextAt(open, 18, 9, 10), "   Shell  ");
  EXPECT_EQ(AttrAt(open, 18, 6), Attr(Colour::White, Colour::Red));
}

TEST_F(FileMenuTest, CommandsRunAndTheMenuOpensAgainOnTheSameItem) {
  FakeInterpreter shell(keys, con);
  app.interpreter = &shell;
  keys.RecordScreens(true);
  // Fill 10..10 with 5A, then Shell, then Esc out of the menu.
  keys.Type("<Down><Down><Enter>10<Enter>10<Enter>5A<Enter><Esc><Down><Enter><Esc>");
  int16_t barStep = 7;
  RunFileMenu(app, barStep);
  EXPECT_EQ(app.buffer[0x10], 0x5A);
  EXPECT_EQ(app.editorStart, 0x10);
  EXPECT_EQ(shell.runs, 1);
  EXPECT_EQ(barStep, 0);
  // The menu keeps the number of the item last chosen, here Shell.
  EXPECT_EQ(app.menus.file.head(), "4");
  // Eleven keys come before this wait, ending with 5A, so the Fill dialog closes on the second
  // digit without an Enter. The Enter after it opens Fill again from the menu and Esc closes that,
  // before Down moves on to Shell.
  const Screen& reopened = keys.screens().at(11);  // after the Fill dialog closed
  EXPECT_EQ(AttrAt(reopened, 18, 8), Attr(Colour::White, Colour::Red));  // Fill
}

TEST_F(FileMenuTest, LoadAndSaveAreItemsOneAndTwo) {
  // Enter opens the first item and Esc closes its dialog; Down and Enter do the same for the
  // second, and the last Esc leaves the menu.
  keys.Type("<Enter><Esc><Down><Enter><Esc><Esc>");
  keys.RecordScreens(true);
  int16_t barStep = 0;
  RunFileMenu(app, barStep);
  EXPECT_TRUE(std::any_of(keys.screens().begin(), keys.screens().end(),
                          [](const Screen& s) { return TextAt(s, 46, 9, 11) == " LOAD FILE "; }));
  EXPECT_TRUE(std::any_of(keys.screens().begin(), keys.screens().end(), [](const Screen& s) {
    return TextAt(s, 46, 9, 15) == " SAVE to FILE  ";
  }));
}

}  // namespace
}  // namespace files_test
