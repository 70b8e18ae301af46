// A FIFO that nothing reads from, named as a job's output, through the real binary: the
// production log is refused at once with the reason, as the trace is, rather than hanging
// the open without a word; with a reader it takes the records; and `read` into one says
// what it is.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/job_fixture.h"

namespace {

class FifoWithoutReader : public JobTest {
 protected:
  std::string MakeFifo(const std::string& name) const {
    const std::string path = File(name);
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    return path;
  }
  // The exit code of the binary run with `args`, or -1 when it had not ended within
  // `seconds` (then it is killed).
  int ExitWithin(const std::vector<std::string>& args, int seconds) const {
    const pid_t pid = Spawn(args, File("stderr.txt"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> OnSimulatedChip(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--simulate", "--instant", "--delay=0"});
    return args;
  }
};

TEST_F(FifoWithoutReader, ALogIsRefusedAtOnceAndNoChipIsTouched) {
  const std::string log = MakeFifo("log.fifo");
  PutFirmware(64);
  const int code = ExitWithin(
      OnSimulatedChip({"--image=" + File("chip.img"), "--log=" + log, "write", File("fw.bin")}),
      10);
  EXPECT_EQ(code, 3);
  const std::string err = Slurp(File("stderr.txt"));
  EXPECT_NE(err.find("cannot open the log " + log +
                     ": a FIFO that nothing reads from; nothing programmed"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("erase:"), std::string::npos) << err;
}

TEST_F(FifoWithoutReader, ALogWithAReaderTakesTheRecord) {
  const std::string log = MakeFifo("log.fifo");
  const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PutFirmware(64);
  EXPECT_EQ(ExitWithin(OnSimulatedChip({"--log=" + log, "write", File("fw.bin")}), 30), 0)
      << Slurp(File("stderr.txt"));
  char buffer[4096];
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_GT(n, 0);
  const std::string record(buffer, static_cast<size_t>(n));
  EXPECT_NE(record.find("\"command\":\"write\""), std::string::npos) << record;
  EXPECT_EQ(record.back(), '\n');
}

TEST_F(FifoWithoutReader, ReadIntoOneSaysWhatItIs) {
  const std::string out = MakeFifo("out.fifo");
  EXPECT_EQ(ExitWithin(OnSimulatedChip({"read", out}), 10), 3);
  const std::string err = Slurp(File("stderr.txt"));
  EXPECT_NE(err.find(out + ": a FIFO that nothing reads from"), std::string::npos) << err;
  EXPECT_EQ(err.find("not ready"), std::string::npos) << err;
}

}  // namespace
