// A stop signal after a write's bytes went in, while the lock bits are programmed: the stop
// line and each chip's stopped record name the lock phase, the record counts the bytes
// programmed (the file's, all of them) and every adapter is left safe; alone and on a gang.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "cli/job_fixture.h"
#include "support/json_value.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StopCase {
  const char* name;
  int boards;
  const char* stopLine;  // on standard error
};

const StopCase kCases[] = {
    {"Alone", 1, "r5x: write stopped by SIGTERM during lock; the adapter was made safe"},
    {"Gang", 3,
     "r5x: write stopped by SIGTERM during lock on lpt1, lpt2, lpt3; every adapter was made "
     "safe"},
};

class StoppedAfterProgramming : public JobTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  // The status reads each port's lines of the trace hold so far.
  std::vector<size_t> StatusReads() const {
    std::vector<size_t> reads;
    const std::string trace = Slurp(File("trace.log"));
    const auto count = [](const std::string& lines) {
      size_t n = 0;
      for (size_t at = lines.find("in status"); at != std::string::npos;
           at = lines.find("in status", at + 1)) {
        ++n;
      }
      return n;
    };
    if (GetParam().boards == 1) return {count(trace)};
    for (const auto& [port, lines] : TraceByPort(trace)) reads.push_back(count(lines));
    return reads;
  }
};

INSTANTIATE_TEST_SUITE_P(Layouts, StoppedAfterProgramming, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StoppedAfterProgramming, DuringTheLockBitsTellsTheLockPhaseAndTheBytesProgrammed) {
  const StopCase& c = GetParam();
  Put(File("fw.hex"), HexRecord(0x0000, {0x01, 0x02, 0x03, 0x04}) + ":00000001FF\n");
  // At the longest program delay each lock bit's pulse and the supply's switches take
  // about two seconds in all, long enough to be caught in.
  // Alone the record is --json's; a gang's are its log's, so that its standard error tells
  // each port's phases as they end.
  const bool gang = c.boards > 1;
  std::vector<std::string> args{"--simulate", "--delay=500", "--trace=" + File("trace.log"),
                                gang ? "--log=" + File("log.jsonl") : "--json", "--lock=3"};
  for (int i = 0; i < c.boards; ++i) {
    args.push_back("--image=" + File(std::string(1, static_cast<char>('a' + i)) + ".img"));
  }
  args.insert(args.end(), {"write", File("fw.hex")});
  const std::string errFile = File("stderr.txt");
  const std::string outFile = File("stdout.txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    ExecR5x(args);
  }
  // Alone: the blank check and the verify each read the AT89C51's 4096 bytes, two status
  // reads a byte; the trace is written out in full as the verify ends, and the lock bits
  // follow. A gang: every port's verify line.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  const auto verified = [&] {
    if (gang) {
      const std::string err = Slurp(errFile);
      for (int i = 1; i <= c.boards; ++i) {
        const std::string line = "lpt" + std::to_string(i) + ": verify: 4096 bytes compared";
        if (err.find(line) == std::string::npos) return false;
      }
      return true;
    }
    const std::vector<size_t> reads = StatusReads();
    if (reads.size() != static_cast<size_t>(c.boards)) return false;
    for (size_t n : reads) {
      if (n < 2 * 2 * 4096) return false;
    }
    return true;
  };
  while (!verified() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(verified()) << Slurp(errFile);
  std::this_thread::sleep_for(std::chrono::milliseconds(gang ? 300 : 700));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);

  const std::string err = Slurp(errFile);
  EXPECT_NE(err.find(c.stopLine), std::string::npos) << err;
  const std::string recordsFile = gang ? File("log.jsonl") : outFile;
  const std::vector<JsonValue> records = JsonLines(Slurp(recordsFile));
  ASSERT_EQ(records.size(), static_cast<size_t>(c.boards)) << Slurp(recordsFile);
  for (const JsonValue& record : records) {
    SCOPED_TRACE(Slurp(recordsFile));
    EXPECT_EQ(record["record"].text, "stopped");
    EXPECT_EQ(record["message"].text,
              "write: stopped by SIGTERM during lock; the adapter was made safe");
    EXPECT_EQ(record["bytes"].text, "4");     // programmed and verified before the stop
    EXPECT_EQ(record["phase"].text, "lock");  // the phase it was stopped in, alone as well
  }
  if (c.boards == 1) {
    ExpectAdapterSafe(ReplayTrace(Slurp(File("trace.log"))));
  } else {
    const auto boards = ReplayByPort(Slurp(File("trace.log")));
    ASSERT_EQ(boards.size(), 3u);
    for (const auto& [port, board] : boards) ExpectAdapterSafe(board, port + ": ");
  }
}

}  // namespace
