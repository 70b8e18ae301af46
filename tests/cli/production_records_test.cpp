// The production loop through the real binary: what is verified, what a record holds, what
// stops the line (a record that cannot be written, the operator's answer, the serial
// numbers, a stop signal) and how the log survives a full disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <sstream>

#include "cli/job_fixture.h"
#include "production/gang_job.h"
#include "support/device_files.h"
#include "support/json_value.h"

namespace {

// How the binary is started: what standard input holds, where standard output and
// standard error go, and the limits it runs under.
struct Launch {
  std::vector<std::string> args;  // after the program name
  std::string input;
  bool outClosed = false;  // standard output: a pipe whose reader has gone
  bool errClosed = false;  // standard error: the same
  rlim_t fileSize = RLIM_INFINITY;
  rlim_t addressSpace = RLIM_INFINITY;
};

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++count;
  return count;
}

class ProductionRecords : public JobTest {
 protected:
  // r5x started as `launch` says; the exit code, or 128 + the signal it died of.
  JobRun Start(const Launch& launch) const {
    Put(File("stdin.txt"), launch.input);
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (launch.outClosed) {
      EXPECT_EQ(::pipe(outPipe), 0);
    }
    if (launch.errClosed) {
      EXPECT_EQ(::pipe(errPipe), 0);
    }
    for (int reader : {outPipe[0], errPipe[0]}) {
      if (reader >= 0) ::close(reader);  // the reader is gone before r5x writes
    }
    const std::string outFile = File("stdout.txt"), errFile = File("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      const auto to = [](const std::string& path) {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      };
      ::dup2(::open(File("stdin.txt").c_str(), O_RDONLY), STDIN_FILENO);
      ::dup2(launch.outClosed ? outPipe[1] : to(outFile), STDOUT_FILENO);
      ::dup2(launch.errClosed ? errPipe[1] : to(errFile), STDERR_FILENO);
      const rlimit noCore{0, 0}, size{launch.fileSize, launch.fileSize},
          space{launch.addressSpace, launch.addressSpace};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::setrlimit(RLIMIT_FSIZE, &size);
      ::setrlimit(RLIMIT_AS, &space);
      std::signal(SIGXFSZ, SIG_IGN);
      std::signal(SIGPIPE, SIG_DFL);
      std::vector<std::string> all{R5X_BINARY};
      all.insert(all.end(), launch.args.begin(), launch.args.end());
      std::vector<char*> argv;
      for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int writer : {outPipe[1], errPipe[1]}) {
      if (writer >= 0) ::close(writer);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    JobRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!launch.outClosed) run.out = Slurp(outFile);
    if (!launch.errClosed) run.err = Slurp(errFile);
    return run;
  }

