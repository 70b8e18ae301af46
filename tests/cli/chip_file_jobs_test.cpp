// The chip files of the command line through the real binary: where a binary file's bytes
// go, a write or verify of nothing refused before the chip is touched, text refused as
// binary, the leniencies of other tools' files, standard input and output, and inputs
// that never end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cli/job_fixture.h"
#include "support/device_files.h"

using namespace r5x;

namespace {

constexpr const char* kTextRefusal =
    ": looks like text, not Intel HEX or S-record records; --format=bin programs it as bytes";

bool HaveSrecord() { return std::system("command -v srec_cat >/dev/null 2>&1") == 0; }

// How a spawned r5x ended, and the most memory it held.
struct Ended {
  int code = -1;  // exit code, or 128 + signal
  long peakKb = 0;
  bool killed = false;  // by the guard: too much memory or too long
};

// The resident memory of a running process, in KiB.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Waits for `pid`; one that grows past `limitKb` or runs for a minute is killed, so that
// a fault here cannot take the machine's memory.
Ended Wait(pid_t pid, long limitKb = 256 * 1024) {
  Ended ended;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    ended.peakKb = std::max(ended.peakKb, ResidentKb(pid));
    if (ended.peakKb > limitKb || std::chrono::steady_clock::now() > deadline) {
      ended.killed = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

class ChipFileJob : public JobTest {
 protected:
  std::vector<std::string> SimArgs(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"--simulate=at89c52", "--instant", "--image=" + File("chip.img"),
                                 "--trace=" + File("trace.log"), "--delay=0"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  JobRun Job(const std::string& args) const { return Sim("at89c52", args); }

  // r5x with exact arguments (any bytes in them), standard input from `in`.
  JobRun Exec(const std::vector<std::string>& args, const std::string& in = "/dev/null") const {
    const pid_t pid = fork();
    if (pid == 0) {
      ::dup2(::open(in.c_str(), O_RDONLY), STDIN_FILENO);
      ::dup2(::open(File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      ::dup2(::open(File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      ExecR5x(args);
    }
    JobRun run;
    run.code = Wait(pid).code;
    run.out = Slurp(File("out.txt"));
    run.err = Slurp(File("err.txt"));
    return run;
  }

  // A shell pipeline; `R5X` in it stands for the binary on the simulated AT89C52.
  JobRun Pipeline(std::string command) const {
    std::string sim = std::string(R5X_BINARY) +
                      " --simulate=at89c52 --instant --image=" + File("chip.img") +
                      " --trace=" + File("trace.log") + " --delay=0";
    for (size_t at; (at = command.find("R5X")) != std::string::npos;) {
      command.replace(at, 3, sim);
    }
    Put(File("pipeline.sh"), "set -o pipefail\n" + command + "\n");
    JobRun run;
    FILE* pipe = popen(("bash " + File("pipeline.sh") + " 2>" + File("err.txt")).c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = Slurp(File("err.txt"));
    return run;
  }

  // An image of the AT89C52 with a byte pattern everywhere, none FF.
  std::vector<uint8_t> PutPattern() const {
    std::vector<uint8_t> image(8192);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 3) % 0xFF;
    PutImage(image);
    return image;
  }

  // fw.bin of 2 KB and fw.hex of the same bytes at 0000-07FF, made by srec_cat.
  std::vector<uint8_t> PutSmallFirmware() const {
    const std::vector<uint8_t> data = PutFirmware(2048);
    const std::string command =
        "srec_cat " + File("fw.bin") + " -binary -o " + File("fw.hex") + " -intel";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return data;
  }
};

TEST_F(ChipFileJob, ARangeReadToABinaryFileVerifiesAndWritesBackWhereItCameFrom) {
  std::vector<uint8_t> image = Erased(8192);
  for (size_t a = 0x100; a < 0x200; ++a) image[a] = static_cast<uint8_t>(a * 3 + 1);
  PutImage(image);
  JobRun run = Job("--range=0100-01FF read " + File("p.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Slurp(File("p.bin")), std::string(image.begin() + 0x100, image.begin() + 0x200));
  run = Job("--range=0100-01FF verify " + File("p.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find(File("p.bin") + ": binary, 256 bytes in 0100-01FF\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("verify: 256 bytes 0100-01FF match "), std::string::npos) << run.out;
  run = Job("--range=0100-01FF --erase-all write " + File("p.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("write: 256 bytes programmed 0100-01FF, verify ok"), std::string::npos)
      << run.out;
  EXPECT_EQ(Image(), image);
}

TEST_F(ChipFileJob, OffsetNamesTheAddressOfABinaryFilesFirstByte) {
  const std::vector<uint8_t> full = PutFirmware(8192);
  PutImage(Erased(8192));
  JobRun run = Job("--range=1000-1FFF --offset=0000 --erase-all write " + File("fw.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("write: 4096 bytes programmed 1000-1FFF, verify ok"), std::string::npos)
      << run.out;
  std::vector<uint8_t> expected = Erased(8192);
  std::copy(full.begin() + 0x1000, full.end(), expected.begin() + 0x1000);
  EXPECT_EQ(Image(), expected);
  run = Job("--range=1000-1FFF --offset=0000 verify " + File("fw.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  // Without a range: the file's 8 KB from 0800 would pass the chip's end.
  run = Job("--offset=0800 write " + File("fw.bin"));
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find("offset 1800: address 2000 is outside the AT89C52 (0000-1FFF)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Image(), expected);
  // With a range only the part of the file the range takes must fit: the file's first 256
  // bytes go to 0100-01FF, the rest of its 8 KB would pass the chip's end but is not used.
  run = Job("--range=0100-01FF --erase-all write " + File("fw.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  expected = Erased(8192);
  std::copy(full.begin(), full.begin() + 0x100, expected.begin() + 0x100);
  EXPECT_EQ(Image(), expected);
  // A record file carries its addresses.
  Put(File("fw.hex"), HexRecord(0, {1, 2, 3}) + ":00000001FF\n");
  run = Job("--offset=1000 write " + File("fw.hex"));
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("--offset places a binary file; " + File("fw.hex") +
                         " is Intel HEX, which carries its addresses"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Image(), expected);
}

// Nothing is erased for a file that gives nothing in the range.
TEST_F(ChipFileJob, AWriteOrVerifyOfARangeTheFileGivesNothingInIsRefused) {
  if (!HaveSrecord()) GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  PutSmallFirmware();
  Put(File("holes.hex"), HexRecord(0x0000, std::vector<uint8_t>(16, 0x11)) +
                             HexRecord(0x1000, std::vector<uint8_t>(16, 0x22)) + ":00000001FF\n");
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"--range=1000-1FFF write " + File("fw.hex"),
       File("fw.hex") + " holds 0000-07FF; nothing in 1000-1FFF"},
      {"--range=1000-1FFF --offset=0000 write " + File("fw.bin"),
       File("fw.bin") + " holds 0000-07FF; nothing in 1000-1FFF"},
      {"--range=1800-1FFF write " + File("holes.hex"),
       File("holes.hex") + " holds 0000-000F, 1000-100F; nothing in 1800-1FFF"},
      {"--range=1000-1FFF verify " + File("fw.hex"),
       File("fw.hex") + " holds 0000-07FF; nothing in 1000-1FFF"},
      {"--device=at89c52 --range=1000-1FFF write " + File("fw.hex"),
       File("fw.hex") + " holds 0000-07FF; nothing in 1000-1FFF"},
  };
  const std::vector<uint8_t> image = PutPattern();
  for (const Case& c : cases) {
    const JobRun run = Job(c.args);
    EXPECT_EQ(run.code, 3) << c.args;
    EXPECT_NE(run.err.find("r5x: " + c.message + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(Image(), image) << c.args;
    EXPECT_TRUE(Pulses().empty()) << c.args << ": the chip was programmed or erased";
  }
}

// Text taken for binary would be programmed as its characters.
TEST_F(ChipFileJob, TextThatIsNoRecordsIsRefusedUnlessFormatBin) {
  if (!HaveSrecord()) GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  PutSmallFirmware();
  const std::string hex = Slurp(File("fw.hex"));
  std::string utf16 = "\xFF\xFE", utf16bare;
  for (char c : hex) {
    utf16 += std::string(1, c) + '\0';
    utf16bare += std::string(1, c) + '\0';
  }
  const std::pair<const char*, std::string> files[] = {
      {"utf16.hex", utf16},
      {"utf16-no-mark.hex", utf16bare},
      {"notes.txt", "Firmware 1.2 \xE2\x80\x94 built today\r\nsee the manual\n"},
      {"comment.hex", "; firmware 1.2\n" + hex},
  };
  const std::vector<uint8_t> image = PutPattern();
  for (const auto& [name, content] : files) {
    Put(File(name), content);
    for (const char* command : {"write ", "verify ", "info "}) {
      const std::string args = command + File(name);
      const JobRun run = args[0] == 'i' ? Run(args) : Job(args);
      EXPECT_EQ(run.code, 3) << command << name;
      EXPECT_EQ(run.err, "r5x: " + File(name) + kTextRefusal + "\n") << command << name;
    }
    EXPECT_EQ(Image(), image) << name;
    EXPECT_TRUE(Pulses().empty()) << name;
  }
  // As the hint says, --format=bin programs the characters.
  PutImage(Erased(8192));
  const JobRun run = Job("--format=bin write " + File("comment.hex"));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string text = "; firmware 1.2\n" + hex;
  std::vector<uint8_t> expected = Erased(8192);
  std::copy(text.begin(), text.end(), expected.begin());
  EXPECT_EQ(Image(), expected);
}

// Other tools' files: srec_info reads a DOS end-of-file mark (Ctrl-Z) and NUL padding after
// the end record. Blanks around the records and CR-only line ends, which the full-screen
// loader reads, are read too (srec_info itself takes a record with leading blanks for a
// garbage line, and wants LF line ends).
TEST_F(ChipFileJob, PaddingBlanksAndCarriageReturnsOfOtherToolsFilesAreRead) {
  if (!HaveSrecord()) GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  const std::vector<uint8_t> data = PutSmallFirmware();
  ASSERT_EQ(
      std::system(
          ("srec_cat " + File("fw.bin") + " -binary -o " + File("fw.s19") + " -motorola").c_str()),
      0);
  struct Variant {
    const char* name;
    bool srecInfoReads;
    std::string (*make)(const std::string&);
  };
  const Variant variants[] = {
      {"ctrlz", true, [](const std::string& t) { return t + "\x1A"; }},
      {"nul", true, [](const std::string& t) { return t + std::string(128, '\0'); }},
      {"blanks", false,
       [](const std::string& t) {
         std::string out = "  ";
         for (char c : t) out += c == '\n' ? std::string(" \t\n\t ") : std::string(1, c);
         return out;
       }},
      {"cr", false,
       [](const std::string& t) {
         std::string out = t;
         for (char& c : out) c = c == '\n' ? '\r' : c;
         return out;
       }},
  };
  std::vector<uint8_t> expected = Erased(8192);
  std::copy(data.begin(), data.end(), expected.begin());
  for (const auto& [base, tool] : {std::pair{"fw.hex", "-intel"}, {"fw.s19", "-motorola"}}) {
    for (const Variant& v : variants) {
      const std::string name = std::string(v.name) + "-" + base;
      Put(File(name), v.make(Slurp(File(base))));
      if (v.srecInfoReads) {
        const std::string check = "srec_info " + File(name) + " " + tool + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << check;
      }
      PutImage(Erased(8192));
      JobRun run = Job("write " + File(name));
      EXPECT_EQ(run.code, 0) << name << ": " << run.err;
      EXPECT_EQ(Image(), expected) << name;
      run = Job("verify " + File(name));
      EXPECT_EQ(run.code, 0) << name << ": " << run.err;
    }
  }
}

TEST_F(ChipFileJob, NonQuietRunsSayTheFormatRead) {
  Put(File("fw.hex"), HexRecord(0x0000, std::vector<uint8_t>(16, 0x11)) +
                          HexRecord(0x1000, std::vector<uint8_t>(16, 0x22)) + ":00000001FF\n");
  JobRun run = Job("write " + File("fw.hex"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.rfind(File("fw.hex") + ": Intel HEX, 32 bytes in 0000-000F, 1000-100F\n", 0),
            0u)
      << run.out;
  run = Job("-q verify " + File("fw.hex"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(ChipFileJob, StandardInputAndOutputThroughPipes) {
  if (!HaveSrecord()) GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  const std::vector<uint8_t> data = PutSmallFirmware();
  std::vector<uint8_t> expected = Erased(8192);
  std::copy(data.begin(), data.end(), expected.begin());
  PutImage(Erased(8192));
  JobRun run = Pipeline("srec_cat " + File("fw.bin") + " -binary -o - -intel | R5X write -");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("standard input: Intel HEX, 2048 bytes in 0000-07FF\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(Image(), expected);
  run = Pipeline("srec_cat " + File("fw.bin") + " -binary -o - -motorola | R5X verify -");
  EXPECT_EQ(run.code, 0) << run.err;
  run = Pipeline("cat " + File("fw.bin") + " | " + R5X_BINARY + " --format=bin info -");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("file:     standard input\nformat:   binary\nranges:   0000-07FF\n"),
            std::string::npos)
      << run.out;
  // read - puts the file alone on standard output; its verdict goes to standard error.
  run = Pipeline("R5X --range=0000-07FF read - --format=ihex | srec_cat - -intel -o " +
                 File("back.bin") + " -binary");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Slurp(File("back.bin")), std::string(data.begin(), data.end()));
  EXPECT_NE(run.err.find("read: 2048 bytes 0000-07FF into standard output (Intel HEX)"),
            std::string::npos)
      << run.err;
  run = Pipeline("R5X --range=0000-07FF read - --format=bin > " + File("raw.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Slurp(File("raw.bin")), std::string(data.begin(), data.end()));
}

// Standard input or output serves one file once: not every port of a gang, nor --repeat,
// which reads its answers there.
TEST_F(ChipFileJob, StandardStreamsGoWithOnePortOnly) {
  const std::string gang =
      "--simulate=at89c52 --instant --image=" + File("a.img") + " --image=" + File("b.img") + " ";
  for (const std::string& args :
       {gang + "--format=bin read -", gang + "verify -",
        "--simulate=at89c52 --instant --image=" + File("a.img") + " --repeat write -"}) {
    const JobRun run = Run(args);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_EQ(run.err.rfind("r5x: - (standard input or output) does not go with several ports or "
                            "--repeat\n",
                            0),
              0u)
        << args << ": " << run.err;
  }
}

// A device or pipe that never ends, and a regular file larger than any chip's, are refused
// after at most the largest chip file's worth, with little memory.
TEST_F(ChipFileJob, EndlessAndHugeInputsAreRefusedWithBoundedMemory) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/zero");
  const std::string huge = File("huge.bin");
  ASSERT_EQ(std::system(("truncate -s 1G " + huge).c_str()), 0);
  PutImage(Erased(8192));
  const std::vector<std::vector<std::string>> jobs = {
      {"verify", "/dev/zero"}, {"write", "/dev/zero"}, {"info", "/dev/zero"},
      {"verify", huge},        {"write", huge},        {"info", huge},
  };
  for (const std::vector<std::string>& job : jobs) {
    const pid_t pid = Spawn(job[0] == "info" ? job : SimArgs(job), File("err.txt"));
    const Ended ended = Wait(pid);
    EXPECT_FALSE(ended.killed) << job[0] << " " << job[1] << ": " << ended.peakKb << " KiB";
    EXPECT_EQ(ended.code, 3) << job[0] << " " << job[1];
    EXPECT_EQ(Slurp(File("err.txt")),
              "r5x: " + job[1] + ": larger than 1 MiB, more than a file of any chip holds\n");
  }
  EXPECT_EQ(Image(), Erased(8192));
  // The same through a pipe.
  const JobRun run = Pipeline("yes :00000001FF | R5X verify -");
  EXPECT_NE(run.err.find("standard input: larger than 1 MiB"), std::string::npos) << run.err;
}

// A read that waits on a pipe or a FIFO's writer still answers a stop signal.
TEST_F(ChipFileJob, AStopSignalEndsAWaitForInput) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const std::string fifo = File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {std::string("-"), fifo}) {
    const pid_t pid = fork();
    if (pid == 0) {
      ::dup2(pipeEnds[0], STDIN_FILENO);
      ::dup2(::open(File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      ::close(pipeEnds[1]);
      std::vector<std::string> all{R5X_BINARY};
      for (const std::string& a : SimArgs({"verify", file})) all.push_back(a);
      std::vector<char*> argv;
      for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ASSERT_EQ(::write(pipeEnds[1], ":10000000", 9), 9);  // a record begun, never ended
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGTERM);
    const Ended ended = Wait(pid);
    EXPECT_FALSE(ended.killed) << file;
    EXPECT_EQ(ended.code, 128 + SIGTERM) << file << ": " << Slurp(File("err.txt"));
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST_F(ChipFileJob, OpenFailuresNameTheSystemsReason) {
  Put(File("plain"), "x");
  JobRun run = Job("verify " + File("missing.hex"));
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err,
            "r5x: " + File("missing.hex") + ": cannot open it: no such file or directory\n");
  run = Run("info " + File("plain") + "/fw.hex");
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err, "r5x: " + File("plain") + "/fw.hex: cannot open it: not a directory\n");
  if (::geteuid() != 0) {  // root opens it all the same
    Put(File("locked.hex"), ":00000001FF\n");
    ::chmod(File("locked.hex").c_str(), 0);
    run = Job("write " + File("locked.hex"));
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.err, "r5x: " + File("locked.hex") + ": cannot open it: permission denied\n");
  }
}

// A CR in a name or a NUL in a record would garble the message's line.
TEST_F(ChipFileJob, ControlBytesInMessagesAreShownEscaped) {
  const std::string name = File("fw\r\x1B[2Kx.hex");
  JobRun run = Exec(SimArgs({"verify", name}));
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err,
            "r5x: " + File("fw\\r\\x1B[2Kx.hex") + ": cannot open it: no such file or directory\n");
  Put(name, std::string(":010000") + '\0' + "2DD\n:00000001FF\n");
  run = Exec(SimArgs({"write", name}));
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err,
            "r5x: " + File("fw\\r\\x1B[2Kx.hex") + ":1: '\\x00' is not a hexadecimal digit\n");
  run = Exec(SimArgs({"read", File("no-folder") + "/\x01.bin"}));
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err.find('\x01'), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\\x01.bin"), std::string::npos) << run.err;
}

}  // namespace
