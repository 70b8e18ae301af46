// The full screen's frames go to the terminal through a descriptor of curses' own:
// standard output stays the terminal all the while, so nothing else written there lands
// inside a frame.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "terminal/terminal_console.h"

using namespace r5x;

namespace {

// Takes whatever the terminal is sent, so that no frame waits for its reader.
void Drain(int master, const std::atomic<bool>& done) {
  char buffer[65536];
  while (!done) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 10) > 0 && read(master, buffer, sizeof buffer) <= 0) return;
  }
}

// Whether standard output is ever anything but the terminal while frames are drawn.
void Watch(const std::atomic<bool>& done, std::atomic<int>& replaced) {
  while (!done) {
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISCHR(out.st_mode)) ++replaced;
  }
}

// On a terminal of its own: draws many frames, each unlike the last, while another thread
// looks at standard output. 0 when it was the terminal every time.
int DrawFramesWatchingStandardOutput() {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return 2;
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  setenv("TERM", "xterm-256color", 1);
  std::string error;
  auto terminal = OpenTerminalConsole(error);
  if (!terminal) return 3;
  std::atomic<bool> done{false};
  std::atomic<int> replaced{0};
  std::thread drain(Drain, master, std::cref(done));
  std::thread watch(Watch, std::cref(done), std::ref(replaced));
  Screen screen;
  for (int frame = 0; frame < 400 && replaced == 0; ++frame) {
    for (Cell& cell : screen.cells) {
      cell = {static_cast<uint8_t>('A' + frame % 26),
              static_cast<uint8_t>(frame % 2 ? 0x1F : 0x70)};
    }
    terminal->Show(screen);
  }
  done = true;
  watch.join();
  drain.join();
  return replaced == 0 ? 0 : 1;
}

TEST(FrameOutputDeathTest, StandardOutputIsNeverReplacedWhileAFrameIsDrawn) {
  EXPECT_EXIT(std::_Exit(DrawFramesWatchingStandardOutput()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
