// What the records of a write say when the run around the chip fails or is cut short,
// through the real binary on the simulated board: a trace on a full disk, a chip image
// deleted while the job runs, a stop signal or a kill in the middle of a round, and what
// becomes of each serial number and which SHA-256 names what.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "cli/job_fixture.h"
#include "production/gang_job.h"
#include "support/device_files.h"
#include "support/json_value.h"

namespace {

class TrustedRecords : public JobTest {
 protected:
  // r5x started with `args`; standard output and error to out.txt and err.txt, standard
  // input the read end of `input` (-1: empty).
  pid_t Launch(const std::vector<std::string>& args, int input = -1) const {
    const std::string out = File("out.txt"), err = File("err.txt");
    const pid_t pid = fork();
    if (pid != 0) return pid;
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    ::dup2(input >= 0 ? input : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
    ExecR5x(args);
  }
  // The exit code, or 128 + the signal it died of.
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int RunToEnd(const std::vector<std::string>& args) const { return Wait(Launch(args)); }
  // Waits up to 30 s for `ready`.
  static bool Until(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  std::string Out() const { return Slurp(File("out.txt")); }
  std::string Err() const { return Slurp(File("err.txt")); }
  std::vector<JsonValue> Log() const { return JsonLines(Slurp(File("log"))); }

  // The boards' options: AT89C52s on images a.img, b.img, ...; `paced`: waits take their
  // time (no --instant).
  std::vector<std::string> Boards(int count, bool paced, std::vector<std::string> args) const {
    std::vector<std::string> all{"--simulate=at89c52", "--delay=0"};
    if (!paced) all.push_back("--instant");
    for (int i = 0; i < count; ++i) {
      all.push_back("--image=" + File(std::string(1, static_cast<char>('a' + i)) + ".img"));
    }
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::vector<uint8_t> ImageBytes(const std::string& name, uint32_t first, uint32_t last) const {
    const std::string bytes = Slurp(File(name));
    return {bytes.begin() + first, bytes.begin() + last + 1};
  }
  std::string Sha256Sum(const std::vector<uint8_t>& bytes) const {
    Put(File("hashed.bin"), std::string(bytes.begin(), bytes.end()));
    FILE* pipe = popen(("sha256sum " + File("hashed.bin")).c_str(), "r");
    char digest[65] = {};
    EXPECT_EQ(fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    return digest;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }
};

// The chips' own records (not a serial number's line, not the summary).
std::vector<JsonValue> Chips(const std::vector<JsonValue>& lines) {
  std::vector<JsonValue> chips;
  for (const JsonValue& line : lines) {
    if (line.Has("summary")) continue;
    if (line.Has("record") && line["record"].text != "stopped") continue;
    chips.push_back(line);
  }
  return chips;
}

std::vector<JsonValue> Lines(const std::vector<JsonValue>& lines, const std::string& record) {
  std::vector<JsonValue> chosen;
  for (const JsonValue& line : lines) {
    if (line.Has("record") && line["record"].text == record) chosen.push_back(line);
  }
  return chosen;
}

// The trace on a full disk: the chip is fine but the run fails (exit 3), and so does every
// record of it, with the reason; the number given to such a chip is void.
TEST_F(TrustedRecords, ATraceOnAFullDiskFailsEveryRecord) {
  struct stat full {};
  if (::stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) {
    GTEST_SKIP() << "no /dev/full character device here";
  }
  PutFirmware(256);
  const struct {
    const char* name;
    int boards;
    std::vector<std::string> args;
    bool log;
    size_t chips;
  } cases[] = {
      {"one port, --json", 1, {"--json", "write", File("fw.bin")}, false, 1},
      {"two ports, --json", 2, {"--json", "write", File("fw.bin")}, false, 2},
      {"--serial and --log",
       1,
       {"write", File("fw.bin"), "--serial=1FFC,4,1", "--log=" + File("log")},
       true,
       1},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(File("log"));
    std::vector<std::string> args = Boards(c.boards, false, {"--trace=/dev/full"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunToEnd(args), 3) << c.name << Err();
    const std::vector<JsonValue> chips = Chips(JsonLines(c.log ? Slurp(File("log")) : Out()));
    ASSERT_EQ(chips.size(), c.chips) << c.name << Out();
    for (const JsonValue& chip : chips) {
      EXPECT_EQ(chip["result"].text, "failed") << c.name;
      EXPECT_EQ(chip["exit_code"].text, "3") << c.name;
      EXPECT_NE(chip["message"].text.find("cannot write the trace file /dev/full"),
                std::string::npos)
          << c.name << chip["message"].text;
      EXPECT_TRUE(chip["serial"].IsNull()) << c.name;
    }
    if (c.log) {
      EXPECT_EQ(chips[0]["serial_number"].text, "1");
      EXPECT_EQ(chips[0]["serial_state"].text, "void");
    }
  }
}

// The same on a gang of two for every command but the write: each port's record waits
// for its station's run to be written out, and fails with it.
TEST_F(TrustedRecords, ATraceOnAFullDiskFailsEveryGangRecord) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/full");
  Put(File("blank.bin"), std::string(8192, '\xFF'));  // what the blank chips hold
  const std::vector<std::vector<std::string>> commands = {
      {"id"},       {"blank"}, {"erase"}, {"read", File("out.hex")}, {"verify", File("blank.bin")},
      {"lock", "1"}};
  for (const std::vector<std::string>& command : commands) {
    std::filesystem::remove(File("out-lpt1.hex"));
    std::filesystem::remove(File("out-lpt2.hex"));
    std::vector<std::string> args = Boards(2, false, {"--trace=/dev/full", "--json"});
    args.insert(args.end(), command.begin(), command.end());
    EXPECT_EQ(RunToEnd(args), 3) << command[0] << Err();
    const std::vector<JsonValue> ports = JsonLines(Out());
    ASSERT_EQ(ports.size(), 2u) << command[0] << Out();
    for (const JsonValue& port : ports) {
      EXPECT_EQ(port["result"].text, "failed") << command[0];
      EXPECT_EQ(port["exit_code"].text, "3") << command[0];
      EXPECT_NE(port["message"].text.find("cannot write the trace file /dev/full"),
                std::string::npos)
          << command[0] << port["message"].text;
    }
  }
}

// One board's image deleted while a gang reads: that port's record fails and says why,
// the other port's stands. The trace goes to a pipe nobody reads yet, which holds the
// run before the second station's image is written back (the first station's settle
// writes out the whole trace, far more than a pipe holds).
TEST_F(TrustedRecords, AnImageDeletedDuringAGangReadFailsItsPortsRecord) {
  const std::string fifo = File("trace.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t pid =
      Launch(Boards(2, false, {"--trace=" + fifo, "--json", "read", File("out.hex")}));
  ASSERT_TRUE(Until([&] {
    pollfd ready{reader, POLLIN, 0};
    return Slurp(File("b.img")).size() == 8192 && ::poll(&ready, 1, 0) == 1;
  })) << "the run never began";
  ASSERT_EQ(::unlink(File("b.img").c_str()), 0);
  ::fcntl(reader, F_SETFL, 0);
  char buffer[1 << 16];
  while (::read(reader, buffer, sizeof buffer) > 0) {
  }
  ::close(reader);
  EXPECT_EQ(Wait(pid), 3) << Err();
  const std::vector<JsonValue> ports = JsonLines(Out());
  ASSERT_EQ(ports.size(), 2u) << Out();
  EXPECT_EQ(ports[0]["port"].text, "lpt1");
  EXPECT_EQ(ports[0]["result"].text, "ok");
  EXPECT_EQ(ports[0]["exit_code"].text, "0");
  EXPECT_EQ(ports[1]["port"].text, "lpt2");
  EXPECT_EQ(ports[1]["result"].text, "failed");
  EXPECT_EQ(ports[1]["exit_code"].text, "3");
  EXPECT_NE(ports[1]["message"].text.find("deleted or replaced"), std::string::npos)
      << ports[1]["message"].text;
}

// The image deleted while a single job programs it: the chip's new bytes are in no file,
// and the record says so.
TEST_F(TrustedRecords, AnImageDeletedDuringAJobFailsItsRecord) {
  const std::vector<uint8_t> firmware = PutFirmware(256);
  const pid_t pid = Launch({"--simulate=at89c52", "--delay=4", "--image=" + File("a.img"), "--json",
                            "write", File("fw.bin")});
  ASSERT_TRUE(Until([&] {
    const std::string image = Slurp(File("a.img"));
    return image.size() == 8192 && static_cast<uint8_t>(image[0]) == firmware[0];
  })) << "programming never began";
  ASSERT_EQ(::unlink(File("a.img").c_str()), 0);
  EXPECT_EQ(Wait(pid), 3) << Err();
  const std::vector<JsonValue> lines = JsonLines(Out());
  ASSERT_EQ(lines.size(), 1u) << Out();
  EXPECT_EQ(lines[0]["result"].text, "failed");
  EXPECT_EQ(lines[0]["exit_code"].text, "3");
  EXPECT_NE(lines[0]["message"].text.find("deleted or replaced"), std::string::npos)
      << lines[0]["message"].text;
}

// A single job with --json stopped while it programs still prints its one object, saying
// how far it got.
TEST_F(TrustedRecords, AStoppedSingleJobPrintsItsObject) {
  const std::vector<uint8_t> firmware = PutFirmware(256);
  const pid_t pid = Launch({"--simulate=at89c52", "--delay=4", "--image=" + File("a.img"), "--json",
                            "write", File("fw.bin")});
  ASSERT_TRUE(Until([&] {
    const std::string image = Slurp(File("a.img"));
    return image.size() == 8192 && static_cast<uint8_t>(image[10]) == firmware[10];
  })) << "programming never began";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid), 128 + SIGTERM) << Err();
  const std::vector<JsonValue> lines = JsonLines(Out());
  ASSERT_EQ(lines.size(), 1u) << Out();
  EXPECT_EQ(lines[0]["record"].text, "stopped");
  EXPECT_EQ(lines[0]["result"].text, "failed");
  EXPECT_EQ(lines[0]["exit_code"].text, std::to_string(128 + SIGTERM));
  EXPECT_EQ(lines[0]["message"].text,
            "write: stopped by SIGTERM during program; the adapter was made safe");
  size_t programmed = 0;
  const std::vector<uint8_t> chip = ImageBytes("a.img", 0, 255);
  while (programmed < chip.size() && chip[programmed] == firmware[programmed]) ++programmed;
  EXPECT_GT(std::stoul(lines[0]["bytes"].text), 0u);
  EXPECT_LE(std::stoul(lines[0]["bytes"].text), programmed);
}

// In a gang, the station whose image was deleted between two rounds fails its chip of the
// next round and is not logged good; its number is void, the other stations' chips are
// good, and every number reserved has one chip record.
TEST_F(TrustedRecords, AGangStationWhoseImageWasDeletedIsNotLoggedGood) {
  PutFirmware(256);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t pid = Launch(Boards(3, false,
                                  {"--json", "write", File("fw.bin"), "--repeat",
                                   "--serial=1FFC,4,1", "--log=" + File("log")}),
                           input[0]);
  ::close(input[0]);
  ASSERT_TRUE(Until([&] { return Count(Err(), kNextChipPrompt) == 1; })) << Err();
  ASSERT_EQ(::unlink(File("b.img").c_str()), 0);
  ASSERT_EQ(::write(input[1], "\n", 1), 1);
  ASSERT_TRUE(Until([&] { return Count(Err(), kNextChipPrompt) == 2; })) << Err();
  ASSERT_EQ(::write(input[1], "q\n", 2), 2);
  ::close(input[1]);
  EXPECT_EQ(Wait(pid), 3) << Err();

  for (const std::string& text : {Slurp(File("log")), Out()}) {
    const std::vector<JsonValue> chips = Chips(JsonLines(text));
    ASSERT_EQ(chips.size(), 6u) << text;
    std::map<std::string, std::string> state;  // serial_number -> serial_state
    std::multiset<std::string> good;
    for (const JsonValue& chip : chips) {
      state[chip["serial_number"].text] = chip["serial_state"].text;
      if (chip["result"].text == "ok") good.insert(chip["serial"].text);
    }
    const JsonValue& lost = chips[4];
    EXPECT_EQ(lost["port"].text, "lpt2");
    EXPECT_EQ(lost["result"].text, "failed");
    EXPECT_EQ(lost["exit_code"].text, "3");
    EXPECT_TRUE(lost["serial"].IsNull());
    EXPECT_NE(lost["message"].text.find("deleted or replaced"), std::string::npos);
    EXPECT_EQ(state, (std::map<std::string, std::string>{{"1", "programmed"},
                                                         {"2", "programmed"},
                                                         {"3", "programmed"},
                                                         {"4", "programmed"},
                                                         {"5", "void"},
                                                         {"6", "programmed"}}));
    EXPECT_EQ(good, (std::multiset<std::string>{"1", "2", "3", "4", "6"}));
  }
  std::set<std::string> reserved;
  for (const JsonValue& line : Lines(Log(), "reserved"))
    reserved.insert(line["serial_number"].text);
  EXPECT_EQ(reserved, (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));
  const JsonValue summary = JsonLines(Out()).back();
  ASSERT_TRUE(summary.Has("summary")) << Out();
  EXPECT_EQ(summary["summary"]["ports"].items[1]["bad"].text, "1");
}

// A number given to a chip that then failed may be in that chip: it is void, and the next
// chip takes the next number, on one port round after round as on several at once.
TEST_F(TrustedRecords, ANumberThatMayBeInAFailedChipIsNeverHandedOutAgain) {
  PutFirmware(64);
  const struct {
    const char* name;
    int boards;
    std::string input;
  } cases[] = {{"one port, two rounds", 1, "\nq\n"}, {"two ports, one round", 2, "q\n"}};
  for (const auto& c : cases) {
    std::filesystem::remove(File("log"));
    Put(File("answers"), c.input);
    const int input = ::open(File("answers").c_str(), O_RDONLY);
    const pid_t pid = Launch(Boards(c.boards, false,
                                    {"--sim-fault=never-programs:1FFF", "write", File("fw.bin"),
                                     "--repeat", "--serial=1FFC,4,1", "--log=" + File("log")}),
                             input);
    ::close(input);
    EXPECT_EQ(Wait(pid), 1) << c.name << Err();
    const std::vector<JsonValue> chips = Chips(Log());
    ASSERT_EQ(chips.size(), 2u) << c.name;
    for (size_t i = 0; i < chips.size(); ++i) {
      EXPECT_EQ(chips[i]["result"].text, "failed") << c.name;
      EXPECT_EQ(chips[i]["serial_number"].text, std::to_string(i + 1)) << c.name;
      EXPECT_EQ(chips[i]["serial_state"].text, "void") << c.name;
    }
  }
}

class StopMidRound : public TrustedRecords, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Signals, StopMidRound, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::to_string(info.param); });

// A stop signal while two chips take their serial numbers (the last byte of the number
// programs slowly, so the stop comes in the middle): each chip gets a "stopped" record in
// the log and on standard output with the number it may hold, the stop message names the
// numbers, and --json ends with the summary.
TEST_P(StopMidRound, EveryChipOfTheRoundIsRecordedWithTheNumberItMayHold) {
  PutFirmware(64);
  const pid_t pid =
      Launch(Boards(2, true,
                    {"--sim-fault=never-programs:1FFF", "--json", "write", File("fw.bin"),
                     "--repeat", "--serial=1FFC,4,41", "--log=" + File("log")}));
  ASSERT_TRUE(Until([&] { return Count(Slurp(File("log")), "\"reserved\"") == 4; }))
      << Slurp(File("log"));  // record and serial_state of two lines
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  EXPECT_EQ(Wait(pid), 128 + GetParam());
  EXPECT_NE(Err().find("r5x: serial numbers 41 and 42 may be in the chips of this round"),
            std::string::npos)
      << Err();

  const std::vector<JsonValue> out = JsonLines(Out());
  ASSERT_EQ(out.size(), 3u) << Out();
  const std::vector<JsonValue> log = Log();
  ASSERT_EQ(log.size(), 4u) << Slurp(File("log"));
  for (const std::vector<JsonValue>& stopped :
       {std::vector<JsonValue>{out[0], out[1]}, Lines(log, "stopped")}) {
    ASSERT_EQ(stopped.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(stopped[i]["record"].text, "stopped");
      EXPECT_EQ(stopped[i]["port"].text, "lpt" + std::to_string(i + 1));
      EXPECT_EQ(stopped[i]["result"].text, "failed");
      EXPECT_EQ(stopped[i]["exit_code"].text, std::to_string(128 + GetParam()));
      EXPECT_TRUE(stopped[i]["serial"].IsNull());
      EXPECT_EQ(stopped[i]["serial_number"].text, std::to_string(41 + i));
      EXPECT_EQ(stopped[i]["serial_state"].text, "void");
    }
  }
  ASSERT_TRUE(out[2].Has("summary")) << Out();
  EXPECT_EQ(out[2]["summary"]["exit_code"].text, std::to_string(128 + GetParam()));
  EXPECT_EQ(out[2]["summary"]["rounds"].text, "1");
}

// Killed while the number goes in, a run leaves only its "reserved" line; the next run
// with the same options resumes after it and says so, unless --no-resume.
TEST_F(TrustedRecords, AKilledRunsReservedNumberIsNotHandedOutAgain) {
  PutFirmware(64);
  const std::vector<std::string> serial{"write", File("fw.bin"), "--serial=1FFC,4,1000",
                                        "--log=" + File("log")};
  std::vector<std::string> slow = Boards(1, true, {"--sim-fault=never-programs:1FFF"});
  slow.insert(slow.end(), serial.begin(), serial.end());
  const pid_t pid = Launch(slow);
  ASSERT_TRUE(Until([&] { return !Slurp(File("log")).empty(); }));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_EQ(Wait(pid), 128 + SIGKILL);
  const std::vector<JsonValue> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["record"].text, "reserved");
  EXPECT_EQ(log[0]["serial_number"].text, "1000");