  // One simulated AT89C52 board, instant, with its image and (unless `traced` is false)
  // its trace.
  std::vector<std::string> Board(std::vector<std::string> args, bool traced = true) const {
    std::vector<std::string> all{"--simulate=at89c52", "--instant", "--delay=0",
                                 "--image=" + File("chip.img")};
    if (traced) all.push_back("--trace=" + File("trace.log"));
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  // The bytes the chip image holds from `first` to `last`.
  std::vector<uint8_t> ImageRange(uint32_t first, uint32_t last) const {
    const std::vector<uint8_t> image = Image();
    return {image.begin() + first, image.begin() + last + 1};
  }
};

// --range with --serial: only the range and the serial number's bytes were programmed;
// the whole chip is compared, FF elsewhere.
TEST_F(ProductionRecords, SerialWithRangeVerifiesTheRangeAndTheNumberOnly) {
  const std::vector<uint8_t> data = PutFirmware(512);
  for (const char* repeat : {"", "--repeat"}) {
    PutImage(Erased(8192));
    std::vector<std::string> args{"write", "--range=0000-00FF", "--erase-all", "--serial=1FFC,4,77",
                                  File("fw.bin")};
    if (*repeat) args.push_back(repeat);
    const JobRun run = Start({Board(args), "q\n"});
    EXPECT_EQ(run.code, 0) << repeat << run.err;
    EXPECT_NE(run.out.find("lpt1: write: 256 bytes programmed 0000-00FF, serial 77 at "
                           "1FFC-1FFF, verify ok (compared 0000-1FFF)"),
              std::string::npos)
        << run.out << run.err;
    std::vector<uint8_t> expected = Erased(8192);
    std::copy(data.begin(), data.begin() + 256, expected.begin());
    expected[0x1FFF] = 77;
    expected[0x1FFC] = expected[0x1FFD] = expected[0x1FFE] = 0;
    EXPECT_EQ(Image(), expected) << repeat;
  }
}

// A record that cannot be written stops the line before the next round: the log on a full
// device, the --json results into a pipe whose reader has gone. The chip is named. A number
// that cannot be reserved in the log is not programmed: that chip is left unnumbered.
TEST_F(ProductionRecords, ALostRecordStopsTheLoopWithExitThreeAndNamesTheChip) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/full");
  PutFirmware(256);
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool outClosed;
    const char* why;
    const char* chip;
    std::vector<uint8_t> serial;  // what the chip holds at 1FFC-1FFD
  } cases[] = {
      {"log on /dev/full",
       {"--log=/dev/full"},
       false,
       "cannot write the log /dev/full",
       "lpt1 (round 1, failed)",
       {0xFF, 0xFF}},
      {"json to a closed pipe",
       {"--json"},
       true,
       "standard output: Broken pipe",
       "lpt1 (round 1, serial 1, good)",
       {0, 1}},
      {"text to a closed pipe",
       {},
       true,
       "standard output: Broken pipe",
       "lpt1 (round 1, serial 1, good)",
       {0, 1}},
  };
  for (const auto& c : cases) {
    PutImage(Erased(8192));
    std::vector<std::string> args{"write", File("fw.bin"), "--repeat", "--serial=1FFC,2,1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Launch launch{Board(args), "\n\nq\n"};
    launch.outClosed = c.outClosed;
    const JobRun run = Start(launch);
    EXPECT_EQ(run.code, 3) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_NE(
        run.err.find("the record of " + std::string(c.chip) + " was not written; the loop stops"),
        std::string::npos)
        << c.name << "\n"
        << run.err;
    EXPECT_EQ(run.err.find(kNextChipPrompt), std::string::npos) << c.name << ": no next round";
    EXPECT_EQ(ImageRange(0x1FFC, 0x1FFD), c.serial) << c.name;
  }
}

// The log reaches the file size limit in round 2: that line is taken back whole, the loop
// stops with the chip named. With room again the next run appends whole lines; a line cut
// by a kill is finished with a newline first, and said so.
TEST_F(ProductionRecords, AFullLogKeepsWholeLinesAndTheNextRunFinishesACutLine) {
  PutFirmware(256);
  const std::string log = File("batch.jsonl");
  constexpr rlim_t kLimit = 16384;
  std::string earlier;
  while (earlier.size() < kLimit - 1200) earlier += "{\"earlier\":true}\n";
  Put(log, earlier);
  const std::vector<std::string> args{"write", File("fw.bin"), "--repeat", "--serial=1FFC,2,1",
                                      "--log=" + log};
  Launch full{Board(args, false), "\n\n\nq\n"};  // the limit is for the log alone
  full.fileSize = kLimit;
  const JobRun run = Start(full);
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_NE(run.err.find("cannot write the log " + log), std::string::npos) << run.err;
  // Round 2's number could not be reserved: that chip was not numbered.
  EXPECT_NE(run.err.find("the record of lpt1 (round 2, failed) was not written"), std::string::npos)
      << run.err;
  std::string text = Slurp(log);
  ASSERT_EQ(text.back(), '\n');
  std::vector<JsonValue> lines = ChipRecordLines(text.substr(earlier.size()));
  ASSERT_EQ(lines.size(), 1u) << text.substr(earlier.size());
  EXPECT_EQ(lines[0]["serial"].text, "1");

  // Room again; then a run killed in the middle of a line; then one more run. Each run
  // reserves its number in a line of its own, and resumes after the last one reserved.
  ASSERT_EQ(Start({Board(args), "q\n"}).code, 0);
  Put(log, Slurp(log) + "{\"time\":\"2026-");
  const JobRun after = Start({Board(args), "q\n"});
  EXPECT_EQ(after.code, 0) << after.err;
  EXPECT_NE(after.err.find("the log " + log + " ended in a cut line"), std::string::npos)
      << after.err;
  text = Slurp(log).substr(earlier.size());
  std::istringstream in(text);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 7u) << text;
  EXPECT_EQ(all[4], "{\"time\":\"2026-");
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) EXPECT_TRUE(ParseJson(all[i])) << all[i];
  EXPECT_EQ((*ParseJson(all[5]))["serial_number"].text, "3");
  EXPECT_EQ((*ParseJson(all[6]))["serial"].text, "3");
}

