// The real r5x binary in a real (tmux) terminal: what a person sees and what the keys
// a terminal sends do, from start to Quit.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "e2e/tmux_harness.h"

namespace {

// Terminal (ANSI) colour numbers of the PC colours: the PC counts blue-green-red, the
// terminal red-green-blue; bright colours are 8 to 15 on both.
int Ansi(int pc) {
  constexpr int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kOrder[pc & 7] + (pc & 8);
}
constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kRed = 4, kLightGrey = 7, kYellow = 14,
              kWhite = 15;

// The bytes an xterm sends.
const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kEnter = "\r", kEsc = "\x1b",
                  kAltA =
                      "\x1b"
                      "a";

const std::string kTitle = "AT89C51/AT89C52  Programmer with adapter R5X  V 3.0D";

struct BarLabel {
  int column;
  const char* text;
};
constexpr BarLabel kBar[] = {{3, " Program "},
                             {18, "   File   "},
                             {33, "    Edit   "},
                             {49, "   Setup   "},
                             {65, "    Quit    "}};

class MainScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TMUX();
    struct stat info {};
    ASSERT_EQ(stat(R5X_BINARY, &info), 0) << R5X_BINARY << " is missing: build the r5x target";
  }

  // Starts r5x on the simulated board and waits for its main screen.
  void Start(TmuxSession::Options options = {}) {
    session = std::make_unique<TmuxSession>(
        std::vector<std::string>{R5X_BINARY, "--simulate", "--instant"}, options);
    ASSERT_TRUE(session->started()) << session->error();
    ASSERT_TRUE(session->WaitForText(kTitle)) << session->TextAll();
  }

  std::vector<PaneRow> Cells() { return session->Cells(); }
  const PaneCell& At(const std::vector<PaneRow>& cells, int column, int row) {
    return cells.at(static_cast<size_t>(row - 1)).at(static_cast<size_t>(column - 1));
  }
  // True when every non-blank cell of the run has the colours (blank cells' foreground
  // is not something a person sees, and terminals may clear them in any foreground).
  bool RunHas(const std::vector<PaneRow>& cells, int column, int row, int length, int fg, int bg) {
    for (int c = column; c < column + length; ++c) {
      const PaneCell& cell = At(cells, c, row);
      if (cell.bg != Ansi(bg)) return false;
      if (cell.text != " " && cell.fg != Ansi(fg)) return false;
    }
    return true;
  }
  // Waits until the run shows the text in the colours.
  bool WaitForRun(int column, int row, const std::string& text, int fg, int bg) {
    return session->WaitUntil([&] {
      const auto cells = Cells();
      const int length = static_cast<int>(CellLength(text));
      return CellText(cells.at(static_cast<size_t>(row - 1)), column, length) == text &&
             RunHas(cells, column, row, length, fg, bg);
    });
  }
  static size_t CellLength(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
  }
  // Quits from the bar: Left from Program leads to Quit, which waits for Enter.
  void QuitFromProgram() {
    ASSERT_TRUE(WaitForRun(3, 3, " Program ", kWhite, kGreen)) << session->TextAll();
    session->SendBytes(kLeft);
    ASSERT_TRUE(WaitForRun(65, 3, "    Quit    ", kWhite, kGreen)) << session->TextAll();
    session->SendBytes(kEnter);
  }
  void ExpectTerminalRestored() {
    ASSERT_TRUE(session->WaitForText(TmuxSession::kAfterMarker)) << session->TextAll();
    EXPECT_EQ(session->TerminalModeAfter(), session->TerminalModeBefore());
    EXPECT_EQ(session->Query("#{alternate_on}"), "0");
    EXPECT_EQ(session->Query("#{cursor_flag}"), "1");
    const std::string text = session->TextAll();
    EXPECT_NE(text.find(TmuxSession::kBeforeMarker), std::string::npos) << text;
    EXPECT_NE(text.find(TmuxSession::kAfterMarker), std::string::npos) << text;
    EXPECT_EQ(text.find(kTitle), std::string::npos) << text;
  }

  std::unique_ptr<TmuxSession> session;
};

