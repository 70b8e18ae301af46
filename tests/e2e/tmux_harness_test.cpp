// The harness's reading of tmux's coloured capture: SGR as ECMA-48 and xterm define it.

#include "e2e/tmux_harness.h"

#include <gtest/gtest.h>

namespace {

struct SgrCase {
  const char* what;
  std::string capture;
  int fg, bg;
  bool bold, blink, reverse;
};

TEST(ParseCapture, SgrSequencesSetTheCellsColoursAndStyles) {
  const SgrCase cases[] = {
      {"nothing", "x", -1, -1, false, false, false},
      {"normal colours", "\x1b[31;42mx", 1, 2, false, false, false},
      {"bright colours", "\x1b[93m\x1b[104mx", 11, 12, false, false, false},
      {"indexed colours", "\x1b[38;5;200;48;5;17mx", 200, 17, false, false, false},
      {"indexed with colons", "\x1b[38:5:9mx", 9, -1, false, false, false},
      {"direct colour", "\x1b[38;2;1;2;3;44mx", -2, 4, false, false, false},
      {"styles", "\x1b[1;5;7mx", -1, -1, true, true, true},
      {"styles off", "\x1b[1;5;7m\x1b[22;25;27mx", -1, -1, false, false, false},
      {"reset", "\x1b[31;1m\x1b[mx", -1, -1, false, false, false},
      {"reset by 0", "\x1b[31;44;5m\x1b[0mx", -1, -1, false, false, false},
      {"defaults", "\x1b[31;44m\x1b[39;49mx", -1, -1, false, false, false},
      {"other sequences skipped", "\x1b[32m\x1b]8;;u\x07\x1b[2Jx", 2, -1, false, false, false},
  };
  for (const auto& c : cases) {
    const auto rows = ParseCapture(c.capture, 1);
    ASSERT_EQ(rows.size(), 1u) << c.what;
    const PaneCell& cell = rows[0][0];
    EXPECT_EQ(cell.text, "x") << c.what;
    EXPECT_EQ(cell.fg, c.fg) << c.what;
    EXPECT_EQ(cell.bg, c.bg) << c.what;
    EXPECT_EQ(cell.bold, c.bold) << c.what;
    EXPECT_EQ(cell.blink, c.blink) << c.what;
    EXPECT_EQ(cell.reverse, c.reverse) << c.what;
  }
}

TEST(ParseCapture, StylesCarryAcrossLinesAndRowsArePadded) {
  const auto rows = ParseCapture("\x1b[33mab\ncd\x1b[0me\n", 4);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 4u);
  EXPECT_EQ(CellText(rows[0], 1, 4), "ab  ");
  EXPECT_EQ(rows[1][0].fg, 3);  // still yellow on the next line
  EXPECT_EQ(rows[1][2].fg, -1);
  EXPECT_EQ(rows[0][3].fg, -1);  // padding is a default blank
  EXPECT_EQ(CellText(rows[1], 2, 2), "de");
}

TEST(ParseCapture, Utf8CharactersAreOneCellEach) {
  const auto rows = ParseCapture("┌─┐x", 4);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].text, "┌");
  EXPECT_EQ(rows[0][1].text, "─");
  EXPECT_EQ(rows[0][3].text, "x");
  EXPECT_EQ(CellText(rows[0], 1, 3), "┌─┐");
}

TEST(ParseCapture, LineDrawingShiftsMarkTheCells) {
  const auto rows = ParseCapture(
      "a\x0elq\x0f"
      "b\x1b(0x\x1b(By",
      6);
  const bool expected[] = {false, true, true, false, true, false};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(rows[0][i].lineDrawing, expected[i]) << i;
  EXPECT_EQ(CellText(rows[0], 1, 6), "alqbxy");
}

// The tmux tests skip, saying why, where no pseudo-terminal can be opened.
TEST(TmuxSkipGuard, APseudoTerminalThatCannotBeOpenedIsTheReason) {
  EXPECT_EQ(PseudoTerminalUnavailable("/dev/ptmx-missing"),
            "no pseudo-terminal can be opened (/dev/ptmx-missing: No such file or directory), "
            "so tmux cannot run a session");
  if (TmuxSession::Available()) {
    EXPECT_EQ(PseudoTerminalUnavailable("/dev/ptmx"), "");
  }
}

}  // namespace