// The answers at the prompt, each after the first round.
TEST_F(ProductionRecords, ThePromptTakesEnterToGoOnAndTheStopWordsToStop) {
  PutFirmware(64);
  const struct {
    const char* input;
    size_t rounds;
    size_t bells;  // one each time the prompt is asked
  } cases[] = {
      {"\n", 2, 2},       {"q\n", 1, 1},
      {"QUIT\n", 1, 1},   {" n \n", 1, 1},
      {"exit\n", 1, 1},   {"No\n", 1, 1},
      {"", 1, 1},         {"\tq\t\n", 1, 1},
      {"x\n\nq\n", 2, 3}, {"yes\nquitt\nq\n", 1, 3},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(File("batch.jsonl"));
    const JobRun run = Start({Board({"--quiet", "write", File("fw.bin"), "--repeat",
                                     "--serial=1FFC,2,1", "--log=" + File("batch.jsonl")}),
                              c.input});
    const std::string shown = ::testing::PrintToString(std::string(c.input));
    EXPECT_EQ(run.code, 0) << shown << run.err;
    const std::vector<JsonValue> chips = ChipRecordLines(Slurp(File("batch.jsonl")));
    EXPECT_EQ(chips.size(), c.rounds) << shown;
    EXPECT_EQ(Count(run.err, "\a"), c.bells) << shown << run.err;
    EXPECT_EQ(Count(run.err, kNextChipPrompt), c.bells) << shown;
    EXPECT_EQ(Count(run.err, "not an answer"), c.bells - c.rounds) << shown << run.err;
  }
}

// The numbers running out end the loop; every chip was good, so the job succeeded, and the
// summary says why it ended.
TEST_F(ProductionRecords, SerialNumbersRunningOutEndTheLoopWithExitZero) {
  PutFirmware(64);
  const JobRun run = Start(
      {Board({"--json", "write", File("fw.bin"), "--repeat", "--serial=1FFF,1,254"}), "\n\n\n\n"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("the serial numbers are used up: 256 does not fit in 1 byte(s)"),
            std::string::npos)
      << run.err;
  const std::vector<JsonValue> lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0]["serial"].text, "254");
  EXPECT_EQ(lines[1]["serial"].text, "255");
  ASSERT_TRUE(lines[2].Has("summary")) << run.out;
  const JsonValue& summary = lines[2]["summary"];
  EXPECT_EQ(summary["ended"].text, "serial numbers used up");
  EXPECT_EQ(summary["rounds"].text, "2");
  EXPECT_EQ(summary["exit_code"].text, "0");
  EXPECT_EQ(summary["ports"].items.at(0)["good"].text, "2");
}