TEST_F(MainScreen, TitleBarAndWorkAreaShowInTheirColours) {
  Start();
  ASSERT_TRUE(WaitForRun(3, 24, " Blank : Compare :  Read  : Program : Lock", kYellow, kLightGrey))
      << session->TextAll();
  const auto cells = Cells();
  EXPECT_EQ(CellText(cells[0], 15, 52), kTitle);
  EXPECT_TRUE(RunHas(cells, 15, 1, 52, kYellow, kBlack));
  EXPECT_EQ(At(cells, 15, 1).fg, 11) << "bright yellow is colour 11, not bold yellow";
  EXPECT_FALSE(At(cells, 15, 1).bold);
  // The bar on row 3, Program chosen.
  EXPECT_EQ(CellText(cells[2], 3, 9), " Program ");
  EXPECT_TRUE(RunHas(cells, 3, 3, 9, kWhite, kGreen));
  for (const auto& label : kBar) {
    const int length = static_cast<int>(std::string(label.text).size());
    EXPECT_EQ(CellText(cells[2], label.column, length), label.text);
    if (label.column != 3) {
      EXPECT_TRUE(RunHas(cells, label.column, 3, length, kBlack, kLightGrey)) << label.text;
    }
  }
  // The work area's box on rows 4 to 24 (the last row of a 24-row terminal), white on blue.
  EXPECT_EQ(At(cells, 1, 4).text, "┌");
  EXPECT_EQ(At(cells, 80, 4).text, "┐");
  EXPECT_EQ(At(cells, 1, 24).text, "└");
  EXPECT_EQ(At(cells, 80, 24).text, "┘");
  EXPECT_EQ(At(cells, 2, 4).text, "─");
  EXPECT_EQ(At(cells, 1, 12).text, "│");
  EXPECT_EQ(At(cells, 80, 12).text, "│");
  EXPECT_TRUE(RunHas(cells, 1, 4, 80, kWhite, kBlue));
  EXPECT_TRUE(RunHas(cells, 1, 12, 80, kWhite, kBlue));
  EXPECT_EQ(session->Query("#{cursor_flag}"), "0") << "the bar hides the cursor";
}

TEST_F(MainScreen, ArrowsMoveAlongTheBarInEitherCursorKeyMode) {
  Start();
  ASSERT_TRUE(WaitForRun(3, 3, " Program ", kWhite, kGreen));
  struct Step {
    std::string bytes;
    int column;
    const char* label;
  };
  const Step steps[] = {
      {kRight, 18, "   File   "}, {"\x1bOC", 33, "    Edit   "}, {kLeft, 18, "   File   "},
      {"\x1bOD", 3, " Program "}, {kLeft, 65, "    Quit    "},   {kRight, 3, " Program "},
      {kUp, 3, " Program "},  // Up and Down on the bar change nothing
  };
  int previous = 3;
  for (const auto& step : steps) {
    session->SendBytes(step.bytes);
    EXPECT_TRUE(WaitForRun(step.column, 3, step.label, kWhite, kGreen))
        << "after " << step.label << "\n"
        << session->TextAll();
    if (previous != step.column) {
      EXPECT_FALSE(RunHas(Cells(), previous, 3, 5, kWhite, kGreen)) << "old item still chosen";
    }
    previous = step.column;
  }
}

