// The trace file against its file and its reader: the file is left as it was until the
// trace is first written out, a reader that stops reading never holds the writer (it is
// given up past the limit, with no gap in what it got), and the fault path's lines start
// on a line of their own after a cut one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "port/trace_file.h"

using namespace r5x;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class TraceReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/r5x-trace-reader-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::signal(SIGPIPE, SIG_IGN);  // a reader closed to end a test
  }
  void TearDown() override {
    std::signal(SIGPIPE, SIG_DFL);
    fs::remove_all(dir);
  }
  std::string File(const std::string& name) const { return dir + "/" + name; }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A FIFO with a reader that reads nothing until told to: its descriptor.
  int StalledFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) return -1;
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  static std::string Drain(int fd) {
    std::string text;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
  // Runs `work` on a thread of its own; true when it ended within the time. If it did
  // not, `release` is run to free it (so that the test can end) and false returned.
  static bool EndsWithin(std::chrono::seconds limit, const std::function<void()>& work,
                         const std::function<void()>& release) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      work();
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    const bool inTime = done;
    if (!inTime) release();
    thread.join();
    return inTime;
  }

  std::string dir;
};

TEST_F(TraceReaderTest, AnEarlierFileStaysAsItWasUntilTheTraceIsWrittenOut) {
  const std::string path = File("trace.log");
  std::ofstream(path) << "an earlier trace\n";
  TraceFile file;
  ASSERT_TRUE(file.Open(path));
  std::ostream out(&file);
  out << "out data 5A\n";
  EXPECT_EQ(Contents(path), "an earlier trace\n");
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(Contents(path), "out data 5A\n");
}

TEST_F(TraceReaderTest, ANewFileIsCreatedOnlyWhenTheTraceIsWrittenOut) {
  const std::string path = File("new.log");
  TraceFile file;
  ASSERT_TRUE(file.Open(path));
  std::ostream out(&file);
  out << "wait 10\n";
  EXPECT_FALSE(fs::exists(path));
  out.flush();
  EXPECT_EQ(Contents(path), "wait 10\n");
}

TEST_F(TraceReaderTest, ADroppedTraceLeavesTheFileAsItWas) {
  const std::string earlier = File("earlier.log");
  std::ofstream(earlier) << "an earlier trace\n";
  const std::string fresh = File("fresh.log");
  {
    TraceFile file;
    ASSERT_TRUE(file.Open(earlier));
    std::ostream out(&file);
    out << "out control 04\n";
    file.Drop();
    out << "wait 1\n";
  }
  {
    TraceFile file;
    ASSERT_TRUE(file.Open(fresh));
    std::ostream out(&file);
    out << "out control 04\n";
    file.Drop();
  }
  EXPECT_EQ(Contents(earlier), "an earlier trace\n");
  EXPECT_FALSE(fs::exists(fresh));
}

// A fault between a line and its newline: its own lines still start on a line of their
// own, so that both can be read.
TEST_F(TraceReaderTest, TheFaultsLinesAfterACutLineStartOnANewLine) {
  const std::string path = File("trace.log");
  TraceFile file;
  ASSERT_TRUE(file.Open(path));
  std::ostream out(&file);
  out << "out data 5A\nout control 0B";
  file.FlushPlain();
  file.WritePlain("out control 00\nout data 00\n");
  EXPECT_EQ(Contents(path), "out data 5A\nout control 0B\nout control 00\nout data 00\n");
}

// More than the limit behind: the lines go on without waiting for the reader, and the
// trace is given up. What the reader gets is the start of the trace, without a gap.
TEST_F(TraceReaderTest, AReaderThatFallsTooFarBehindIsGivenUpWithoutWaiting) {
  const std::string path = File("trace.fifo");
  const int reader = StalledFifo(path);
  ASSERT_GE(reader, 0);
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += "out data " + std::to_string(i % 100) + "\n";
  TraceFile file;
  ASSERT_TRUE(file.Open(path));
  std::ostream out(&file);
  const size_t rounds = (TraceFile::kBehindLimit + (1 << 20)) / expected.size() + 1;
  const bool inTime = EndsWithin(
      10s,
      [&] {
        for (size_t i = 0; i < rounds; ++i) out << expected;
      },
      [&] { ::close(reader); });
  ASSERT_TRUE(inTime) << "the lines waited for the reader";
  EXPECT_EQ(file.error(),
            "its reader fell more than 128 MB behind, so the trace was given up; "
            "its end is missing");
  const std::string got = Drain(reader);
  ::close(reader);
  ASSERT_FALSE(got.empty());
  for (size_t at = 0; at < got.size(); at += expected.size()) {
    ASSERT_EQ(got.substr(at, expected.size()), expected.substr(0, got.size() - at)) << at;
  }
}

// The fault path waits for a reader that takes nothing only about a second.
TEST_F(TraceReaderTest, TheFaultPathDoesNotWaitLongForAStalledReader) {
  const std::string path = File("trace.fifo");
  const int reader = StalledFifo(path);
  ASSERT_GE(reader, 0);
  TraceFile file;
  ASSERT_TRUE(file.Open(path));
  std::ostream out(&file);
  const std::string line = "in status 7F\n";
  const bool inTime = EndsWithin(
      5s,
      [&] {
        for (int i = 0; i < 40000; ++i) out << line;  // some 500 KB: more than a FIFO holds
        file.FlushPlain();
        file.WritePlain("out control 00\n");
      },
      [&] { ::close(reader); });
  EXPECT_TRUE(inTime);
  if (inTime) ::close(reader);
}

}  // namespace
