// The simulated chip's image and the port trace through the real binary: the image keeps
// what was programmed through a kill, bad --image and --trace paths are refused at the
// start, and a write that fails is reported after the terminal is back.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "e2e/r5x_terminal.h"
#include "support/device_files.h"

namespace {

namespace fs = std::filesystem;

TEST(ImageInTerminal, KillAfterProgrammingLeavesTheImageHoldingTheBytes) {
  SKIP_WITHOUT_TMUX();
  const std::vector<uint8_t> data = PatternBytes(300, 53, 7);
  ProgrammingRun run;
  ASSERT_TRUE(run.Start(data));
  TmuxSession& s = *run.session;
  const std::string& image = run.image;
  ASSERT_TRUE(s.WaitForText(" Verify Ok")) << s.TextAll();
  ASSERT_TRUE(s.Signal(SIGKILL));
  const std::optional<int> code = s.WaitForExit();
  ASSERT_TRUE(code.has_value()) << s.TextAll();
  EXPECT_EQ(*code, 128 + SIGKILL);

  const std::vector<uint8_t> chip = ReadBytes(image);
  ASSERT_EQ(chip.size(), 4096u);
  for (size_t i = 0; i < chip.size(); ++i)
    ASSERT_EQ(chip[i], i < data.size() ? data[i] : 0xFF) << "address " << i;
  EXPECT_EQ(ReadBytes(image + ".lock"), std::vector<uint8_t>{'\n'});
}

TEST(BadPaths, RefusedAtTheStartWithExitCodeOne) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/zero");
  ScratchDir dir;
  const std::string good = dir.File("good.bin");
  WriteText(good, std::string(4096, '\xFF'));
  fs::create_directory(dir.File("folder"));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  WriteText(dir.File("huge.bin"), "x");
  fs::resize_file(dir.File("huge.bin"), uintmax_t{1} << 30);  // sparse: nothing to read
  WriteText(dir.File("short.bin"), std::string(100, '\0'));
  fs::create_symlink("/dev/zero", good + ".lock");
  const std::string lockFifo = dir.File("fifolock.bin");
  WriteText(lockFifo, std::string(4096, '\xFF'));
  ASSERT_EQ(::mkfifo((lockFifo + ".lock").c_str(), 0600), 0);

  struct Case {
    std::string option;
    std::string message;  // the whole line r5x prints
  };
  const std::string image = "r5x: cannot use the chip image ";
  const std::string trace = "r5x: cannot create the trace file ";
  const Case cases[] = {
      {"--image=" + dir.File("folder"),
       image + dir.File("folder") + ": is a directory, not a file"},
      {"--image=/dev/zero", image + "/dev/zero: is a character device, not a regular file"},
      {"--image=" + dir.File("huge.bin"),
       image + dir.File("huge.bin") +
           ": 1073741824 bytes, but the AT89C51 image has 4096; remove " + dir.File("huge.bin") +
           " and " + dir.File("huge.bin") + ".lock to start with a new one"},
      {"--image=" + dir.File("short.bin"),
       image + dir.File("short.bin") + ": 100 bytes, but the AT89C51 image has 4096; remove " +
           dir.File("short.bin") + " and " + dir.File("short.bin") +
           ".lock to start with a new one"},
      {"--image=" + dir.File("fifo"), image + dir.File("fifo") + ": is a FIFO, not a regular file"},
      {"--image=" + good, image + good + ".lock: is a character device, not a regular file"},
      {"--image=" + lockFifo, image + lockFifo + ".lock: is a FIFO, not a regular file"},
      {"--image=" + dir.File("none/chip.bin"),
       image + dir.File("none/chip.bin.tmp") + ": cannot create: No such file or directory"},
      {"--trace=" + dir.File("folder"), trace + dir.File("folder") + ": Is a directory"},
      {"--trace=" + dir.File("none/trace.log"),
       trace + dir.File("none/trace.log") + ": No such file or directory"},
      {"--trace=" + dir.File("fifo"),
       trace + dir.File("fifo") + ": a FIFO that nothing reads from"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunR5x("--simulate --instant " + c.option);
    EXPECT_EQ(run.code, 1) << c.option << "\n" << run.out;
    EXPECT_EQ(run.out, c.message + "\n") << c.option;
  }
  // Nothing refused was changed or replaced.
  EXPECT_EQ(ReadBytes(good), std::vector<uint8_t>(4096, 0xFF));
  EXPECT_TRUE(fs::is_symlink(good + ".lock"));
  EXPECT_EQ(fs::file_size(dir.File("short.bin")), 100u);
  EXPECT_TRUE(fs::is_fifo(dir.File("fifo")));
}

// A file system of its own, filled up: writes to it fail as on a full disk.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::string& path) : path_(path) {
    if (::geteuid() != 0) {
      why_ = "mounting a small tmpfs needs root";
      return;
    }
    fs::create_directory(path);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~FullFileSystem() {
    if (mounted_) ::umount(path_.c_str());
  }
  const std::string& why() const { return why_; }
  // Takes every free block, so the next write fails.
  void Fill() const {
    std::ofstream filler(path_ + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
  }

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

// From the main bar at the start: Left to Quit and Enter.
std::optional<int> Quit(TmuxSession& s) {
  s.SendBytes(term::Left);
  s.SendBytes(term::Enter);
  return s.WaitForExit();
}

// Wide enough that the report after the run stays on one line.
TmuxSession::Options WidePane() {
  TmuxSession::Options options;
  options.columns = 200;
  return options;
}

TEST(TraceInTerminal, TraceThatFailsIsReportedAfterTheTerminalWithExitCodeOne) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/full");
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  FullFileSystem full(dir.File("small"));
  struct Case {
    std::string trace;
    bool needsFull;
  };
  const Case cases[] = {{"/dev/full", false}, {dir.File("small/trace.log"), true}};
  for (const Case& c : cases) {
    if (c.needsFull && !full.why().empty()) {
      std::printf("skipped the full tmpfs case: %s\n", full.why().c_str());
      continue;
    }
    if (c.needsFull) full.Fill();
    TmuxSession s(R5x({"--simulate", "--instant", "--trace=" + c.trace}), WidePane());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
    const std::optional<int> code = Quit(s);
    ASSERT_TRUE(code.has_value()) << s.TextAll();
    EXPECT_EQ(*code, 1) << c.trace;
    // Printed on the restored terminal: text written on the program's screen would be gone.
    const std::string expected =
        "r5x: cannot write the trace file " + c.trace + ": No space left on device";
    EXPECT_TRUE(s.WaitForText(expected)) << s.TextAll();
    EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore());
  }
}