TEST_F(MainScreen, EnterOpensThePullDownAndDownMovesItsHighlight) {
  Start();
  session->SendBytes(kEnter);
  // The Program pull-down: its box from screen column 2, row 5; labels from column 3.
  ASSERT_TRUE(WaitForRun(3, 6, "  Blank   ", kWhite, kRed)) << session->TextAll();
  auto cells = Cells();
  const char* labels[] = {"  Blank   ", "  Erase   ", "  Compare ", "  Read    ",
                          "  Program ", "  Lock    ", "  Exit    "};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(CellText(cells[static_cast<size_t>(5 + i)], 3, 10), labels[i]);
  for (int row = 7; row <= 12; ++row) EXPECT_TRUE(RunHas(cells, 3, row, 10, kBlack, kLightGrey));
  EXPECT_EQ(At(cells, 2, 5).text, "┌");
  EXPECT_EQ(At(cells, 13, 5).text, "┐");
  EXPECT_EQ(At(cells, 2, 13).text, "└");
  EXPECT_TRUE(RunHas(cells, 2, 5, 12, kWhite, kLightGrey));  // the white border
  EXPECT_TRUE(RunHas(cells, 3, 14, 12, kBlack, kBlack));     // the shadow below
  EXPECT_EQ(CellText(cells[23], 3, 14), " : Blank check");

  session->SendBytes(kDown);
  ASSERT_TRUE(WaitForRun(3, 7, "  Erase   ", kWhite, kRed)) << session->TextAll();
  EXPECT_TRUE(RunHas(Cells(), 3, 6, 10, kBlack, kLightGrey));
  session->SendBytes(kUp + kUp);  // wraps to Exit
  ASSERT_TRUE(WaitForRun(3, 12, "  Exit    ", kWhite, kRed)) << session->TextAll();
  EXPECT_TRUE(WaitForRun(3, 24, " : Return to main menu", kYellow, kLightGrey));
}

TEST_F(MainScreen, LoneEscClosesThePullDownAndRestoresTheScreenUnderIt) {
  Start();
  session->SendBytes(kEnter);
  ASSERT_TRUE(WaitForRun(3, 6, "  Blank   ", kWhite, kRed)) << session->TextAll();
  session->SendBytes(kEsc);
  // The work area is back: blanks on blue where the box stood, the left edge intact.
  ASSERT_TRUE(session->WaitUntil([&] {
    const auto cells = Cells();
    return CellText(cells[5], 2, 14) == std::string(14, ' ') &&
           RunHas(cells, 2, 6, 14, kWhite, kBlue);
  })) << session->TextAll();
  const auto cells = Cells();
  EXPECT_EQ(At(cells, 1, 6).text, "│");
  EXPECT_EQ(CellText(cells[2], 3, 9), " Program ");
}

TEST_F(MainScreen, AltAInTheEditorOpensTheAddressBox) {
  Start();
  session->SendBytes(kRight + kRight);
  ASSERT_TRUE(WaitForRun(33, 3, "    Edit   ", kWhite, kGreen)) << session->TextAll();
  session->SendBytes(kEnter);
  ASSERT_TRUE(session->WaitForText("Alt-A : Go to address")) << session->TextAll();
  // The editor's help line carries the arrow glyphs of codes 27, 24, 25 and 26.
  EXPECT_TRUE(session->WaitForText("Esc   ←↑↓→")) << session->TextAll();
  const std::string before = session->TextAll();
  session->SendBytes(kAltA);
  // The box at screen columns 25 to 45, rows 11 to 13, its prompt in yellow on grey.
  ASSERT_TRUE(WaitForRun(27, 12, "ADDRESS : ", kYellow, kLightGrey)) << session->TextAll();
  const auto cells = Cells();
  EXPECT_EQ(At(cells, 25, 11).text, "┌");
  EXPECT_EQ(At(cells, 45, 13).text, "┘");
  EXPECT_TRUE(RunHas(cells, 25, 11, 21, kWhite, kLightGrey));
  session->SendBytes(kEsc);  // the box closes and the screen is as it was
  EXPECT_TRUE(session->WaitUntil([&] { return session->TextAll() == before; }))
      << session->TextAll();
}

TEST_F(MainScreen, QuitEndsWithExitCodeZeroAndTheTerminalAsItWas) {
  Start();
  ASSERT_TRUE(WaitForRun(3, 3, " Program ", kWhite, kGreen));
  for (int i = 0; i < 4; ++i) session->SendBytes(kRight);
  ASSERT_TRUE(WaitForRun(65, 3, "    Quit    ", kWhite, kGreen)) << session->TextAll();
  session->SendBytes(kEnter);
  EXPECT_EQ(session->WaitForExit(), 0) << session->TextAll();
  ExpectTerminalRestored();
}

