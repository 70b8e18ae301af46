// What a stop signal's records of a production round say about the chips it cut short,
// through the real binary on paced simulated boards: the chip and firmware they were
// identified with, the time they really ran, and the stop message's words for one number.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "cli/job_fixture.h"
#include "support/json_value.h"

namespace {

using Clock = std::chrono::steady_clock;

class StoppedRoundRecords : public JobTest {
 protected:
  // r5x on `boards` paced AT89C52 boards (a.img, b.img, ...) with `args`; standard output
  // and error to out.txt and err.txt, standard input empty.
  pid_t Launch(int boards, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--simulate=at89c52", "--delay=0"};
    for (int i = 0; i < boards; ++i) {
      all.push_back("--image=" + File(std::string(1, static_cast<char>('a' + i)) + ".img"));
    }
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = File("out.txt"), err = File("err.txt");
    launched_ = Clock::now();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    ExecR5x(all);
  }
  // Sends `signal`; returns the seconds from the launch to it.
  double Stop(pid_t pid, int signal) const {
    EXPECT_EQ(::kill(pid, signal), 0);
    return std::chrono::duration<double>(Clock::now() - launched_).count();
  }
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static bool Until(const std::function<bool()>& ready) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!ready()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  std::string Sha256Sum(const std::string& path) const {
    FILE* pipe = popen(("sha256sum " + path).c_str(), "r");
    char digest[65] = {};
    EXPECT_EQ(fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    return digest;
  }
  // The chips' records in `text` (not a number's own line, not the summary).
  static std::vector<JsonValue> ChipRecords(const std::string& text) {
    std::vector<JsonValue> chips;
    for (const JsonValue& line : JsonLines(text)) {
      if (line.Has("summary") || (line.Has("record") && line["record"].text != "stopped")) continue;
      chips.push_back(line);
    }
    return chips;
  }

  Clock::time_point launched_;
};

// Stopped while the file's bytes program (every byte needs a wide pulse, so programming
// takes seconds): each chip's "stopped" record on standard output and in the log names
// the chip and signature read before the erase, the range and the firmware's SHA-256, and
// the time it ran up to the stop, not none, and the bytes its chip holds, as a write alone
// counts them.
TEST_F(StoppedRoundRecords, AChipStoppedWhileProgrammingIsRecordedAsIdentified) {
  const std::vector<uint8_t> file = PutFirmware(64);
  const pid_t pid = Launch(2, {"--sim-fault=wide-pulse:20", "--json", "write", File("fw.bin"),
                               "--serial=1FFC,4,41", "--log=" + File("log")});
  // The programming begins after about half a second (the paced erase); each byte then
  // takes tens of ms of pulses: two and a half seconds in, some are in and many left.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const double stoppedAfter = Stop(pid, SIGTERM);
  ASSERT_EQ(Wait(pid), 128 + SIGTERM) << Slurp(File("err.txt"));
  const std::string firmware = Sha256Sum(File("fw.bin"));
  for (const std::string& where : {std::string("out.txt"), std::string("log")}) {
    const std::vector<JsonValue> chips = ChipRecords(Slurp(File(where)));
    ASSERT_EQ(chips.size(), 2u) << where << ": " << Slurp(File(where));
    for (const JsonValue& chip : chips) {
      SCOPED_TRACE(where + " " + chip["port"].text);
      EXPECT_EQ(chip["record"].text, "stopped");
      EXPECT_NE(chip["message"].text.find("during program"), std::string::npos);
      EXPECT_EQ(chip["chip"].text, "AT89C52");
      EXPECT_EQ(chip["signature"].text, "1E 52 FF");
      EXPECT_EQ(chip["range"].text, "0000-003F");
      EXPECT_EQ(chip["sha256"].text, firmware);
      // The file's bytes its chip holds: those before the byte in progress, which the
      // stop may or may not have let take.
      const std::string image =
          Slurp(File(chip["port"].text == "lpt1" ? "a.img" : "b.img")).substr(0, file.size());
      size_t held = 0;
      while (held < file.size() && static_cast<uint8_t>(image[held]) == file[held]) ++held;
      const unsigned bytes = static_cast<unsigned>(std::stoul(chip["bytes"].text));
      EXPECT_GT(bytes, 0u) << "bytes went in before the stop";
      EXPECT_LT(bytes, file.size()) << "the stop came before the last";
      EXPECT_TRUE(bytes == held || bytes + 1 == held) << bytes << " recorded, " << held << " held";
      const double seconds = std::stod(chip["seconds"].text);
      EXPECT_GT(seconds, stoppedAfter - 0.5);
      EXPECT_LT(seconds, stoppedAfter + 1.0);  // a byte in progress ends first
    }
  }
}

// Stopped while its one number goes in (its last byte programs slowly): the record's time
// runs to the stop, and the message names the number's one chip by its port.
TEST_F(StoppedRoundRecords, OneNumberStoppedIsNamedWithItsChip) {
  PutFirmware(64);
  const pid_t pid = Launch(1, {"--sim-fault=never-programs:1FFF", "--json", "write", File("fw.bin"),
                               "--serial=1FFC,4,41", "--log=" + File("log")});
  ASSERT_TRUE(Until([&] { return Slurp(File("log")).find("reserved") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const double stoppedAfter = Stop(pid, SIGINT);
  ASSERT_EQ(Wait(pid), 128 + SIGINT);
  const std::string err = Slurp(File("err.txt"));
  EXPECT_NE(err.find("r5x: serial number 41 may be in the chip on lpt1: recorded as void, "
                     "never handed out again\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("chips of this round"), std::string::npos) << err;
  const std::vector<JsonValue> chips = ChipRecords(Slurp(File("out.txt")));
  ASSERT_EQ(chips.size(), 1u) << Slurp(File("out.txt"));
  EXPECT_EQ(chips[0]["serial_state"].text, "void");
  EXPECT_GT(std::stod(chips[0]["seconds"].text), stoppedAfter - 0.5);
}

}  // namespace
