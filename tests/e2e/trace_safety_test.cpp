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

#include "e2e/r5x_terminal.h"
#include "sim/latch_decoder.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// r5x started with `args`, its standard output and error into `output`, its input from
// /dev/null; with `fileLimit` (bytes) as its file-size limit (ulimit -f).
pid_t Spawn(const std::vector<std::string>& args, const std::string& output,
            std::optional<rlim_t> fileLimit = std::nullopt) {
  std::vector<std::string> words = R5x(args);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (fileLimit) {
    const rlimit limit{*fileLimit, *fileLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The exit code (128 + signal for a signal), or nothing if it has not ended by `deadline`.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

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

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The latch values the board holds after the port writes of a trace: a latch takes the
// data register when control bit 2 rises while its address stands on the control register.
std::array<int, 5> LatchesAfter(const std::string& trace) {
  std::array<int, 5> latch{-1, -1, -1, -1, -1};
  int data = 0, control = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string dir, reg, value;
    in >> dir >> reg >> value;
    int v = 0;
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), v, 16);
    if (dir != "out" || value.empty() || parsed.ec != std::errc{}) continue;
    if (reg == "data") data = v;
    if (reg != "control") continue;
    const int k = r5x::ClockedLatch(static_cast<uint8_t>(control), static_cast<uint8_t>(v));
    if (k != 0) latch[static_cast<size_t>(k - 1)] = data;
    control = v;
  }
  return latch;
}

// Latch 1: bit 6 high is the programming voltage off, bit 7 ALE/PROG; latch 3 bit 5 high
// is Enable A off; latch 4 bit 3 high releases the data lines, bit 6 high is Enable B off.
void ExpectSafe(const std::array<int, 5>& latch) {
  ASSERT_GE(latch[0], 0);
  ASSERT_GE(latch[2], 0);
  ASSERT_GE(latch[3], 0);
  EXPECT_TRUE(latch[0] & 0x40) << "programming voltage still on";
  EXPECT_TRUE(latch[0] & 0x80) << "ALE/PROG low";
  EXPECT_TRUE(latch[2] & 0x20) << "Enable A on";
  EXPECT_TRUE(latch[3] & 0x08) << "data still driven";
  EXPECT_TRUE(latch[3] & 0x40) << "Enable B on";
}

// 4 KB of firmware without an FF byte: every byte is programmed, in real time for seconds.
void WriteFirmware(const std::string& path) {
  const std::vector<uint8_t> data = PatternBytes(4096, 7, 3);
  std::string text(data.begin(), data.end());
  for (char& c : text) c = c == '\xFF' ? '\x01' : c;
  WriteText(path, text);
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
      EXPECT_EQ(told.find("Cannot write the trace file"), std::string::npos) << told;
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(trace.back(), '\n');
      ExpectSafe(LatchesAfter(trace));
    } else {
      EXPECT_NE(told.find("r5x: Cannot write the trace file " + fifo +
                          ": its reader stopped reading, so the trace was given up at the "
                          "stop; its end is missing\n"),
                std::string::npos)
          << told;
    }
  }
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
      s.WaitForText("r5x: Cannot write the trace file " + fifo + ": its reader stopped reading"))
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
    std::string message;  // after "Cannot write the trace to TRACE: it is "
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
    EXPECT_EQ(run.out, "r5x: Cannot write the trace to " + c.trace + ": it is " + c.message + "\n");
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
  const pid_t pid =
      Spawn({"--simulate", "--instant", "--trace=" + trace, "write", firmware}, output, kLimit);
  const std::optional<int> code = WaitUntil(pid, Clock::now() + 20s);
  if (!code) KillAndReap(pid);
  const std::string told = FileText(output);
  EXPECT_EQ(code, 3) << told;
  EXPECT_NE(told.find("write: 4096 bytes programmed 0000-0FFF, verify ok"), std::string::npos)
      << told;
  EXPECT_NE(
      told.find("r5x: Cannot write the trace file " + trace + ": file too large for the limit\n"),
      std::string::npos)
      << told;
  EXPECT_EQ(fs::file_size(trace), kLimit);
}

}  // namespace
