// A stop signal in the middle of a programming run on the simulated board: the adapter is
// left safe, the image is written, the terminal is restored.

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <sstream>

#include "e2e/r5x_terminal.h"
#include "sim/latch_decoder.h"

namespace {

// Replays the port writes of a trace into the five latch values, as the board takes
// them: a latch takes the data register when control bit 2 rises while its select value
// (bits 0, 1, 3) stands on the control register.
struct LatchReplay {
  std::array<int, 5> latch{-1, -1, -1, -1, -1};
  int data = 0;
  int control = 0;

  void Line(const std::string& line) {
    std::istringstream in(line);
    std::string dir, reg, value;
    in >> dir >> reg >> value;
    if (dir != "out") return;
    const int v = std::stoi(value, nullptr, 16);
    if (reg == "data") data = v;
    if (reg != "control") return;
    const int k = ClockedLatch(static_cast<uint8_t>(control), static_cast<uint8_t>(v));
    if (k != 0) latch[k - 1] = data;
    control = v;
  }
};

TEST(SafeStop, SignalDuringProgrammingLeavesTheAdapterSafeAndTheImageWritten) {
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  std::vector<uint8_t> data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i & 0x7F);
  WriteText(dir.File("fw.hex"), IntelHex(data));
  const std::string image = dir.File("chip.bin");
  const std::string trace = dir.File("trace.log");

  // Real time: a byte takes about 45 ms at the start delay, so the run lasts half a minute.
  TmuxSession s(R5x({"--simulate", "--image=" + image, "--trace=" + trace}), {});
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  ASSERT_TRUE(LoadThroughFileMenu(s, dir.File("fw.hex")));
  ASSERT_TRUE(StartProgramming(s));

  // Let a few bytes go in: the trace grows by some kilobytes a byte.
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(trace, ec) > 200000 && !ec;
      },
      std::chrono::seconds(30)));
  ASSERT_TRUE(s.Signal(SIGTERM));
  const std::optional<int> code = s.WaitForExit();
  ASSERT_TRUE(code.has_value()) << s.TextAll();
  EXPECT_EQ(*code, 128 + SIGTERM);
  EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore());

  // The last latch values the board took.
  LatchReplay replay;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) replay.Line(line);
  const int latch1 = replay.latch[0], latch3 = replay.latch[2], latch4 = replay.latch[3];
  EXPECT_TRUE(latch1 & 0x40) << "programming voltage still on";
  EXPECT_TRUE(latch1 & 0x80) << "ALE/PROG low";
  EXPECT_TRUE(latch3 & 0x20) << "Enable A on";
  EXPECT_TRUE(latch4 & 0x08) << "data drive on";
  EXPECT_TRUE(latch4 & 0x40) << "Enable B on";

  // The image holds what was programmed before the stop and nothing else.
  const std::vector<uint8_t> chip = ReadBytes(image);
  ASSERT_EQ(chip.size(), 4096u);
  EXPECT_EQ(chip[0], data[0]);
  EXPECT_EQ(chip[1], data[1]);
  size_t programmed = 0;
  while (programmed < data.size() && chip[programmed] == data[programmed]) ++programmed;
  EXPECT_LT(programmed, data.size()) << "the run was not cut short";
  for (size_t i = programmed + 1; i < chip.size(); ++i) ASSERT_EQ(chip[i], 0xFF) << i;
}

}  // namespace