TEST_F(MainScreen, RunsOnALargerTerminalWithRowTwentyFiveShown) {
  TmuxSession::Options options;
  options.columns = 100;
  options.rows = 30;
  Start(options);
  const auto cells = Cells();
  EXPECT_EQ(At(cells, 1, 4).text, "┌");
  EXPECT_EQ(At(cells, 80, 24).text, "┘");
  EXPECT_EQ(At(cells, 81, 4).text, " ");
  QuitFromProgram();
  EXPECT_EQ(session->WaitForExit(), 0);
  ExpectTerminalRestored();
}

TEST_F(MainScreen, TooSmallATerminalShowsAMessageUntilItGrows) {
  Start();
  session->Resize(70, 20);
  ASSERT_TRUE(session->WaitForText("r5x needs a terminal of at least 80 x 24; this one is 70x20"))
      << session->TextAll();
  session->Resize(80, 24);
  ASSERT_TRUE(session->WaitForText(kTitle)) << session->TextAll();
  ASSERT_TRUE(WaitForRun(3, 3, " Program ", kWhite, kGreen)) << session->TextAll();
  EXPECT_EQ(At(Cells(), 1, 24).text, "└");
  QuitFromProgram();
  EXPECT_EQ(session->WaitForExit(), 0);
}

TEST_F(MainScreen, StartingOnASmallTerminalShowsTheMessage) {
  SKIP_WITHOUT_TMUX();
  TmuxSession::Options options;
  options.columns = 60;
  options.rows = 20;
  session = std::make_unique<TmuxSession>(
      std::vector<std::string>{R5X_BINARY, "--simulate", "--instant"}, options);
  ASSERT_TRUE(session->WaitForText("this one is 60x20")) << session->TextAll();
  session->Resize(80, 24);
  ASSERT_TRUE(session->WaitForText(kTitle)) << session->TextAll();
}

// No key but q does anything while the screen cannot be shown; q leaves, with the
// terminal as it was.
TEST_F(MainScreen, TooSmallATerminalSaysHowOnAndQLeaves) {
  SKIP_WITHOUT_TMUX();
  TmuxSession::Options options;
  options.columns = 60;
  options.rows = 20;
  session = std::make_unique<TmuxSession>(
      std::vector<std::string>{R5X_BINARY, "--simulate", "--instant"}, options);
  ASSERT_TRUE(session->WaitForText("Enlarge the window, or press q to leave."))
      << session->TextAll();
  session->SendBytes("x");
  session->SendBytes(kEsc);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // Esc alone, not Alt-q
  session->SendBytes("q");
  EXPECT_EQ(session->WaitForExit(), 0) << session->TextAll();
  ExpectTerminalRestored();
}

TEST_F(MainScreen, EightColourTerminalShowsBrightColoursAsBold) {
  TmuxSession::Options options;
  options.env.emplace_back("TERM", "xterm");
  Start(options);
  ASSERT_TRUE(session->WaitUntil([&] { return At(Cells(), 15, 1).bold; })) << session->TextAll();
  const auto cells = Cells();
  EXPECT_EQ(At(cells, 15, 1).fg, Ansi(kYellow & 7));  // brown's slot, made bright by bold
  EXPECT_EQ(At(cells, 3, 3).bg, Ansi(kGreen));
  EXPECT_EQ(At(cells, 4, 3).fg, Ansi(kWhite & 7));
  EXPECT_TRUE(At(cells, 4, 3).bold);
  EXPECT_EQ(At(cells, 19, 3).fg, Ansi(kBlack));
  EXPECT_EQ(At(cells, 19, 3).bg, Ansi(kLightGrey));
  EXPECT_FALSE(At(cells, 19, 3).bold);
  EXPECT_EQ(At(cells, 1, 4).text, "┌");
}

TEST_F(MainScreen, MonochromeTerminalShowsLightBackgroundsInReverse) {
  TmuxSession::Options options;
  options.env.emplace_back("TERM", "xterm-mono");
  Start(options);
  ASSERT_TRUE(session->WaitUntil([&] { return At(Cells(), 19, 3).reverse; })) << session->TextAll();
  const auto cells = Cells();
  EXPECT_FALSE(At(cells, 4, 3).reverse) << "the chosen item stands out of the bar";
  EXPECT_FALSE(At(cells, 15, 1).reverse);
  EXPECT_EQ(At(cells, 1, 4).text, "┌");
}

