// The trace through faults: a link to a file still to be made, a reader
// that stalls while the adapter is idle between phases, a stop while the input is read, the
// phase in a stop message with --log, and the full-screen trace at the key waits.

#include <fcntl.h>
#include <poll.h>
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

std::string r5x_test_name(int signal) {
  return signal == SIGTERM ? "SIGTERM" : signal == SIGUSR1 ? "SIGUSR1" : "SIGHUP";
}

// Whether the process is stopped (state T in /proc).
bool Stopped(pid_t pid) {
  const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

TEST(TraceThroughALinkToANewFile, IsRefusedAndNothingMade) {
  ScratchDir dir;
  const std::string firmware = dir.File("fw.hex");
  WriteText(firmware, IntelHex(PatternBytes(256, 3, 1)));
  const std::string image = dir.File("chip.bin");
  const std::string link = dir.File("dang");
  struct Case {
    std::string target;   // of the link; relative to the link's folder unless absolute
    std::string trace;    // --trace
    std::string options;  // the rest of the command
    std::string message;  // after "cannot write the trace to TRACE: it is "
    std::string made;     // the file that must not be made
  };
  const Case cases[] = {
      {"nope.bin", link, "--image=" + dir.File("nope.bin") + " write " + firmware,
       "the chip image " + dir.File("nope.bin"), dir.File("nope.bin")},
      {"sub/../chip.bin.lock", link, "--image=" + image + " write " + firmware,
       "the lock file " + image + ".lock", image + ".lock"},
      {dir.File("new.jsonl"), link, "--log=" + dir.File("new.jsonl") + " write " + firmware,
       "the log " + dir.File("new.jsonl"), dir.File("new.jsonl")},
      {"dang2", link, "read " + dir.File("out.hex"), "the output file " + dir.File("out.hex"),
       dir.File("out.hex")},
      // The other way round: the image is the link, to where the trace is to go.
      {"trace.log", dir.File("trace.log"), "--image=" + link + " write " + firmware,
       "the chip image " + link, dir.File("trace.log")},
  };
  fs::create_directory(dir.File("sub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " / " + c.options);
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::remove(dir.File("dang2"), ignored);
    fs::remove(image, ignored);
    fs::create_symlink(c.target, link);
    // A chain of two links for the output case.
    if (c.target == "dang2") fs::create_symlink("out.hex", dir.File("dang2"));
    if (c.made == image + ".lock") WriteText(image, std::string(8192, '\xFF'));
    const RunResult run =
        RunR5x("--simulate=at89c52 --instant --trace=" + c.trace + " " + c.options);
    EXPECT_EQ(run.code, 3) << run.out;
    EXPECT_EQ(run.out, "r5x: cannot write the trace to " + c.trace + ": it is " + c.message + "\n");
    EXPECT_FALSE(fs::exists(c.made)) << "made " << c.made;
  }
}

// A loop of links is no file of the job: the trace is refused by the file system, not hung.
TEST(TraceThroughALinkToANewFile, ALoopOfLinksEnds) {
  ScratchDir dir;
  fs::create_symlink("b", dir.File("a"));
  fs::create_symlink("a", dir.File("b"));
  const RunResult run = RunR5x("--simulate --instant --trace=" + dir.File("a") + " id");
  EXPECT_EQ(run.code, 3) << run.out;
  EXPECT_NE(run.out.find("cannot create the trace file " + dir.File("a")), std::string::npos)
      << run.out;
}

// A firmware of `size` bytes without an FF byte: every byte is programmed.
// A trace into a FIFO whose reader takes nothing (as `--trace=/dev/stdout ... | sleep 50`
// with the job's own lines elsewhere). The phases still follow one another (the trace is
// held for the reader meanwhile), a job-control stop is taken at the end of a phase, and
// at the end the trace is given up, said, and the job fails (3).
TEST(TraceReaderStalledBetweenPhases, DoesNotHoldTheJobNorAStop) {
  ScratchDir dir;
  const std::string firmware = dir.File("fw.bin");
  WriteFirmware(firmware, 512);
  const std::string fifo = dir.File("trace.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool stopOnTheWay : {false, true}) {
    SCOPED_TRACE(stopOnTheWay ? "SIGTSTP during erase" : "no stop");
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string output = dir.File("output.txt");
    const std::string image = dir.File("chip.bin");
    std::error_code ignored;
    fs::remove(image, ignored);
    const pid_t pid = Spawn({"--simulate=at89c52", "--delay=0", "--image=" + image,
                             "--trace=" + fifo, "write", firmware},
                            output);
    const Clock::time_point started = Clock::now();
    if (stopOnTheWay) {
      std::this_thread::sleep_for(200ms);
      ASSERT_EQ(::kill(pid, SIGTSTP), 0);
      bool stopped = false;
      while (!stopped && Clock::now() < started + 10s) {
        std::this_thread::sleep_for(20ms);
        stopped = Stopped(pid);
      }
      EXPECT_TRUE(stopped) << "the stop was not taken\n" << FileText(output);
      ::kill(pid, SIGCONT);
    }
    const std::optional<int> code = WaitUntil(pid, started + 25s);
    if (!code) KillAndReap(pid);
    ::close(reader);
    const std::string told = FileText(output);
    ASSERT_EQ(code, 3) << told;
    EXPECT_NE(told.find("write: 512 bytes programmed 0000-01FF, verify ok"), std::string::npos)
        << told;
    EXPECT_NE(told.find("r5x: cannot write the trace file " + fifo +
                        ": its reader stopped reading, so the trace was given up; its end is "
                        "missing\n"),
              std::string::npos)
        << told;
  }
}

// A stop signal while the input is still being read: the job says it stopped there (the
// adapter was never touched), and a record cut by the stop is not given as the reason.
TEST(StopWhileReadingTheInput, SaysSoAndNotARecordError) {
  ScratchDir dir;
  const std::string fifo = dir.File("fw.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string output = dir.File("output.txt");
  for (const int signal : {SIGTERM, SIGUSR1, SIGHUP}) {
    for (const bool writer : {false, true}) {
      SCOPED_TRACE(r5x_test_name(signal) + (writer ? " with half a record" : " no writer"));
      int pipeFds[2] = {-1, -1};
      std::string file = fifo;
      if (writer) {
        ASSERT_EQ(::pipe(pipeFds), 0);
        file = "-";
        const std::string half = ":10000000";
        ASSERT_EQ(::write(pipeFds[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
      }
      const pid_t pid = Spawn({"--simulate", "--instant", "verify", file}, output,
                              SpawnIo{pipeFds[0], std::nullopt});
      if (writer) ::close(pipeFds[0]);
      std::this_thread::sleep_for(400ms);
      // The writer goes with the stop, as a pipeline's does: the file ends cut.
      ASSERT_EQ(::kill(pid, signal), 0);
      if (writer) ::close(pipeFds[1]);
      const std::optional<int> code = WaitUntil(pid, Clock::now() + 5s);
      if (!code) KillAndReap(pid);
      const std::string told = FileText(output);
      EXPECT_EQ(code, 128 + signal) << told;
      const std::string name = file == "-" ? "standard input" : file;
      EXPECT_EQ(told, "r5x: verify stopped by " + r5x_test_name(signal) + " while reading " + name +
                          "\n");
    }
  }
}

// A stop in the middle of programming names the phase with --log (one port, as the gang
// runs it) as the single job does, and with several ports names the phase of each.
TEST(GangStopMessage, NamesThePhase) {
  ScratchDir dir;
  const std::string firmware = dir.File("fw.bin");
  WriteFirmware(firmware, 4096);
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  const Case cases[] = {
      {{"--log=" + dir.File("batch.jsonl"), "--image=" + dir.File("a.img")},
       "r5x: write stopped by SIGHUP during program; every adapter was made safe"},
      {{"--image=" + dir.File("a.img"), "--image=" + dir.File("b.img")},
       "r5x: write stopped by SIGHUP during program on lpt1, lpt2; every adapter was made safe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<std::string> args{"--simulate", "--delay=0", "--no-erase"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"write", firmware});
    const std::string output = dir.File("output.txt");
    const pid_t pid = Spawn(args, output);
    std::this_thread::sleep_for(1500ms);  // a byte takes a millisecond or more: 4 KB, seconds
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    const std::optional<int> code = WaitUntil(pid, Clock::now() + 5s);
    if (!code) KillAndReap(pid);
    const std::string told = FileText(output);
    EXPECT_EQ(code, 128 + SIGHUP) << told;
    EXPECT_NE(told.find(c.expected), std::string::npos) << told;
  }
}

// The full-screen program writes the trace out at its key waits: after "Programming error"
// the trace file, before any further key, holds the whole run up to a whole last line,
// and its last latch writes leave the adapter idle (the socket may be touched now).
TEST(FullScreenTraceAtKeyWaits, IsWrittenOutAfterAProgrammingError) {
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  const std::string image = dir.File("chip.bin");
  const std::string trace = dir.File("trace.log");
  // A chip of 00 bytes cannot take 44 (programming only clears bits): the run fails at 0000.
  WriteText(image, std::string(4096, '\0'));
  WriteText(dir.File("fw.hex"), IntelHex(std::vector<uint8_t>(16, 0x44)));
  TmuxSession s(R5x({"--simulate", "--instant", "--image=" + image, "--trace=" + trace}),
                TmuxSession::Options{});
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  ASSERT_TRUE(LoadThroughFileMenu(s, dir.File("fw.hex")));
  ASSERT_TRUE(StartProgramming(s));
  ASSERT_TRUE(s.WaitForText(" Programming error 0000")) << s.TextAll();
  const auto writtenOut = [&] {
    const std::string text = FileText(trace);
    if (text.empty() || text.back() != '\n') return false;
    const std::array<int, 5> latch = LatchesAfter(text);
    return latch[0] >= 0 && latch[2] >= 0 && latch[3] >= 0 && (latch[0] & 0x40) &&
           (latch[2] & 0x20) && (latch[3] & 0x48) == 0x48;
  };
  s.WaitUntil(writtenOut, 2000ms);
  const std::string text = FileText(trace);
  ASSERT_FALSE(text.empty()) << "nothing written out";
  EXPECT_EQ(text.back(), '\n') << "cut: ..."
                               << text.substr(text.size() - std::min<size_t>(40, text.size()));
  ExpectSafe(LatchesAfter(text));
  s.SendBytes(term::Esc);
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.TextAll().find("Programming error") == std::string::npos;
  })) << s.TextAll();
  EXPECT_TRUE(writtenOut());
}

}  // namespace