// Every line of --json and of the log is JSON and UTF-8, even for a file name that is not
// UTF-8: its bytes are kept in "file_bytes". Both carry the same fields.
TEST_F(ProductionRecords, RecordsAreValidJsonForAFileNameThatIsNotUtf8) {
  const std::vector<uint8_t> data = PutFirmware(128);
  const std::string name = "fw\xFF\xC3(.bin";
  Put(File(name), std::string(data.begin(), data.end()));
  const char* fields[] = {
      "command",   "port",   "where",     "chip",    "signature", "file",
      "checksum",  "sha256", "serial",    "bytes",   "range",     "first_difference",
      "failed_at", "result", "exit_code", "seconds", "message",   "file_bytes"};
  const JobRun single = Start({Board({"--json", "write", File(name)}), ""});
  const JobRun gang = Start(
      {Board({"--json", "write", File(name), "--serial=1FFC,2,1", "--log=" + File("batch.jsonl")}),
       ""});
  ASSERT_EQ(single.code, 0) << single.err;
  ASSERT_EQ(gang.code, 0) << gang.err;
  const std::string log = Slurp(File("batch.jsonl"));
  std::string hex;
  for (const char c : File(name)) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
    hex += two;
  }
  const std::string outputs[] = {single.out, gang.out, log};
  for (const std::string& text : outputs) {
    EXPECT_TRUE(ValidUtf8(text)) << text;
    const std::vector<JsonValue> lines = ChipRecordLines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    const JsonValue& chip = lines[0];
    for (const char* field : fields) {
      if (std::string(field) == "port" && &text == &outputs[0]) continue;  // one port: none
      EXPECT_TRUE(chip.Has(field)) << field << " in " << text;
    }
    EXPECT_EQ(chip["file_bytes"].text, hex);
    EXPECT_EQ(chip["file"].text, File("fw\xEF\xBF\xBD\xEF\xBF\xBD(.bin"));
    EXPECT_EQ(chip["where"].text, "the simulated board");
    EXPECT_EQ(chip["exit_code"].text, "0");
  }
}

