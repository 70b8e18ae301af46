// The terminal front end on its own, in a real (tmux) terminal: this test program runs
// itself as a small console program that shows every glyph and colour and echoes the
// key bytes it reads, and the tests look at the pane.

#include "terminal/terminal_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/cp437.h"
#include "console/text_console.h"
#include "e2e/tmux_harness.h"

using namespace r5x;

namespace {

// Start sets this variable for the child and kRanAsChild looks only at whether it exists, so its
// value doesn't matter.
constexpr const char* kChildVariable = "R5X_TERMINAL_CHILD";
constexpr int kGlyphRow = 1;    // rows 1-8: codes 0-255, 32 a row
constexpr int kColourRow = 10;  // rows 10-17: background 0-7, foregrounds 0-15 as 'A'..'P'
constexpr int kBlinkRow = 18;
constexpr int kKeyRow = 20;  // "keys:" and each byte read
// Differs from 0 (the q key) and from 2 (no console could be opened), so a test can tell by the
// exit status how the child ended.
constexpr int kExitInputEnded = 3;

// The tests compute cell positions with the same formulas, so a change of layout must be made in
// both places. Columns and rows count from 1: code 0xC9 is 201, which goes to column 1 + 201 % 32
// = 10 and row 1 + 201 / 32 = 7.
void DrawTestScreen(TextConsole& con) {
  for (int code = 0; code < 256; ++code) {
    con.WriteCell(1 + code % 32, kGlyphRow + code / 32, {static_cast<uint8_t>(code), 0x07});
  }
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      con.WriteCell(1 + fg, kColourRow + bg, {static_cast<uint8_t>('A' + fg), Attr(fg, bg)});
    }
  }
  // The two cells have the same colours and differ in bit 7 of the attribute, which asks for
  // blinking.
  con.WriteCell(1, kBlinkRow, {'B', static_cast<uint8_t>(0x80 | Attr(14, 0))});
  con.WriteCell(2, kBlinkRow, {'N', Attr(14, 0)});
  con.WriteCell(1, 25, {'#', 0x07});
}

// Echoes the key bytes on the key row; a few keys are commands: q quits, c clears the
// row, h, u and b hide the cursor or make it an underline or a block, ! beeps.
int EchoKeys(TextConsole& con, ConsoleDevice& device) {
  std::string line = "keys:";
  bool scanNext = false;  // the byte after a 0 is a scan code, never a command
  for (;;) {
    // The whole row is rewritten, blanks included, so that a line shortened by c leaves no old
    // digits behind. Text past the last column is not drawn.
    for (int column = 1; column <= kScreenColumns; ++column) {
      const char c = column <= static_cast<int>(line.size()) ? line[column - 1] : ' ';
      con.WriteCell(column, kKeyRow, {static_cast<uint8_t>(c), 0x07});
    }
    // With the window set to the key row, GotoXY counts from that row: its row 1 is screen row 20.
    // The cursor ends up just after the text, at column 6 for "keys:".
    con.Window(1, kKeyRow, kScreenColumns, kKeyRow);
    con.GotoXY(static_cast<int>(line.size()) + 1, 1);
    con.Flush();
    const int byte = device.ReadByte();
    if (byte == kInputEnded) return kExitInputEnded;
    // Ctrl-End arrives as 0 117, and 117 is also the letter u: without this flag it would change
    // the cursor shape and not be echoed. A 0 that is itself a scan code does not start another
    // pair.
    const bool scan = scanNext;
    scanNext = byte == 0 && !scan;
    switch (scan ? -1 : byte) {
      case 'q':
        return 0;
      case 'c':
        line = "keys:";
        break;
      case 'h':
        // A start line below the end line means no cursor at all; the cursor test expects tmux to
        // report it hidden.
        con.SetCursorShape({1, 0});
        break;
      case 'u':
        con.SetCursorShape({6, 7});
        break;
      case 'b':
        con.SetCursorShape({1, 12});
        break;
      case '!':
        device.Beep();
        break;
      default:
        line.append(" ").append(std::to_string(byte));
    }
  }
}

