// The progress bar: its text, its redraw rate, its erasure, and the plain lines elsewhere.

#include "cli/progress_bar.h"

#include <gtest/gtest.h>

using namespace r5x;

namespace {

// Stands in for the terminal and the clock: the text a bar writes piles up in `written`, and time
// moves only when a test adds to `now`.
struct Screen {
  std::string written;
  int writes = 0;
  double now = 100.0;
  // Both callbacks hold `this`, so the Screen must outlive the bar and stay where it is.
  ProgressBar Bar(bool terminal, bool quiet = false) {
    return ProgressBar([this](const std::string& t) { written += t, ++writes; },
                       [this] { return now; }, terminal, quiet);
  }
};

TEST(ProgressBar, ShowsPhasePercentBytesAndTimeLeft) {
  // The last argument is the time the bytes so far took, not the time left: 1024 bytes in 4.0 s
  // leave 1024 more, another 4.0 s at that pace.
  EXPECT_EQ(ProgressBar::Render("program", 1024, 2048, 4.0),
            "program  [###############...............]  50%  1024/2048 bytes  4.0 s left");
  EXPECT_EQ(ProgressBar::Render("read", 0, 4096, 0.0),
            "read     [..............................]   0%  0/4096 bytes  -- left");
  // With no bytes left the time is 0.0, whatever the 1.5 s spent.
  EXPECT_EQ(ProgressBar::Render("verify", 8192, 8192, 1.5),
            "verify   [##############################] 100%  8192/8192 bytes  0.0 s left");
}

TEST(ProgressBar, RedrawsAtMostTenTimesASecond) {
  Screen screen;
  ProgressBar bar = screen.Bar(true);
  bar.Begin("read", 4096);
  EXPECT_EQ(screen.writes, 1);
  for (unsigned i = 1; i <= 8; ++i) {  // eight steps within 80 ms: no redraw
    screen.now += 0.01;
    bar.Progress(256 * i);
  }
  EXPECT_EQ(screen.writes, 1);
  screen.now += 0.03;  // 110 ms after the first drawing
  // 2304 of 4096 bytes is 56.25 %, shown as 56%.
  bar.Progress(256 * 9);
  EXPECT_EQ(screen.writes, 2);
  EXPECT_NE(screen.written.find("56%"), std::string::npos) << screen.written;
}

TEST(ProgressBar, ErasedWhenThePhaseEnds) {
  Screen screen;
  ProgressBar bar = screen.Bar(true);
  bar.Begin("erase", 8192);
  const size_t width = screen.written.size() - 1;  // after the "\r"
  bar.End("chip erased");
  // The erasure is a return, blanks over the whole bar and a second return, hence width + 2
  // characters. It comes last, so End's text does not follow it on a terminal.
  EXPECT_EQ(screen.written.substr(screen.written.size() - width - 2),
            std::string("\r").append(width, ' ').append("\r"));
}

// While the job is stopped the shell has the line: the bar is erased, and drawn again
// where the phase has got to once the job goes on.
TEST(ProgressBar, HiddenWhileStoppedAndDrawnAgainAfter) {
  Screen screen;
  ProgressBar bar = screen.Bar(true);
  bar.Begin("program", 2048);
  // The clock has not moved since Begin, so this count is kept but not drawn; Show has to bring it
  // out.
  bar.Progress(1024);
  const size_t width = screen.written.size() - screen.written.rfind('\r') - 1;
  bar.Hide();
  EXPECT_EQ(screen.written.substr(screen.written.size() - width - 2),
            std::string("\r").append(width, ' ').append("\r"));
  screen.written.clear();
  bar.Show();
  EXPECT_EQ(screen.written,
            std::string("\r").append(ProgressBar::Render("program", 1024, 2048, 0.0)));
}

TEST(ProgressBar, NothingToHideOutsideAPhaseOrATerminal) {
  Screen terminal;
  ProgressBar ended = terminal.Bar(true);
  ended.Begin("read", 4096);
  ended.End("4096 bytes read");
  terminal.written.clear();
  // After End there is no phase to redraw, so Show must not bring the old bar back.
  ended.Hide();
  ended.Show();
  EXPECT_EQ(terminal.written, "");
  Screen file;
  ProgressBar lines = file.Bar(false);
  lines.Begin("read", 4096);
  lines.Hide();
  lines.Show();
  EXPECT_EQ(file.written, "");
}

TEST(ProgressBar, OneLinePerPhaseWhenNotATerminal) {
  Screen screen;
  ProgressBar bar = screen.Bar(false);
  bar.Begin("program", 2048);
  bar.Progress(2048);
  screen.now += 8.3;
  bar.End("2048 bytes programmed");
  bar.Begin("verify", 2048);
  // Timed from its own Begin: 1.25 s, printed as 1.2, not the 9.55 s since the first phase began.
  screen.now += 1.25;
  bar.End("2048 bytes compared");
  EXPECT_EQ(screen.written,
            "program: 2048 bytes programmed, 8.3 s\nverify: 2048 bytes compared, 1.2 s\n");
}

TEST(ProgressBar, QuietWritesNothing) {
  // Quiet also drops the line End would write when there is no terminal.
  for (bool terminal : {true, false}) {
    Screen screen;
    ProgressBar bar = screen.Bar(terminal, true);
    bar.Begin("read", 10);
    bar.Progress(1);
    bar.End("10 bytes read");
    EXPECT_EQ(screen.written, "");
  }
}

}  // namespace
