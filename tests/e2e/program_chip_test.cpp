// Programming a simulated chip from a file through the real binary in a real terminal.

#include <gtest/gtest.h>

#include "e2e/r5x_terminal.h"

namespace {

std::vector<uint8_t> Firmware(size_t size) {
  std::vector<uint8_t> data = PatternBytes(size, 37, 11);
  data[5] = 0xFF;  // an FF byte is left as the erased chip has it
  return data;
}

TEST(ProgramChipInTerminal, LoadHexProgramVerifyAndTheImageHoldsTheFile) {
  SKIP_WITHOUT_TMUX();
  const std::vector<uint8_t> data = Firmware(200);
  // File, Load (the name as typed, an empty offset); Program on the range 0000-0FFF.
  ProgrammingRun run;
  ASSERT_TRUE(run.Start(data));
  TmuxSession& s = *run.session;
  const std::string& image = run.image;
  ASSERT_TRUE(s.WaitForText(" Programming Ok...")) << s.TextAll();
  ASSERT_TRUE(s.WaitForText(" Verify Ok")) << s.TextAll();

  // Dismiss the result, close the dialog and the menu, quit.
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitUntil([&] { return s.TextAll().find("Programming Ok") == std::string::npos; }));
  s.SendBytes(term::Esc);
  ASSERT_TRUE(s.WaitUntil([&] { return s.TextAll().find("PROGRAM") == std::string::npos; }));
  s.SendBytes(term::Esc);
  ASSERT_TRUE(s.WaitUntil([&] { return s.TextAll().find("  Blank   ") == std::string::npos; }));
  s.SendBytes(term::Left);
  s.SendBytes(term::Enter);
  const std::optional<int> code = s.WaitForExit();
  ASSERT_TRUE(code.has_value()) << s.TextAll();
  EXPECT_EQ(*code, 0);

  // The image file is the chip: the file's bytes, then erased flash.
  const std::vector<uint8_t> chip = ReadBytes(image);
  ASSERT_EQ(chip.size(), 4096u);
  for (size_t i = 0; i < chip.size(); ++i)
    ASSERT_EQ(chip[i], i < data.size() ? data[i] : 0xFF) << "address " << i;
}

}  // namespace

namespace {

// The simulated board with `chip` in the socket (the Type stays AT89C51), `firmware`
// loaded through the File menu and the Program dialog open.
struct ProgramDialogRun {
  ::testing::AssertionResult Open(const std::string& chip, const std::vector<uint8_t>& firmware) {
    WriteText(dir.File("firmware.hex"), IntelHex(firmware));
    session = std::make_unique<TmuxSession>(
        R5x({"--simulate=" + chip, "--instant", "--image=" + dir.File("chip.bin")}),
        TmuxSession::Options{});
    TmuxSession& s = *session;
    if (!s.started()) return ::testing::AssertionFailure() << s.error();
    if (!s.WaitForText("Programmer with adapter R5X")) {
      return ::testing::AssertionFailure() << s.TextAll();
    }
    ::testing::AssertionResult loaded = LoadThroughFileMenu(s, dir.File("firmware.hex"));
    if (!loaded) return loaded;
    s.SendBytes(term::Left);
    if (!s.WaitForText("  Blank   ")) return ::testing::AssertionFailure() << s.TextAll();
    for (int i = 0; i < 4; ++i) s.SendBytes(term::Down);
    s.SendBytes(term::Enter);
    if (!s.WaitForText("End Device               0FFF")) {
      return ::testing::AssertionFailure() << s.TextAll();
    }
    return ::testing::AssertionSuccess();
  }

  ScratchDir dir;
  std::unique_ptr<TmuxSession> session;
};

// Device Type AT89C51 with an AT89C52 in the socket and 7 KB of firmware: the help line's
// row warns before programming that the rest does not reach the chip.
TEST(ProgramChipInTerminal, TheSmallerTypeWarnsBeforeProgramming) {
  SKIP_WITHOUT_TMUX();
  ProgramDialogRun run;
  ASSERT_TRUE(run.Open("at89c52", Firmware(7 * 1024)));
  TmuxSession& s = *run.session;
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText(" Warning: the chip answers AT89C52; Type AT89C51 programs 0000-0FFF"))
      << s.TextAll();
  ASSERT_TRUE(s.WaitForText(" Verify Ok")) << s.TextAll();
}

// A range that starts inside the buffer and runs past its end (Start Buffer 1800 with
// 0000-0FFF) is the range error: nothing is programmed and nothing says Ok.
TEST(ProgramChipInTerminal, ARangePastTheBufferIsARangeError) {
  SKIP_WITHOUT_TMUX();
  ProgramDialogRun run;
  ASSERT_TRUE(run.Open("at89c51", Firmware(200)));
  TmuxSession& s = *run.session;
  s.SendBytes(term::Up);
  s.SendBytes(term::Up);
  s.SendBytes(term::Enter);
  s.SendBytes("1800");
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("Start Buffer             1800")) << s.TextAll();
  s.SendBytes(term::Down);
  s.SendBytes(term::Down);
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText(" Range error ")) << s.TextAll();
  EXPECT_EQ(s.TextAll().find("Programming Ok"), std::string::npos) << s.TextAll();
}

}  // namespace