// The child: runs when the variable is set, before the tests start, and never returns.
int RunChild() {
  // A hang-up must show as the end of input, not end the child at once.
  std::signal(SIGHUP, SIG_IGN);
  std::string error;
  std::unique_ptr<ConsoleDevice> device = OpenTerminalConsole(error);
  if (!device) return 2;
  TextConsole con(*device);
  con.Start();
  DrawTestScreen(con);
  const int code = EchoKeys(con, *device);
  // The device goes before con, which was built on it, so nothing may be drawn through con from
  // here on.
  device.reset();
  return code;
}

// The initialiser runs before main, so in the child the test runner never starts. kChildVariable
// is a constexpr and already has its value by then.
[[maybe_unused]] const bool kRanAsChild = [] {
  if (std::getenv(kChildVariable) != nullptr) std::exit(RunChild());
  return false;
}();

// readlink does not terminate the string, so its length comes from the return value. On failure
// the path is empty.
std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Handles code points up to U+FFFF, at most three bytes. U+2554 (╔) becomes E2 95 94: the top 4
// bits, then 6, then 6.
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// PC colours have blue in bit 0 and red in bit 2, while ANSI has them the other way round; the
// table swaps them and bit 3, brightness, is kept. PC 14 gives kOrder[6] + 8 = 3 + 8 = 11.
int Ansi(int pc) {
  constexpr int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kOrder[pc & 7] + (pc & 8);
}

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_TMUX(); }
  // Takes its options by value because it adds the child variable to the test's own settings. The
  // child draws the key row after the test screen, so "keys:" shows that it has reached its key
  // loop.
  void Start(TmuxSession::Options options = {}) {
    options.env.emplace_back(kChildVariable, "1");
    session = std::make_unique<TmuxSession>(std::vector<std::string>{SelfPath()}, options);
    ASSERT_TRUE(session->started()) << session->error();
    ASSERT_TRUE(session->WaitForText("keys:")) << session->TextAll();
  }
  // The child fills the row with blanks, which are cut off here so that the text can be compared
  // exactly. A capture with fewer than 20 rows makes at() throw.
  std::string KeyRow() {
    const auto rows = session->Cells();
    std::string text = CellText(rows.at(kKeyRow - 1), 1, kScreenColumns);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Compares the whole row, so a half-arrived "keys: 0" keeps the wait going until "keys: 0 72" is
  // there, and a surplus byte makes it time out.
  bool WaitForKeyRow(const std::string& text) {
    return session->WaitUntil([&] { return KeyRow() == text; });
  }
  // Turns 1-based screen positions into indexes. The result refers into cells, which must outlive
  // it.
  const PaneCell& At(const std::vector<PaneRow>& cells, int column, int row) {
    return cells.at(static_cast<size_t>(row - 1)).at(static_cast<size_t>(column - 1));
  }
  // The q counts as a command only when the byte before it was not an unpaired 0.
  void Quit() {
    session->SendBytes("q");
    EXPECT_EQ(session->WaitForExit(), 0) << session->TextAll();
  }

  std::unique_ptr<TmuxSession> session;
};

