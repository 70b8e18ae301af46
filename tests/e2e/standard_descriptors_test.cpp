// r5x started with standard input, output or error closed (`<&-`, `>&-`, `2>&-`): the files
// it opens (the chip image, the trace, the batch log) never take descriptor 0, 1 or 2, so
// none of its own messages land in them and the image never answers the operator's prompt.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>

#include "e2e/r5x_terminal.h"

namespace {

// The real binary started with the descriptors in `closed` shut; standard input is a pipe
// that the test holds (when it is not closed) and the two outputs go to files of the
// scratch folder.
struct Child {
  pid_t pid = -1;
  int input = -1;  // the write end of standard input; -1 when that is closed
};

Child Start(const std::vector<int>& closed, const std::vector<std::string>& args,
            const ScratchDir& dir) {
  int input[2];
  if (::pipe(input) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(::open(dir.File("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
           STDOUT_FILENO);
    ::dup2(::open(dir.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
           STDERR_FILENO);
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    for (int fd : closed) ::close(fd);
    std::vector<std::string> all = R5x(args);
    std::vector<char*> argv;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  const bool stdinClosed = std::find(closed.begin(), closed.end(), 0) != closed.end();
  if (stdinClosed) ::close(input[1]);
  return {pid, stdinClosed ? -1 : input[1]};
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ClosedCase {
  const char* name;  // as a shell closes them
  std::vector<int> fds;
};

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

INSTANTIATE_TEST_SUITE_P(Std, ClosedDescriptors,
                         ::testing::Values(ClosedCase{"stdin", {0}}, ClosedCase{"stdout", {1}},
                                           ClosedCase{"stderr", {2}},
                                           ClosedCase{"stdout_and_stderr", {1, 2}},
                                           ClosedCase{"all_three", {0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A production round with the image, the trace and the log. While r5x waits for the
// operator the image holds the firmware, every line of the trace is a port access or a
// wait and the log has the chip's one line; a closed standard input reads as the end of
// the input, which ends the loop after the first chip.
TEST_P(ClosedDescriptors, NoMessageLandsInTheImageTheTraceOrTheLog) {
  ScratchDir dir;
  const std::vector<uint8_t> firmware = PatternBytes(4096, 7, 1);  // no FF: every byte programs
  WriteText(dir.File("fw.bin"), std::string(firmware.begin(), firmware.end()));
  const std::string image = dir.File("chip.bin");
  const Child child = Start(
      GetParam().fds,
      {"--simulate", "--instant", "--image=" + image, "--trace=" + dir.File("trace.log"),
       "--delay=0", "write", dir.File("fw.bin"), "--repeat", "--log=" + dir.File("batch.log")},
      dir);
  ASSERT_GT(child.pid, 0);
  int status = -1;
  if (child.input >= 0) {
    // At the prompt: the chip has been logged and r5x reads its standard input.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Lines(dir.File("batch.log")).empty() && std::chrono::steady_clock::now() < deadline)
      usleep(10000);
    usleep(300000);
    EXPECT_TRUE(ReadBytes(image) == firmware) << "while r5x waits for the operator";
    ::close(child.input);
  }
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // With standard output closed the chip's verdict line went nowhere: the job fails.
  const std::vector<int>& fds = GetParam().fds;
  const bool outClosed = std::find(fds.begin(), fds.end(), 1) != fds.end();
  EXPECT_EQ(WEXITSTATUS(status), outClosed ? 3 : 0);

  EXPECT_TRUE(ReadBytes(image) == firmware) << "at the end";
  EXPECT_EQ(ReadBytes(image + ".lock"), std::vector<uint8_t>{'\n'});
  const std::regex traceLine("(out|in) (data|status|control) [0-9A-F]{2}|wait [0-9]+");
  const std::vector<std::string> trace = Lines(dir.File("trace.log"));
  EXPECT_FALSE(trace.empty());
  for (size_t i = 0; i < trace.size(); ++i) {
    ASSERT_TRUE(std::regex_match(trace[i], traceLine))
        << "trace line " << i + 1 << ": " << trace[i];
  }
  const std::vector<std::string> log = Lines(dir.File("batch.log"));
  ASSERT_EQ(log.size(), 1u) << "one round, one chip";
  EXPECT_EQ(log[0].rfind("{\"time\":", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("\"result\":\"ok\""), std::string::npos) << log[0];
  EXPECT_EQ(log[0].back(), '}') << log[0];
}

}  // namespace
