// The README's first job, run as written (scripts/run is the binary it builds): write,
// read back and verify on one chip image all succeed, and the file read back is the one
// written.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/job_fixture.h"

namespace {

// The lines of the first shell block after `marker` in the README.
std::vector<std::string> ReadmeBlockAfter(const std::string& marker) {
  std::ifstream in(std::string(R5X_SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  bool found = false, inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!found) {
      found = line.find(marker) != std::string::npos;
    } else if (line.rfind("```", 0) == 0) {
      if (inside) break;
      inside = true;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

class ReadmeFirstJob : public JobTest {};

TEST_F(ReadmeFirstJob, RunsAsWritten) {
  const std::vector<std::string> lines = ReadmeBlockAfter("**A first job.**");
  ASSERT_EQ(lines.size(), 4u);
  for (std::string line : lines) {
    if (const size_t at = line.find("scripts/run "); at != std::string::npos) {
      line.replace(at, 11, R5X_BINARY);
    }
    const std::string command = "cd '" + File("") + "' && " + line + " >>log.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << line << "\n" << Slurp(File("log.txt"));
  }
  EXPECT_EQ(Slurp(File("back.hex")), Slurp(File("fw.hex")));
  EXPECT_NE(Slurp(File("log.txt")).find("verify: 8192 bytes 0000-1FFF match fw.hex"),
            std::string::npos)
      << Slurp(File("log.txt"));
}

}  // namespace
