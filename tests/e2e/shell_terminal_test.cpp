// The File menu's Shell: the user's shell gets the terminal, and the screen comes back
// exactly as it was.

#include <gtest/gtest.h>

#include "e2e/r5x_terminal.h"

namespace {

TEST(ShellInTerminal, ScreenAndColoursComeBackAfterTheShell) {
  SKIP_WITHOUT_TMUX();
  TmuxSession::Options options;
  options.env = {{"SHELL", "/bin/sh"}, {"PS1", "child$ "}};
  TmuxSession s(R5x({"--simulate", "--instant"}), options);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  s.SendBytes(term::Right);
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("   Load   ")) << s.TextAll();
  for (int i = 0; i < 3; ++i) s.SendBytes(term::Down);
  ASSERT_TRUE(s.WaitForText(" : Shell to DOS")) << s.TextAll();
  const std::vector<std::string> before = s.Text();
  const std::vector<PaneRow> cellsBefore = s.Cells();

  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("Exit Return to R5X...")) << s.TextAll();
  ASSERT_TRUE(s.WaitForText("child$")) << s.TextAll();
  s.SendBytes("echo from-the-shell\r");
  ASSERT_TRUE(s.WaitForText("from-the-shell")) << s.TextAll();
  s.SendBytes("exit\r");
  ASSERT_TRUE(s.WaitUntil([&] { return s.Text() == before; })) << s.TextAll();
  const std::vector<PaneRow> cellsAfter = s.Cells();
  ASSERT_EQ(cellsAfter.size(), cellsBefore.size());
  for (size_t row = 0; row < cellsBefore.size(); ++row)
    for (size_t column = 0; column < cellsBefore[row].size(); ++column) {
      const PaneCell& a = cellsBefore[row][column];
      const PaneCell& b = cellsAfter[row][column];
      // A blank's foreground cannot be seen.
      ASSERT_TRUE(a.text == b.text && a.bg == b.bg && (a.text == " " || a.fg == b.fg))
          << "row " << row + 1 << " column " << column + 1 << ": \"" << a.text << "\" " << a.fg
          << "/" << a.bg << " then \"" << b.text << "\" " << b.fg << "/" << b.bg;
    }

  // The menu still answers: Esc closes it, Left Left reaches Quit.
  s.SendBytes(term::Esc);
  ASSERT_TRUE(s.WaitUntil([&] { return s.TextAll().find("   Load   ") == std::string::npos; }));
  s.SendBytes(term::Left);
  s.SendBytes(term::Left);
  s.SendBytes(term::Enter);
  const std::optional<int> code = s.WaitForExit();
  ASSERT_TRUE(code.has_value()) << s.TextAll();
  EXPECT_EQ(*code, 0);
}

}  // namespace
