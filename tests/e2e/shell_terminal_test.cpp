// The File menu's Shell: the user's shell gets the terminal, and the screen comes back
// exactly as it was.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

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

// A stop signal from outside while the shell runs ends r5x then, not only once the user
// has left the shell: the shell is hung up as a closed terminal would, and r5x gives the
// safe stop with the terminal as it was found.
TEST(ShellInTerminal, StopSignalWhileTheShellRunsEndsTheProgram) {
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  const std::string trace = dir.File("trace.log");
  TmuxSession::Options options;
  options.env = {{"SHELL", "/bin/sh"}, {"PS1", "child$ "}};
  TmuxSession s(R5x({"--simulate", "--instant", "--trace=" + trace}), options);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  s.SendBytes(term::Right);
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("   Load   ")) << s.TextAll();
  for (int i = 0; i < 3; ++i) s.SendBytes(term::Down);
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("child$")) << s.TextAll();
  ASSERT_TRUE(s.Signal(SIGTERM));
  const std::optional<int> code = s.WaitForExit(std::chrono::seconds(5));
  ASSERT_TRUE(code.has_value()) << s.TextAll();
  EXPECT_EQ(*code, 128 + SIGTERM);
  EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore());
  EXPECT_GT(std::filesystem::file_size(trace), 0u) << "the trace was not written out";
}