// "sha256" is sha256sum of the bytes programmed, the range as the chip holds it (a hole
// left erased), without the serial number; "bytes" counts the bytes the file gives.
TEST_F(ProductionRecords, Sha256IsThatOfTheBytesProgrammed) {
  std::vector<uint8_t> low(256), high(16);
  for (size_t i = 0; i < low.size(); ++i) low[i] = static_cast<uint8_t>(i ^ 0x5A);
  for (size_t i = 0; i < high.size(); ++i) high[i] = static_cast<uint8_t>(0x80 + i);
  std::string hex;
  for (size_t at = 0; at < low.size(); at += 16) {
    hex += HexRecord(static_cast<uint16_t>(at), {low.begin() + at, low.begin() + at + 16});
  }
  hex += HexRecord(0x0800, high) + ":00000001FF\n";
  Put(File("fw.hex"), hex);
  const auto sha256sum = [this](const std::vector<uint8_t>& bytes) {
    Put(File("programmed.bin"), std::string(bytes.begin(), bytes.end()));
    FILE* pipe = popen(("sha256sum " + File("programmed.bin")).c_str(), "r");
    char digest[65] = {};
    EXPECT_EQ(fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    return std::string(digest);
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool log;
  } cases[] = {
      {"one port, --json", {"--json", "write", File("fw.hex")}, false},
      {"gang, --log", {"write", File("fw.hex"), "--serial=1FFC,4,9", "--log=" + File("log")}, true},
  };
  for (const auto& c : cases) {
    PutImage(Erased(8192));
    const JobRun run = Start({Board(c.args), ""});
    ASSERT_EQ(run.code, 0) << c.name << run.err;
    const std::vector<JsonValue> lines = ChipRecordLines(c.log ? Slurp(File("log")) : run.out);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    ASSERT_TRUE(lines[0].Has("sha256")) << c.name;
    EXPECT_EQ(lines[0]["sha256"].text, sha256sum(ImageRange(0, 0x080F))) << c.name;
    EXPECT_EQ(lines[0]["bytes"].text, "272") << c.name;
    EXPECT_EQ(lines[0]["range"].text, "0000-080F") << c.name;
  }
}

// A stop signal that comes after a round's last wait (here SIGPIPE from the prompt, standard
// error having no reader) is taken before the next round: the trace holds round 1 as a
// run that stops at the prompt holds it, then only the writes that make the adapter safe,
// no wait and no read of round 2.
TEST_F(ProductionRecords, AStopPendingAtThePromptIsTakenBeforeTheNextRound) {
  PutFirmware(256);
  const std::vector<std::string> args{"--quiet",      "--device=at89c52", "write",
                                      File("fw.bin"), "--repeat",         "--serial=1FFC,2,1"};
  ASSERT_EQ(Start({Board(args), "q\n"}).code, 0);
  const std::vector<uint8_t> oneRound = Image();
  const std::string roundOne = Slurp(File("trace.log"));
  ASSERT_FALSE(roundOne.empty());

  PutImage(Erased(8192));
  Launch stopped{Board(args), "\n\nq\n"};
  stopped.errClosed = true;
  const JobRun run = Start(stopped);
  EXPECT_EQ(run.code, 128 + SIGPIPE);
  EXPECT_EQ(Image(), oneRound) << "round 2 touched the chip";
  const std::string trace = Slurp(File("trace.log"));
  ASSERT_EQ(trace.substr(0, roundOne.size()), roundOne);
  std::istringstream after(trace.substr(roundOne.size()));
  for (std::string line; std::getline(after, line);) {
    EXPECT_EQ(line.rfind("out ", 0), 0u) << "round 2 began: " << line;
  }
  ExpectAdapterSafe(ReplayTrace(trace));
}

// A chip refused at its signature had nothing programmed: no checksum, no SHA-256.
TEST_F(ProductionRecords, AChipRefusedAtItsSignatureIsRecordedWithoutAChecksum) {
  PutFirmware(64);
  const JobRun run = Start({Board({"--sim-signature=none", "--json", "--device=at89c52", "write",
                                   File("fw.bin"), "--log=" + File("log")}),
                            ""});
  EXPECT_EQ(run.code, 1) << run.err;
  for (const std::string& text : {run.out, Slurp(File("log"))}) {
    const std::vector<JsonValue> lines = JsonLines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_TRUE(lines[0]["checksum"].IsNull()) << text;
    ASSERT_TRUE(lines[0].Has("sha256")) << text;
    EXPECT_TRUE(lines[0]["sha256"].IsNull()) << text;
    EXPECT_EQ(lines[0]["result"].text, "failed");
    EXPECT_EQ(lines[0]["signature"].text, "FF FF FF");
    EXPECT_EQ(lines[0]["bytes"].text, "0");
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define R5X_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define R5X_NO_ADDRESS_LIMIT 1
#endif
#endif

// Under a small address space the ports' threads cannot all be made: the job says so and
// fails, every adapter left safe, instead of aborting.
TEST_F(ProductionRecords, NoThreadForAPortIsAnErrorWithEveryAdapterSafe) {
#ifdef R5X_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  PutFirmware(64);
  for (const char* command : {"write", "blank"}) {
    std::vector<std::string> args{"--simulate=at89c52", "--instant",
                                  "--trace=" + File("trace.log")};
    for (int i = 1; i <= 3; ++i)
      args.push_back(
          std::string("--image=").append(File(std::string("b").append(std::to_string(i)))));
    args.push_back(command);
    if (std::string(command) == "write")
      args.insert(args.end(), {"--device=at89c52", File("fw.bin")});
    Launch limited{args, ""};
    limited.addressSpace = 30000 * 1024;
    const JobRun run = Start(limited);
    if (run.err.find("cannot start a thread") == std::string::npos && run.code == 0) {
      GTEST_SKIP() << "threads fit in the limit here";
    }
    EXPECT_EQ(run.code, 4) << command << run.err;
    EXPECT_NE(run.err.find("r5x: cannot start a thread for each port"), std::string::npos)
        << run.err;
    for (const auto& [port, replay] : ReplayByPort(Slurp(File("trace.log")))) {
      ExpectAdapterSafe(replay, port + ": ");
    }
  }
}

}  // namespace
