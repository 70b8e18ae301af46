// The full screen in any locale, through the real binary in tmux with LANG unset: the box
// lines and arrows come from the terminal's line drawing set, or plain ASCII where the
// terminal ignores that set, and the choice is said once before the screen starts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/r5x_terminal.h"

namespace {

constexpr std::string_view kTitle = "Programmer with adapter R5X";
constexpr std::string_view kNotice =
    "r5x: the locale's character set is ANSI_X3.4-1968, not UTF-8, so lines, shades and "
    "arrows are drawn ";

struct Glyph {
  std::string text;
  bool lineDrawing;
};

struct LocaleCase {
  std::string name;
  std::string lang;  // "" leaves the locale to C, as with LANG unset
  std::string term;
  std::string noUtf8Acs;  // NCURSES_NO_UTF8_ACS: the terminal ignores the line drawing set
  Glyph topLeft, top, topRight, side, bottomLeft;
  std::vector<Glyph> arrows;  // the editor's last row: Left, Up, Down, Right
  std::string notice;         // after kNotice; "" for none
};

// The DEC line drawing set's letters: l k m corners, q across, x down. xterm's set has no
// arrows (its acsc lacks "," "+" "-" "."), so curses shows them as its ASCII < ^ v >.
// clang-format off
const std::vector<Glyph> kUnicodeArrows = {{"←", false}, {"↑", false}, {"↓", false}, {"→", false}};
const std::vector<Glyph> kAsciiArrows = {{"<", false}, {"^", false}, {"v", false}, {">", false}};
const LocaleCase kCases[] = {
    {"utf8", "C.UTF-8", "xterm-256color", "", {"┌", false}, {"─", false}, {"┐", false},
     {"│", false}, {"└", false}, kUnicodeArrows, ""},
    {"c_xterm", "", "xterm-256color", "", {"l", true}, {"q", true}, {"k", true}, {"x", true},
     {"m", true}, kAsciiArrows, "with the terminal's line drawing set"},
    {"c_linux_console", "", "linux", "", {"+", false}, {"-", false}, {"+", false},
     {"|", false}, {"+", false}, kAsciiArrows, "in plain ASCII"},
    {"c_no_utf8_acs", "", "xterm-256color", "1", {"+", false}, {"-", false}, {"+", false},
     {"|", false}, {"+", false}, kAsciiArrows, "in plain ASCII"},
};
// clang-format on

void ExpectGlyph(const PaneCell& cell, const Glyph& want, const std::string& where) {
  EXPECT_EQ(cell.text, want.text) << where;
  EXPECT_EQ(cell.lineDrawing, want.lineDrawing) << where;
}

class AnyLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(AnyLocale, BoxesAndArrowsDrawRightAndTheChoiceIsSaidOnce) {
  SKIP_WITHOUT_TMUX();
  const LocaleCase& c = GetParam();
  TmuxSession::Options options;
  options.env = {{"LANG", c.lang},
                 {"LC_ALL", ""},
                 {"LC_CTYPE", ""},
                 {"TERM", c.term},
                 {"NCURSES_NO_UTF8_ACS", c.noUtf8Acs}};
  TmuxSession s(R5x({"--simulate", "--instant"}), options);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText(kTitle)) << s.TextAll();
  {
    const auto cells = s.Cells();
    // The main box: rows 4 to 24, columns 1 to 80.
    ExpectGlyph(cells.at(3).at(0), c.topLeft, "top-left corner");
    ExpectGlyph(cells.at(3).at(40), c.top, "top line");
    ExpectGlyph(cells.at(3).at(79), c.topRight, "top-right corner");
    ExpectGlyph(cells.at(10).at(0), c.side, "left side");
    ExpectGlyph(cells.at(23).at(0), c.bottomLeft, "bottom-left corner");
  }

  // The hex editor names its arrow keys with the arrow glyphs on its last row.
  s.SendBytes(term::Right);
  s.SendBytes(term::Right);
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("Alt-A : Go to address")) << s.TextAll();
  {
    const auto cells = s.Cells();
    const PaneRow& last = cells.at(23);
    const std::string text = CellText(last, 1, 80);
    const size_t esc = text.find("Esc");
    ASSERT_NE(esc, std::string::npos) << text;
    // After "Esc" and three blanks; cells hold one glyph each, whatever its UTF-8 length.
    int column = 0;
    for (size_t i = 0, cell = 0; cell < last.size(); ++cell) {
      if (i == esc) column = static_cast<int>(cell) + 6;
      i += last[cell].text.size();
    }
    ASSERT_GT(column, 0) << text;
    for (size_t k = 0; k < c.arrows.size(); ++k) {
      ExpectGlyph(last.at(static_cast<size_t>(column) + k), c.arrows[k],
                  "arrow " + std::to_string(k));
    }
  }
  s.SendBytes(term::Esc);
  ASSERT_TRUE(s.WaitUntil([&] { return s.TextAll().find("ASCII") == std::string::npos; }));
  s.SendBytes(term::Right);
  s.SendBytes(term::Right);
  s.SendBytes(term::Enter);
  ASSERT_EQ(s.WaitForExit(), 0) << s.TextAll();

  // Said on standard error before the screen started, the line is on the terminal's
  // own screen, which comes back at the end (the Linux console's terminal description
  // has no screen of its own for the program, so there only the choice is checked).
  std::string joined;  // the notice wraps at the pane's width
  for (const std::string& row : s.Text()) joined += row;
  const size_t first = joined.find(kNotice);
  if (c.notice.empty()) {
    EXPECT_EQ(first, std::string::npos) << s.TextAll();
  } else if (c.term != "linux") {
    EXPECT_EQ(joined.find(std::string(kNotice) + c.notice), first) << s.TextAll();
    EXPECT_EQ(joined.find(kNotice, first + 1), std::string::npos)
        << "said more than once: " << s.TextAll();
  }
  EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore());
}

INSTANTIATE_TEST_SUITE_P(Locales, AnyLocale, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
