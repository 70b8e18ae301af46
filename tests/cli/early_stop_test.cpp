// A stop signal that comes before r5x has its handlers in place, through the real binary:
// the signal is sent while the starting process still holds it blocked (as a parent may
// start it), so it is pending from the first instruction on. r5x takes it as a stop: it
// says so and exits with 128 + the signal, and makes nothing (no chip image) on the way;
// it neither dies of the signal's default action nor runs the job as if none had come.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "cli/job_fixture.h"

namespace {

struct EarlyCase {
  std::string name;
  std::vector<std::string> args;  // "IMG" and "FW" stand for files of the scratch folder
};

class EarlyStop : public JobTest {
 protected:
  std::vector<std::string> Args(std::vector<std::string> args) const {
    for (std::string& arg : args) {
      if (arg.find("IMG") != std::string::npos) arg.replace(arg.find("IMG"), 3, File("chip.img"));
      if (arg == "FW") arg = File("fw.bin");
    }
    return args;
  }
  // The binary started with `signal` blocked and already sent to it; its wait status.
  int StatusStartedWithPending(int signal, const std::vector<std::string>& args) const {
    const pid_t pid = fork();
    if (pid == 0) {
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      ::sigprocmask(SIG_BLOCK, &one, nullptr);
      ::raise(signal);  // pending across the exec
      ::dup2(::open(File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
      ExecR5x(args);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
};

TEST_F(EarlyStop, IsTakenAsAStopWithItsNameAndLeavesNothing) {
  PutFirmware(64);
  const std::vector<EarlyCase> cases{
      {"a job on a new image", {"--simulate", "--instant", "--image=IMG", "id"}},
      {"info", {"info", "FW"}},
      {"the full-screen program", {"--simulate"}},
      {"a usage error", {"--simulate", "--no-such-option"}},
  };
  const std::vector<std::pair<int, std::string>> signals{
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, signalName] : signals) {
    for (const EarlyCase& c : cases) {
      const int status = StatusStartedWithPending(signal, Args(c.args));
      const std::string err = Slurp(File("stderr.txt"));
      ASSERT_TRUE(WIFEXITED(status)) << c.name << ": died of signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << c.name << ": " << err;
      EXPECT_NE(err.find("r5x: stopped by " + signalName + "\n"), std::string::npos)
          << c.name << ": " << err;
      EXPECT_FALSE(std::filesystem::exists(File("chip.img"))) << c.name;
    }
  }
}

}  // namespace