TEST_F(TerminalConsoleTest, EveryCodeShowsItsCodePage437Glyph) {
  Start();
  const auto cells = session->Cells();
  for (int code = 0; code < 256; ++code) {
    const std::string expected = Utf8(Cp437Glyph(static_cast<uint8_t>(code)));
    EXPECT_EQ(At(cells, 1 + code % 32, kGlyphRow + code / 32).text, expected) << "code " << code;
  }
  // Spot checks against the standard table itself.
  const std::pair<int, const char*> standard[] = {
      {0x00, " "}, {0x01, "☺"}, {0x0D, "♪"}, {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"}, {0x1B, "←"},
      {0x7F, "⌂"}, {0xB2, "▓"}, {0xC9, "╔"}, {0xDA, "┌"}, {0xE1, "ß"}, {0xFF, " "}};
  for (auto [code, glyph] : standard) {
    EXPECT_EQ(At(cells, 1 + code % 32, kGlyphRow + code / 32).text, glyph) << "code " << code;
  }
  Quit();
}

TEST_F(TerminalConsoleTest, WithoutUnicodeBoxesUseTheTerminalsLineDrawing) {
  TmuxSession::Options options;
  // The harness puts these after its own UTF-8 settings on the env command line, where the later
  // value wins.
  options.env = {{"LANG", "C"}, {"LC_ALL", "C"}};
  Start(options);
  const auto cells = session->Cells();
  // The DEC line drawing set's letters for the corners and lines.
  const std::pair<int, const char*> lines[] = {{0xDA, "l"}, {0xBF, "k"}, {0xC0, "m"},
                                               {0xD9, "j"}, {0xC4, "q"}, {0xB3, "x"},
                                               {0xC9, "l"}, {0xCD, "q"}, {0xC5, "n"}};
  for (auto [code, letter] : lines) {
    const PaneCell& cell = At(cells, 1 + code % 32, kGlyphRow + code / 32);
    EXPECT_EQ(cell.text, letter) << "code " << code;
    EXPECT_TRUE(cell.lineDrawing) << "code " << code;
  }
  // A plain letter drawn among the line cells must come out of the ordinary character set. 'A' is
  // 65, so it sits at column 2, row 3.
  const PaneCell& a = At(cells, 1 + 'A' % 32, kGlyphRow + 'A' / 32);
  EXPECT_EQ(a.text, "A");
  EXPECT_FALSE(a.lineDrawing);
  Quit();
}

TEST_F(TerminalConsoleTest, SixteenForegroundsOnEightBackgroundsAndBlink) {
  Start();
  const auto cells = session->Cells();
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      const PaneCell& cell = At(cells, 1 + fg, kColourRow + bg);
      EXPECT_EQ(cell.fg, Ansi(fg)) << "fg " << fg << " bg " << bg;
      EXPECT_EQ(cell.bg, Ansi(bg)) << "fg " << fg << " bg " << bg;
      EXPECT_FALSE(cell.bold) << "fg " << fg << " bg " << bg;
    }
  }
  EXPECT_TRUE(At(cells, 1, kBlinkRow).blink);
  EXPECT_FALSE(At(cells, 2, kBlinkRow).blink);
  Quit();
}

// With eight colours the bright half has no index of its own: foreground 14 must show as colour 3
// (14 & 7 = 6, swapped to 3) plus bold.
TEST_F(TerminalConsoleTest, EightColourTerminalMakesBrightForegroundsBold) {
  TmuxSession::Options options;
  options.env.emplace_back("TERM", "xterm");
  Start(options);
  const auto cells = session->Cells();
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      const PaneCell& cell = At(cells, 1 + fg, kColourRow + bg);
      EXPECT_EQ(cell.fg, Ansi(fg & 7)) << "fg " << fg << " bg " << bg;
      EXPECT_EQ(cell.bg, Ansi(bg)) << "fg " << fg << " bg " << bg;
      EXPECT_EQ(cell.bold, fg >= 8) << "fg " << fg << " bg " << bg;
    }
  }
  Quit();
}

struct KeyCase {
  const char* name;
  std::string bytes;
  const char* shown;  // the bytes ReadByte gave, in order
};

