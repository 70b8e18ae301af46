// The trace file: what is buffered reaches the file on a flush, and a fault's plain
// flush and appended lines keep the order of the trace.

#include "port/trace_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

using namespace r5x;

namespace {

class TraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/r5x-trace-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    path = pattern;
  }
  void TearDown() override { unlink(path.c_str()); }
  std::string Contents() const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string path;
};

TEST_F(TraceFileTest, LinesWaitInTheBufferUntilAFlush) {
  TraceFile file;
  ASSERT_TRUE(file.Open(path));
  std::ostream out(&file);
  out << "out data 5A\n";
  EXPECT_EQ(Contents(), "");
  out.flush();
  EXPECT_EQ(Contents(), "out data 5A\n");
}

TEST_F(TraceFileTest, PlainFlushThenAppendedLinesKeepTheOrder) {
  TraceFile file;
  ASSERT_TRUE(file.Open(path));
  std::ostream out(&file);
  out << "out control 04\n";
  file.FlushPlain();
  file.WritePlain("out control 00\n");
  EXPECT_EQ(Contents(), "out control 04\nout control 00\n");
  out << "wait 1\n";  // the buffer goes on after a plain flush
  out.flush();
  EXPECT_EQ(Contents(), "out control 04\nout control 00\nwait 1\n");
}

TEST_F(TraceFileTest, MoreThanTheBufferHoldsReachesTheFileWhole) {
  std::string expected;
  {
    TraceFile file;
    ASSERT_TRUE(file.Open(path));
    std::ostream out(&file);
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "in status " + std::to_string(i % 100) + "\n";
      out << line;
      expected += line;
    }
  }  // closing writes the rest
  EXPECT_EQ(Contents(), expected);
}

TEST_F(TraceFileTest, AFolderThatDoesNotExistCannotBeOpened) {
  TraceFile file;
  EXPECT_FALSE(file.Open("/nonexistent-folder/trace.log"));
  EXPECT_FALSE(file.is_open());
}

}  // namespace
