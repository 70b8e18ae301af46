// The chip image belongs to one r5x for the whole run, through the real binary: a second
// process on it is refused before it touches it, an image deleted or replaced mid-run is
// reported rather than claimed written, a fault in the middle of the lock file's
// replacement never leaves it behind the chip, and a refused name leaves no file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>

#include "e2e/r5x_terminal.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "sim/sim_image.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPrompt = "Insert the next chip(s) and press Enter, q to stop";

std::string Slurp(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// An r5x that runs alongside the test: standard input a pipe the test holds, standard
// error in a file.
class Running {
 public:
  Running(const std::vector<std::string>& args, const std::string& errFile) : err_(errFile) {
    int input[2];
    if (::pipe(input) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::dup2(input[0], STDIN_FILENO);
      ::dup2(::open((errFile + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      ::close(input[1]);
      std::vector<std::string> all = R5x(args);
      std::vector<char*> argv;
      for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    input_ = input[1];
  }
  ~Running() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // True once r5x asks for the next chip: the first round is over, the image is held.
  bool WaitForPrompt() const {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Slurp(err_).find(kPrompt) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      usleep(10000);
    }
    return true;
  }
  // The end of the input answers the prompt: the loop ends. The exit code, -1 for a signal.
  int EndInput() {
    ::close(input_);
    input_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() const { return Slurp(err_); }
  std::string out() const { return Slurp(err_ + ".out"); }

 private:
  std::string err_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool waited_ = false;
};

std::vector<std::string> Sim(const std::string& image, std::vector<std::string> args) {
  args.insert(args.begin(), {"--simulate", "--instant", "--delay=0", "--image=" + image});
  return args;
}

std::string Firmware(const ScratchDir& dir, const std::string& name, unsigned first) {
  const std::vector<uint8_t> data = PatternBytes(4096, 7, first);
  WriteText(dir.File(name), std::string(data.begin(), data.end()));
  return dir.File(name);
}

TEST(OneProcessPerImage, ASecondR5xOnTheImageIsRefusedAndTheFirstGoesOn) {
  ScratchDir dir;
  const std::string image = dir.File("chip.bin");
  const std::string first = Firmware(dir, "first.bin", 1);
  const std::string second = Firmware(dir, "second.bin", 2);
  WriteText(dir.File("other.bin"), std::string(4096, '\xFF'));
  Running holder(Sim(image, {"write", first, "--repeat"}), dir.File("holder.txt"));
  ASSERT_TRUE(holder.WaitForPrompt()) << holder.err();

  const std::string refused = "r5x: cannot use the chip image " + image + ": in use by another r5x";
  struct Case {
    const char* name;
    std::string args;
    std::string message;  // the whole of standard error
  };
  const std::string sim = "--simulate --instant --delay=0 ";
  const Case cases[] = {
      {"a job", sim + "--image=" + image + " write " + second, refused + "\n"},
      {"a read", sim + "--image=" + image + " read " + dir.File("out.bin"), refused + "\n"},
      {"the full-screen program", "--simulate --instant --image=" + image, refused + "\n"},
      {"a gang's second board",
       sim + "--image=" + dir.File("other.bin") + " --image=" + image + " write " + second,
       refused + "\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunR5x(c.args);
    EXPECT_EQ(run.code, 1) << c.name << "\n" << run.out;
    EXPECT_EQ(run.out, c.message) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir.File("out.bin")));
  EXPECT_EQ(ReadBytes(dir.File("other.bin")), std::vector<uint8_t>(4096, 0xFF));

  EXPECT_EQ(holder.EndInput(), 0) << holder.err();
  EXPECT_NE(holder.out().find("verify ok"), std::string::npos) << holder.out();
  EXPECT_TRUE(ReadBytes(image) == ReadBytes(first)) << "the image holds the first firmware";
  EXPECT_EQ(Slurp(image + ".lock"), "\n");
  // Once the first has ended, the image is free again.
  const RunResult after = RunR5x(sim + "--image=" + image + " verify " + first);
  EXPECT_EQ(after.code, 0) << after.out;
}

// Deleted, or replaced by another file under its name, while r5x waits at the prompt: the
// chip cannot be written back, which the end says with exit code 3, and nothing is made
// or changed under the name.
TEST(ImageGoneMidRun, IsReportedWithExitCodeThreeAndNothingIsWrittenInItsPlace) {
  struct Case {
    const char* name;
    bool replace;  // another file renamed over it, else deleted
  };
  for (const Case c : {Case{"deleted", false}, Case{"replaced", true}}) {
    ScratchDir dir;
    const std::string image = dir.File("chip.bin");
    const std::string firmware = Firmware(dir, "fw.bin", 3);
    Running run(Sim(image, {"write", firmware, "--repeat", "--lock=1"}), dir.File("err.txt"));
    ASSERT_TRUE(run.WaitForPrompt()) << c.name << "\n" << run.err();
    ASSERT_EQ(Slurp(image + ".lock"), "LB1\n") << c.name;
    const std::string stranger(4096, '\x55');
    if (c.replace) {
      WriteText(dir.File("stranger.bin"), stranger);
      fs::rename(dir.File("stranger.bin"), image);
      fs::remove(image + ".lock");
    } else {
      fs::remove(image);
      fs::remove(image + ".lock");
    }
    EXPECT_EQ(run.EndInput(), 3) << c.name << "\n" << run.err();
    EXPECT_NE(run.err().find("r5x: cannot write the chip image back: " + image +
                             ": deleted or replaced by another file while r5x ran; the chip "
                             "is not in it\n"),
              std::string::npos)
        << c.name << "\n"
        << run.err();
    EXPECT_EQ(fs::exists(image), c.replace) << c.name;
    if (c.replace) {
      EXPECT_EQ(Slurp(image), stranger) << c.name;
    }
    EXPECT_FALSE(fs::exists(image + ".lock")) << c.name << ": a lock file for the stranger";
  }
}

// Names the file system takes for the image but not for its lock file's temporary (the
// image's name plus ".lock.tmp"): refused at the start, and no file is left of the try.
TEST(ImageNames, ANameTooLongForTheLockFileIsRefusedAndLeavesNothing) {
  for (const size_t length : {247u, 250u, 251u}) {
    ScratchDir dir;
    const std::string image = dir.File(std::string(length, 'c'));
    const RunResult run = RunR5x("--simulate --instant --image=" + image + " blank");
    EXPECT_EQ(run.code, 3) << length << "\n" << run.out;
    EXPECT_EQ(run.out, "r5x: cannot use the chip image " + image +
                           ".lock.tmp: cannot create: File name too long\n")
        << length;
    EXPECT_TRUE(Names(dir.File("")).empty()) << length << ": " << Names(dir.File("")).front();
  }
}

// The lock bits a trace programmed: its port writes and waits played to a board of its own.
r5x::LockBits ProgrammedByTrace(const std::string& trace) {
  r5x::SimClock clock(r5x::SimClock::Pace::Instant);
  r5x::SimBoard board(clock, r5x::DeviceType::AT89C51);
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string what, reg, value;
    words >> what >> reg >> value;
    if (what == "wait") clock.DelayMs(static_cast<unsigned>(std::stoul(reg)));
    if (what == "in") board.ReadStatus();
    if (what != "out") continue;
    const auto byte = static_cast<uint8_t>(std::stoul(value, nullptr, 16));
    if (reg == "data") board.WriteData(byte);
    if (reg == "control") board.WriteControl(byte);
  }
  return board.chip().lockBits();
}

bool Covers(const r5x::LockBits& claimed, const r5x::LockBits& programmed) {
  return (claimed.lb1 || !programmed.lb1) && (claimed.lb2 || !programmed.lb2) &&
         (claimed.lb3 || !programmed.lb3);
}

r5x::LockBits LockFileBits(const std::string& path) {
  r5x::LockBits bits;
  std::string error;
  EXPECT_TRUE(r5x::ParseLockBits(Slurp(path), bits, error)) << error;
  return bits;
}

#if defined(__x86_64__)
// r5x run under ptrace until its `nth` rename of a file named *.lock.tmp: that rename is
// not made, and the process dies there of SIGABRT, a fault (whose last-resort path still
// writes the trace out). True when it got that far and died of it.
bool FaultAtLockRename(const std::vector<std::string>& args, int nth) {
  const pid_t pid = fork();
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::dup2(::open("/dev/null", O_RDWR), STDIN_FILENO);
    ::dup2(::open("/dev/null", O_RDWR), STDOUT_FILENO);
    ::dup2(::open("/dev/null", O_RDWR), STDERR_FILENO);
    std::vector<std::string> all = R5x(args);
    std::vector<char*> argv;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  const auto text = [pid](unsigned long long address) {
    std::string s;
    for (;; address += sizeof(long)) {
      errno = 0;
      const long word = ::ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
      if (errno != 0) return s;
      for (size_t i = 0; i < sizeof word; ++i) {
        const char ch = static_cast<char>((static_cast<unsigned long>(word) >> (8 * i)) & 0xFF);
        if (ch == '\0') return s;
        s += ch;
      }
    }
  };
  bool inSyscall = false;
  int renames = 0;
  int pass = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, pass);
    pass = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      if (WSTOPSIG(status) != SIGTRAP) pass = WSTOPSIG(status);
      continue;
    }
    inSyscall = !inSyscall;
    if (!inSyscall) continue;
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    const auto call = static_cast<long>(regs.orig_rax);
    if (call != SYS_rename && call != SYS_renameat && call != SYS_renameat2) continue;
    const std::string from = text(call == SYS_rename ? regs.rdi : regs.rsi);
    if (from.size() < 9 || from.compare(from.size() - 9, 9, ".lock.tmp") != 0) continue;
    if (++renames < nth) continue;
    regs.orig_rax = static_cast<unsigned long long>(-1);  // the rename is not made
    ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    ::kill(pid, SIGABRT);
    ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  }
}
#endif

// `lock 3` dies in the middle of the third replacement of the lock file, with its new
// copy written but not yet renamed: the lock file claims at least every bit the trace
// shows programmed, and the next start removes the temporary.
TEST(LockFileReplacement, AFaultInTheMiddleNeverLeavesTheLockFileBehindTheChip) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the fault is placed with x86-64 ptrace registers";
#else
  ScratchDir dir;
  const std::string image = dir.File("chip.bin");
  WriteText(image, std::string(4096, '\xFF'));
  WriteText(image + ".lock", "\n");
  const std::string trace = dir.File("trace.log");
  ASSERT_TRUE(FaultAtLockRename(Sim(image, {"--trace=" + trace, "lock", "3"}), 3));
  ASSERT_TRUE(fs::exists(image + ".lock.tmp")) << "the fault came before the rename";

  const r5x::LockBits programmed = ProgrammedByTrace(Slurp(trace));
  EXPECT_TRUE(programmed.lb1 && programmed.lb2) << "the first two replacements were made";
  const r5x::LockBits claimed = LockFileBits(image + ".lock");
  EXPECT_TRUE(Covers(claimed, programmed))
      << "the lock file says \"" << r5x::LockBitsText(claimed) << "\", the trace programmed \""
      << r5x::LockBitsText(programmed) << "\"";

  // The full-screen program writes nothing before it is told to: what is gone at its main
  // screen, its start removed.
  SKIP_WITHOUT_TMUX();
  TmuxSession s(R5x({"--simulate", "--instant", "--image=" + image}), {});
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  EXPECT_FALSE(fs::exists(image + ".lock.tmp")) << "the next start cleans up";
  s.SendBytes(term::Left);
  s.SendBytes(term::Enter);
  EXPECT_EQ(s.WaitForExit(), std::optional<int>(0)) << s.TextAll();
  EXPECT_TRUE(Covers(LockFileBits(image + ".lock"), programmed));
#endif
}

}  // namespace