TEST_F(TerminalConsoleTest, TerminalKeySequencesArriveAsPcKeyBytes) {
  Start();
  // Extended keys are expected as a 0 followed by a scan code, and the two UTF-8 bytes of a-umlaut
  // as the single code page 437 byte 132. The Alt-A literal is split because the a would otherwise
  // be read as another hex digit of the escape. Plain characters here must not be among the
  // child's command keys.
  const KeyCase cases[] = {
      {"Up", "\x1b[A", "0 72"},
      {"Down", "\x1b[B", "0 80"},
      {"Left", "\x1b[D", "0 75"},
      {"Right", "\x1b[C", "0 77"},
      {"Up (application mode)", "\x1bOA", "0 72"},
      {"Home", "\x1b[H", "0 71"},
      {"End", "\x1b[F", "0 79"},
      {"Home (linux)", "\x1b[1~", "0 71"},
      {"End (linux)", "\x1b[4~", "0 79"},
      {"PgUp", "\x1b[5~", "0 73"},
      {"PgDn", "\x1b[6~", "0 81"},
      {"Ins", "\x1b[2~", "0 82"},
      {"Del", "\x1b[3~", "0 83"},
      {"Ctrl-Home", "\x1b[1;5H", "0 119"},
      {"Ctrl-End", "\x1b[1;5F", "0 117"},
      {"Alt-A",
       "\x1b"
       "a",
       "0 30"},
      {"Alt-Q", "\x1bq", "0 16"},
      {"Alt-M", "\x1bm", "0 50"},
      {"F1", "\x1bOP", "0 59"},
      {"F10", "\x1b[21~", "0 68"},
      {"Enter", "\r", "13"},
      {"Backspace", "\x7f", "8"},
      {"Ctrl-H", "\b", "8"},
      {"Tab", "\t", "9"},
      {"letters", "xY", "120 89"},
      {"a-umlaut", "\xc3\xa4", "132"},
      {"two arrows at once", "\x1b[A\x1b[B", "0 72 0 80"},
      {"Esc", "\x1b", "27"},  // alone: answered after the short escape delay
  };
  for (const auto& c : cases) {
    // Each case starts from an empty row, and the wait makes sure the clearing is over before the
    // next bytes are sent.
    session->SendBytes("c");
    ASSERT_TRUE(WaitForKeyRow("keys:")) << KeyRow();
    session->SendBytes(c.bytes);
    EXPECT_TRUE(WaitForKeyRow(std::string("keys: ") + c.shown)) << c.name << ": " << KeyRow();
  }
  Quit();
}

TEST_F(TerminalConsoleTest, CursorFollowsTheScreenCursorAndItsShape) {
  Start();
  // tmux counts from 0, so key row 20 is 19 here and the column after "keys:" is 5.
  ASSERT_TRUE(session->WaitUntil([&] { return session->Query("#{cursor_y}") == "19"; }));
  EXPECT_EQ(session->Query("#{cursor_x}"), "5");  // after "keys:"
  EXPECT_EQ(session->Query("#{cursor_flag}"), "1");
  session->SendBytes("h");
  EXPECT_TRUE(session->WaitUntil([&] { return session->Query("#{cursor_flag}") == "0"; }));
  session->SendBytes("b");
  EXPECT_TRUE(session->WaitUntil([&] { return session->Query("#{cursor_flag}") == "1"; }));
  session->SendBytes("x");  // the cursor moves on with the text
  // The x is echoed as " 120", four characters, which moves the cursor from 5 to 9.
  EXPECT_TRUE(session->WaitUntil([&] { return session->Query("#{cursor_x}") == "9"; }))
      << session->Query("#{cursor_x}");
  Quit();
}

TEST_F(TerminalConsoleTest, BeepRingsTheTerminalBell) {
  Start();
  // Read before the key is sent, so that the later 1 can be put down to the beep.
  EXPECT_EQ(session->Query("#{window_bell_flag}"), "0");
  session->SendBytes("!");
  EXPECT_TRUE(session->WaitUntil([&] { return session->Query("#{window_bell_flag}") == "1"; }));
  Quit();
}

TEST_F(TerminalConsoleTest, RowTwentyFiveShowsWhereTheTerminalHasIt) {
  TmuxSession::Options options;
  options.rows = 25;
  Start(options);
  EXPECT_EQ(At(session->Cells(), 1, 25).text, "#");
  Quit();
}

TEST_F(TerminalConsoleTest, HangUpEndsTheInput) {
  Start();
  // The child ignores the hang-up signal, so it has to notice that its input has ended and return
  // its own status. That status is read from a file, which is still there after the pane has gone.
  session->HangUp();
  EXPECT_EQ(session->WaitForExit(), kExitInputEnded);
}

}  // namespace
