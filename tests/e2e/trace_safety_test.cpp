// The trace through the real binary, where it could hurt: a reader that stops reading
// must not hold a stop (or the programming voltage), the trace may not be written over a
// file of the job, a refused job leaves the trace file alone, and a trace that meets the
// file-size limit is reported as such.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e/trace_fixture.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using namespace trace_test;

// Everything the FIFO gives until its writer has gone (or the deadline).
std::string ReadUntilEnd(int fd, Clock::time_point deadline) {
  std::string text;
  char buffer[1 << 16];
  while (Clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 20) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The reader of a FIFO trace takes nothing from the start, so the FIFO fills while the
// chip is programmed; then SIGTERM. The stop may not wait for the reader: the adapter is made safe
// and the process ends within a second. A reader that comes back at once still gets the whole
// trace, the safe stop at its end; one that does not is given up on, with a message.
TEST(TraceToAFifo, AReaderThatStoppedReadingDoesNotHoldTheStop) {
  ScratchDir dir;
  const std::string firmware = dir.File("fw.bin");
  WriteFirmware(firmware);
  const std::string fifo = dir.File("trace.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool readerComesBack : {false, true}) {
    SCOPED_TRACE(readerComesBack ? "the reader comes back" : "the reader stays away");
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string output = dir.File("output.txt");
    // Programming from the start, in real time at the shortest delay: the trace grows by
    // about half a megabyte a second, the FIFO holds 64 KB.
    const pid_t pid = Spawn(
        {"--simulate", "--no-erase", "--delay=0", "--trace=" + fifo, "write", firmware}, output);
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(WaitUntil(pid, Clock::now()), std::nullopt) << FileText(output);
    const Clock::time_point signalled = Clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::string trace;
    if (readerComesBack) {
      std::this_thread::sleep_for(100ms);
      trace = ReadUntilEnd(reader, signalled + 3s);
    }
    const std::optional<int> code = WaitUntil(pid, signalled + 1s);
    if (!code) KillAndReap(pid);
    ::close(reader);
    ASSERT_EQ(code, 128 + SIGTERM) << "not ended within a second of SIGTERM\n" << FileText(output);
    const std::string told = FileText(output);
    EXPECT_NE(told.find("r5x: write stopped by SIGTERM during program"), std::string::npos) << told;
    if (readerComesBack) {
      EXPECT_LT(Clock::now() - signalled, 1s);
      EXPECT_EQ(told.find("cannot write the trace file"), std::string::npos) << told;
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(trace.back(), '\n');
      ExpectSafe(LatchesAfter(trace));
    } else {
      EXPECT_NE(told.find("r5x: cannot write the trace file " + fifo +
                          ": its reader stopped reading, so the trace was given up at the "
                          "stop; its end is missing\n"),
                std::string::npos)
          << told;
    }
  }
}

// check waits for a stalled reader at its end, as a job does; a stop then says that the
// trace was given up.
TEST(TraceToAFifo, ACheckStoppedWhileItsReaderIsWaitedForSaysTheTraceWasGivenUp) {
  ScratchDir dir;
  const std::string fifo = dir.File("trace.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string output = dir.File("output.txt");
  // The self-test's trace is far more than the FIFO holds.
  const pid_t pid = Spawn(
      {"--simulate", "--instant", "--trace=" + fifo, "check", "--test-chip", "--yes"}, output);
  const Clock::time_point deadline = Clock::now() + 10s;
  while (FileText(output).find("board    ok") == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(FileText(output).find("board    ok"), std::string::npos) << FileText(output);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(WaitUntil(pid, Clock::now()), std::nullopt) << "not waiting for the reader";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const std::optional<int> code = WaitUntil(pid, Clock::now() + 2s);
  if (!code) KillAndReap(pid);
  ::close(reader);
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_NE(FileText(output).find("r5x: cannot write the trace file " + fifo +
                                  ": its reader stopped reading, so the trace was given up"),
            std::string::npos)
      << FileText(output);
}

// The same in the full-screen program, in the middle of Program: the stop ends it at once
// (the time allows for the terminal harness), the terminal is restored and the trace
// given up is reported there.
TEST(TraceToAFifo, AReaderThatStoppedReadingDoesNotHoldTheFullScreenStop) {
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  WriteText(dir.File("fw.hex"), IntelHex(PatternBytes(600, 1, 0)));
  const std::string fifo = dir.File("trace.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TmuxSession::Options wide;
  wide.columns = 200;
  TmuxSession s(R5x({"--simulate", "--trace=" + fifo}), wide);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  ASSERT_TRUE(LoadThroughFileMenu(s, dir.File("fw.hex")));
  ASSERT_TRUE(StartProgramming(s));
  // A byte takes some 45 ms and a kilobyte of trace: the FIFO and more are full by now.
  std::this_thread::sleep_for(8s);
  ASSERT_TRUE(s.Signal(SIGTERM));
  const std::optional<int> code = s.WaitForExit(3s);
  if (!code) ::kill(s.pid(), SIGKILL);
  ::close(reader);
  ASSERT_EQ(code, 128 + SIGTERM) << s.TextAll();
  EXPECT_TRUE(
      s.WaitForText("r5x: cannot write the trace file " + fifo + ": its reader stopped reading"))
      << s.TextAll();
  EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore());
}

// A trace over one of the job's files (by any name: a link, a path through "..") is
// refused before anything is written, and the file stays as it was.
TEST(TraceOverAJobFile, IsRefusedAndTheFileKept) {
  ScratchDir dir;
  const std::string firmware = dir.File("fw.hex");
  const std::string hex = IntelHex(PatternBytes(256, 3, 1));
  WriteText(firmware, hex);
  const std::string symlink = dir.File("link.hex");
  fs::create_symlink(firmware, symlink);
  const std::string hardLink = dir.File("hard.hex");
  fs::create_hard_link(firmware, hardLink);
  const std::string log = dir.File("batch.jsonl");
  const std::string history = "{\"round\":1,\"ok\":true}\n";
  fs::create_directory(dir.File("sub"));
  const std::string output = dir.File("out.hex");

  struct Case {
    std::string trace;
    std::string command;
    std::string message;  // after "cannot write the trace to TRACE: it is "
  };
  const Case cases[] = {
      {firmware, "write " + firmware, "the input file " + firmware},
      {symlink, "verify " + firmware, "the input file " + firmware},
      {hardLink, "write " + firmware, "the input file " + firmware},
      {log, "--log=" + log + " write " + firmware, "the log " + log},
      {dir.File("sub/../out.hex"), "read " + output, "the output file " + output},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace + " / " + c.command);
    WriteText(firmware, hex);  // the same file: the links still lead to it
    WriteText(log, history);
    const RunResult run = RunR5x("--simulate --instant --trace=" + c.trace + " " + c.command);
    EXPECT_EQ(run.code, 3) << run.out;
    EXPECT_EQ(run.out, "r5x: cannot write the trace to " + c.trace + ": it is " + c.message + "\n");
    EXPECT_TRUE(FileText(firmware) == hex) << "the firmware was changed";
    EXPECT_TRUE(fs::is_symlink(symlink));
    EXPECT_TRUE(FileText(log) == history) << "the log was changed";
    EXPECT_FALSE(fs::exists(output));
  }
}

// A job refused before it does anything (exit 2), or that never reaches the adapter,
// neither empties an earlier trace nor creates a new one.
TEST(TraceOfARefusedJob, LeavesTheTraceFileAsItWas) {
  ScratchDir dir;
  const std::string firmware = dir.File("fw.hex");
  WriteText(firmware, IntelHex(PatternBytes(256, 3, 1)));
  const std::string earlier = "out control 00\nwait 1\n";
  struct Case {
    std::string command;
    int code;
  };
  const Case cases[] = {
      {"--range=0000-1FFF read " + dir.File("out.bin"), 2},  // past the AT89C51's 0FFF
      {"--device=at89c51 --range=0800-10FF verify " + firmware, 2},
      {"--repeat read " + dir.File("out.bin"), 2},
      {"--lock=4 write " + firmware, 2},
      {"write " + dir.File("missing.hex"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string trace = dir.File("earlier.log");
    WriteText(trace, earlier);
    const std::string fresh = dir.File("fresh.log");
    fs::remove(fresh);
    for (const std::string& path : {trace, fresh}) {
      const RunResult run = RunR5x("--simulate --instant --trace=" + path + " " + c.command);
      EXPECT_EQ(run.code, c.code) << run.out;
    }
    EXPECT_TRUE(FileText(trace) == earlier) << "the earlier trace was changed";
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(dir.File("out.bin")));
  }
}

// Under a file-size limit the trace ends at the limit and the run says so (and fails),
// while the job itself goes on to its end.
TEST(TraceUnderAFileSizeLimit, IsReportedAsTooLargeForTheLimit) {
  ScratchDir dir;
  const std::string firmware = dir.File("fw.bin");
  WriteFirmware(firmware);
  const std::string trace = dir.File("trace.log");
  const std::string output = dir.File("output.txt");
  constexpr rlim_t kLimit = 100000;
  const pid_t pid = Spawn({"--simulate", "--instant", "--trace=" + trace, "write", firmware},
                          output, SpawnIo{-1, kLimit});
  const std::optional<int> code = WaitUntil(pid, Clock::now() + 20s);
  if (!code) KillAndReap(pid);
  const std::string told = FileText(output);
  EXPECT_EQ(code, 3) << told;
  EXPECT_NE(told.find("write: 4096 bytes programmed 0000-0FFF, verify ok"), std::string::npos)
      << told;
  EXPECT_NE(
      told.find("r5x: cannot write the trace file " + trace + ": file too large for the limit\n"),
      std::string::npos)
      << told;
  EXPECT_EQ(fs::file_size(trace), kLimit);
}

}  // namespace