// check and pins stopped at a question: the trace that could not be written is said after
// the stop's own line, as every job's is, not lost behind it.
TEST(TraceInTerminal, AStoppedCheckOrPinsStillSaysTheTraceWasNotWritten) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/full");
  SKIP_WITHOUT_TMUX();
  struct Case {
    std::string command;
    std::string question;
  };
  const Case cases[] = {{"check", "press Enter (q to stop)"}, {"pins", "EMPTY"}};
  for (const Case& c : cases) {
    TmuxSession s(R5x({"--simulate", "--instant", "--trace=/dev/full", c.command}), WidePane());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.WaitForText(c.question)) << s.TextAll();
    ASSERT_TRUE(s.Signal(SIGTERM));
    EXPECT_EQ(s.WaitForExit(), 128 + SIGTERM) << c.command;
    EXPECT_TRUE(s.WaitForText(c.command + " stopped by SIGTERM")) << s.TextAll();
    EXPECT_TRUE(
        s.WaitForText("r5x: cannot write the trace file /dev/full: No space left on device"))
        << c.command << "\n"
        << s.TextAll();
    EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore()) << c.command;
  }
}

TEST(ImageInTerminal, ImageThatCannotBeWrittenOnAStopIsReportedAfterTheTerminal) {
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  FullFileSystem full(dir.File("small"));
  if (!full.why().empty()) GTEST_SKIP() << full.why();
  const std::string image = dir.File("small/chip.bin");
  TmuxSession s(R5x({"--simulate", "--instant", "--image=" + image}), WidePane());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  full.Fill();  // the lock file's new copy cannot be written now
  ASSERT_TRUE(s.Signal(SIGTERM));
  const std::optional<int> code = s.WaitForExit();
  ASSERT_TRUE(code.has_value()) << s.TextAll();
  EXPECT_EQ(*code, 128 + SIGTERM);
  EXPECT_TRUE(s.WaitForText("r5x: cannot write the chip image back: " + image +
                            ".lock.tmp: write failed: No space left on device"))
      << s.TextAll();
  EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore());
  EXPECT_EQ(ReadBytes(image), std::vector<uint8_t>(4096, 0xFF));
  EXPECT_EQ(ReadBytes(image + ".lock"), std::vector<uint8_t>{'\n'});
}

}  // namespace
