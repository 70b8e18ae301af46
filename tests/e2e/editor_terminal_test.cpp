// The hex editor through the real binary in a real terminal.

#include <gtest/gtest.h>

#include "e2e/r5x_terminal.h"

namespace {

TEST(EditorInTerminal, TypeAByteAndPageDownAndBack) {
  SKIP_WITHOUT_TMUX();
  TmuxSession s(R5x({"--simulate", "--instant"}), {});
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  s.SendBytes(term::Right);
  s.SendBytes(term::Right);
  s.SendBytes(term::Enter);  // Edit waits for Enter
  ASSERT_TRUE(s.WaitForText("ASCII")) << s.TextAll();
  // The first page: address 0000, the erased buffer as FF and "." characters.
  ASSERT_TRUE(s.WaitForText("  0000 FF FF FF")) << s.TextAll();

  s.SendBytes("41");
  ASSERT_TRUE(s.WaitForText("  0000 41 FF")) << s.TextAll();
  {
    const auto cells = s.Cells();
    // Row 7 of the screen; the edited pair stands in yellow on blue (bright yellow,
    // index 11 in the terminal's palette), the others cyan.
    const PaneRow& row = cells.at(6);
    EXPECT_EQ(CellText(row, 9, 2), "41");
    EXPECT_EQ(row.at(8).fg, 11);
    EXPECT_EQ(row.at(8).bg, 4);
    EXPECT_EQ(row.at(11).fg, 6);            // the next pair: cyan
    EXPECT_EQ(CellText(row, 62, 2), "A.");  // the character column
  }

  s.SendBytes(term::PgDn);
  ASSERT_TRUE(s.WaitForText("  0100 FF")) << s.TextAll();
  s.SendBytes(term::PgUp);
  ASSERT_TRUE(s.WaitForText("  0000 41 FF")) << s.TextAll();
  {
    const auto cells = s.Cells();
    EXPECT_EQ(cells.at(6).at(8).fg, 6);  // drawn again: cyan like every other byte
  }

  s.SendBytes(term::Esc);
  ASSERT_TRUE(s.WaitUntil([&] { return s.TextAll().find("ASCII") == std::string::npos; }));
  s.SendBytes(term::Right);
  s.SendBytes(term::Right);
  s.SendBytes(term::Enter);
  const std::optional<int> code = s.WaitForExit();
  ASSERT_TRUE(code.has_value()) << s.TextAll();
  EXPECT_EQ(*code, 0);
}

}  // namespace
