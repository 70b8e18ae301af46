// Setup's settings reach the commands that read them: the whole program on the simulated
// board, driven through its menus.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "shell/main_loop.h"
#include "support/sim_rig.h"

using namespace r5x;

namespace {

// The program on the simulated AT89C52, with every screen kept as it stood at a key.
class SettingsTakeEffect : public ::testing::Test {
 protected:
  explicit SettingsTakeEffect(DeviceType chip = DeviceType::AT89C52) : rig(chip) {
    rig.keys.RecordScreens(true);
  }
  int Run(const std::string& keys) {
    rig.keys.Type(keys);
    return RunProgram(rig.app);
  }
  // The first recorded screen that shows `text` at (column, row).
  bool Showed(const std::string& text, int column, int row) const {
    for (const Screen& s : rig.keys.screens())
      if (TextAt(s, column, row, static_cast<int>(text.size())) == text) return true;
    return false;
  }

  SimRig rig;
};

// From the bar on Program: Left twice reaches Setup; Enter opens it.
constexpr const char* kOpenSetup = "<Left><Left><Enter>";
// After Esc out of Setup the bar waits on Setup: Right twice reaches Program.
constexpr const char* kBackToProgram = "<Esc><Right><Right><Enter>";

TEST_F(SettingsTakeEffect, DeviceTypeSetsHowFarTheBlankCheckReads) {
  rig.chip().flash()[0x1FFF] = 0x00;  // only the top byte of the AT89C52 is programmed
  // Blank check with the start-up type, AT89C51: the check stops at 0FFF.
  Run(std::string("<Enter><Enter>x<Esc>") + kOpenSetup + "<Down><Down><Down><Enter>" +
      kBackToProgram + "<Enter>x<Esc><Left><Enter>");
  EXPECT_TRUE(Showed("Blank ok...", 29, 10));
  EXPECT_TRUE(Showed(" Type  AT89C52 ", 49, 9));
  EXPECT_TRUE(Showed("Error at 1FFF", 29, 10));
  EXPECT_EQ(rig.app.range.endDevice, 0x1FFF);
}

TEST_F(SettingsTakeEffect, DelayStepSetsTheProgrammingPulsesWaits) {
  // Step the delay four times (09 → 13: 80 ms) and erase: the erase pulse is
  // 500 ms + 20 × 80 ms.
  Run(std::string(kOpenSetup) + "<Down><Down><Down><Down><Enter><Enter><Enter><Enter>" +
      kBackToProgram + "<Down><Enter>y<Enter>x<Esc><Left><Enter>");
  EXPECT_TRUE(Showed(" Set Delay  13 ", 49, 10));
  EXPECT_EQ(rig.app.setup.programDelayMs, 80u);
  EXPECT_EQ(rig.chip().Erases(), 1u);
  const PulseRecord& erase = rig.chip().RecentPulses().back();
  EXPECT_EQ(erase.mode, ChipMode::ChipErase);
  // The pulse spans the two waits and the latch write that ends it (2 µs an access).
  EXPECT_GE(erase.widthUs, (500u + 20u * 80u) * 1000u);
  EXPECT_LT(erase.widthUs, (500u + 20u * 80u + 1u) * 1000u);
  EXPECT_TRUE(Showed("Already...", 27, 10));
}

TEST_F(SettingsTakeEffect, FileTypeAndLoadMethodChooseTheLoader) {
  char path[] = "/tmp/r5x-settings-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << std::string("\x00\x11\x22\x33\x44", 5);
  // File type H → S → B, load method All → Odd; then File, Load the file at address 0.
  Run(std::string(kOpenSetup) + "<Down><Down><Enter><Enter><Up><Enter><Esc>" +
      "<Left><Left><Enter><Enter>" + path + "<Enter><Enter><Esc><Esc><Left><Left><Enter>");
  std::remove(path);
  EXPECT_EQ(rig.app.setup.fileType, 'B');
  EXPECT_EQ(rig.app.setup.loadMethod, kLoadOdd);
  EXPECT_TRUE(Showed(" Start Address :", 29, 11));  // the binary loader's second field
  EXPECT_EQ(rig.app.buffer[0], 0x11);               // odd file positions only
  EXPECT_EQ(rig.app.buffer[1], 0x33);
  EXPECT_EQ(rig.app.buffer[2], 0xFF);
}

}  // namespace