  const auto numberInChip = [this] {
    const std::vector<uint8_t> bytes = ImageBytes("a.img", 0x1FFC, 0x1FFF);
    return (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  };
  ASSERT_EQ(RunToEnd(Boards(1, false, serial)), 0) << Err();
  EXPECT_NE(Err().find("r5x: the log " + File("log") +
                       " names serial numbers up to 1000: numbering resumes at 1001 "
                       "(--no-resume starts at 1000)"),
            std::string::npos)
      << Err();
  EXPECT_EQ(numberInChip(), 1001);
  ASSERT_EQ(RunToEnd(Boards(1, false, serial)), 0) << Err();
  EXPECT_EQ(numberInChip(), 1002);

  std::vector<std::string> fromFirst = Boards(1, false, serial);
  fromFirst.push_back("--no-resume");
  ASSERT_EQ(RunToEnd(fromFirst), 0) << Err();
  EXPECT_EQ(Err().find("resumes"), std::string::npos) << Err();
  EXPECT_EQ(numberInChip(), 1000);
}

// "sha256" is the file's bytes over the range; "chip_sha256" what the chip holds there: the
// serial number included, and read back from a chip that failed.
TEST_F(TrustedRecords, TheFilesAndTheChipsSha256AreRecordedApart) {
  const std::vector<uint8_t> firmware = PutFirmware(256);
  std::vector<uint8_t> file(firmware);
  file.resize(0x1000, 0xFF);
  const struct {
    const char* name;
    std::vector<std::string> args;
    uint32_t last;  // of the range
    bool same;      // the two are equal
  } cases[] = {
      {"serial number inside --range",
       {"--range=0000-0FFF", "--erase-all", "write", File("fw.bin"), "--serial=0FFC,4,7"},
       0x0FFF,
       false},
      {"a chip that failed",
       {"--sim-fault=never-programs:0010", "write", File("fw.bin"), "--serial=1FFC,4,7"},
       0x00FF,
       false},
      {"serial number outside the range",
       {"write", File("fw.bin"), "--serial=1FFC,4,7"},
       0x00FF,
       true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(File("log"));
    std::filesystem::remove(File("a.img"));
    std::vector<std::string> args = c.args;
    args.push_back("--log=" + File("log"));
    RunToEnd(Boards(1, false, args));
    const std::vector<JsonValue> chips = Chips(Log());
    ASSERT_EQ(chips.size(), 1u) << c.name << Err();
    const std::string fileSha = Sha256Sum({file.begin(), file.begin() + c.last + 1});
    const std::string chipSha = Sha256Sum(ImageBytes("a.img", 0, c.last));
    EXPECT_EQ(chips[0]["sha256"].text, fileSha) << c.name;
    ASSERT_TRUE(chips[0].Has("chip_sha256")) << c.name;
    EXPECT_EQ(chips[0]["chip_sha256"].text, chipSha) << c.name;
    EXPECT_EQ(fileSha == chipSha, c.same) << c.name;
  }
}

}  // namespace

// Every write's record names the phase it ended in, and a failure at a byte the byte the
// file gives there and the byte the chip read: in the --json object of a job alone and in
// the --log line of the production loop alike.
TEST_F(TrustedRecords, AWritesRecordNamesItsPhaseAndTheFailingBytes) {
  std::vector<uint8_t> firmware(0x100);
  for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>(i ^ 0x5A);
  Put(File("fw.bin"), std::string(firmware.begin(), firmware.end()));
  const struct {
    const char* name;
    std::vector<std::string> faults;
    const char* phase;
    const char* expected;  // "" where no byte failed
    const char* found;
  } cases[] = {
      {"good", {}, "done", "", ""},
      {"a byte that never programs", {"--sim-fault=never-programs:0010"}, "program", "4A", "FF"},
  };
  for (const auto& c : cases) {
    for (const bool logged : {false, true}) {
      std::filesystem::remove(File("log"));
      std::filesystem::remove(File("a.img"));
      std::vector<std::string> args = c.faults;
      args.push_back(logged ? "--log=" + File("log") : "--json");
      args.insert(args.end(), {"write", File("fw.bin")});
      RunToEnd(Boards(1, false, args));
      const std::vector<JsonValue> chips = Chips(logged ? Log() : JsonLines(Out()));
      ASSERT_EQ(chips.size(), 1u) << c.name << Err();
      const std::string where = std::string(c.name) + (logged ? " (log)" : " (json)");
      EXPECT_EQ(chips[0]["phase"].text, c.phase) << where << Out();
      if (*c.expected == '\0') {
        EXPECT_FALSE(chips[0].Has("expected")) << where;
        continue;
      }
      EXPECT_EQ(chips[0]["expected"].text, c.expected) << where;
      EXPECT_EQ(chips[0]["found"].text, c.found) << where;
    }
  }
}
