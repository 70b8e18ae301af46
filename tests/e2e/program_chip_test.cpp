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