TEST_F(MainScreen, StopSignalEndsTheProgramAndRestoresTheTerminal) {
  Start();
  ASSERT_TRUE(session->Signal(SIGTERM));
  EXPECT_EQ(session->WaitForExit(), 128 + SIGTERM) << session->TextAll();
  ExpectTerminalRestored();
}

// The keys a terminal would turn into signals arrive as keys like any other: the bar
// lets them pass as it does every key it has no use for (Esc included), a prompt refuses
// them with a beep, and the program goes on.
struct SignalKey {
  const char* name;
  const char* bytes;
};
constexpr SignalKey kSignalKeys[] = {{"Ctrl-C", "\x03"}, {"Ctrl-\\", "\x1c"}, {"Ctrl-Z", "\x1a"}};

TEST_F(MainScreen, SignalKeysAtTheBarChangeNothingAndTheProgramGoesOn) {
  for (const SignalKey& key : kSignalKeys) {
    Start();
    ASSERT_TRUE(WaitForRun(3, 3, " Program ", kWhite, kGreen)) << session->TextAll();
    const std::string before = session->TextAll();
    session->SendBytes(key.bytes);
    session->SendBytes(kRight);  // the next key still works: the program read past it
    ASSERT_TRUE(WaitForRun(18, 3, "   File   ", kWhite, kGreen)) << key.name << session->TextAll();
    EXPECT_EQ(session->Query("#{window_bell_flag}"), "0") << key.name;
    session->SendBytes(kLeft);
    QuitFromProgram();
    EXPECT_EQ(session->WaitForExit(), 0) << key.name << session->TextAll();
    ExpectTerminalRestored();
  }
}

TEST_F(MainScreen, SignalKeysAtAPromptBeepAndTheTextStays) {
  for (const SignalKey& key : kSignalKeys) {
    Start();
    session->SendBytes(kRight);
    session->SendBytes(kEnter);
    ASSERT_TRUE(session->WaitForText("   Load   ")) << session->TextAll();
    session->SendBytes(kEnter);
    ASSERT_TRUE(session->WaitForText("FILE NAME :")) << session->TextAll();
    session->SendBytes("AB");
    ASSERT_TRUE(session->WaitForText("FILE NAME :AB")) << session->TextAll();
    session->SendBytes(key.bytes);
    EXPECT_TRUE(session->WaitUntil([&] { return session->Query("#{window_bell_flag}") == "1"; }))
        << key.name;
    session->SendBytes("C");  // the field takes the next character: the key changed nothing
    EXPECT_TRUE(session->WaitForText("FILE NAME :ABC")) << key.name << session->TextAll();
    ASSERT_TRUE(session->Signal(SIGTERM));
    EXPECT_EQ(session->WaitForExit(), 128 + SIGTERM) << session->TextAll();
  }
}

// Terminal types the screen cannot run on: unknown ones, and those that cannot place the
// cursor.
TEST_F(MainScreen, UnusableTerminalTypeIsReportedAndLeavesTheTerminalAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"no-such-terminal", "r5x: cannot start the terminal of type 'no-such-terminal'"},
      {"dumb", "r5x: the terminal of type 'dumb' cannot place the cursor"},
      {"", "r5x: TERM is not set; set it to the terminal's type, e.g. TERM=xterm-256color"},
  };
  for (auto [term, message] : cases) {
    TmuxSession::Options options;
    options.env.emplace_back("TERM", term);
    session = std::make_unique<TmuxSession>(
        std::vector<std::string>{R5X_BINARY, "--simulate", "--instant"}, options);
    ASSERT_TRUE(session->started()) << session->error();
    EXPECT_EQ(session->WaitForExit(), 1) << term;
    EXPECT_TRUE(session->WaitForText(message)) << session->TextAll();
    EXPECT_EQ(session->TerminalModeAfter(), session->TerminalModeBefore()) << term;
  }
}

TEST_F(MainScreen, WithoutATerminalTheProgramSaysSoAndEnds) {
  const std::string command =
      std::string("'") + R5X_BINARY + "' --simulate --instant < /dev/null > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
