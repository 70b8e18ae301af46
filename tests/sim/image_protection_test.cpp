// The image files against the chip's protection: the lock file never claims less than the
// chip has (a lock bit is in it while its pulse is still low, an erase clears it only after
// the erased flash), and one image is one chip: a second open of it is refused.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/sim_image.h"

using namespace r5x;

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ImageProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("r5x_image_protection_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    path = (dir / "chip.bin").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // The pins of a lock bit mode (1, 2 or 3) with 12 V on, ALE/PROG high.
  static ChipPins LockBitPins(int bit) {
    ChipPins pins;
    pins.powered = true;
    pins.vpp = true;
    pins.p26 = true;
    pins.p27 = bit != 3;
    pins.p36 = bit != 2;
    pins.p37 = bit == 1;
    return pins;
  }

  fs::path dir;
  std::string path;
};

TEST_F(ImageProtection, ALockBitIsInTheLockFileBeforeItsPulseEnds) {
  SimChip chip(DeviceType::AT89C51);
  ImageResult result;
  auto image = ImageFile::Open(path, chip, result);
  ASSERT_NE(image, nullptr) << result.message;
  uint64_t now = 0;
  for (int bit = 1; bit <= 3; ++bit) {
    ChipPins pins = LockBitPins(bit);
    chip.Update(pins, now += 10);
    pins.prog = false;
    chip.Update(pins, now += 1);
    const std::string expected[] = {"LB1\n", "LB1 LB2\n", "LB1 LB2 LB3\n"};
    EXPECT_EQ(Slurp(path + ".lock"), expected[bit - 1]) << "ALE/PROG still low, bit " << bit;
    pins.prog = true;
    chip.Update(pins, now += 100);
    EXPECT_EQ(Slurp(path + ".lock"), expected[bit - 1]) << "after the pulse, bit " << bit;
  }
  EXPECT_EQ(chip.lockBits(), (LockBits{true, true, true}));
  EXPECT_FALSE(fs::exists(path + ".lock.tmp"));
}

// A pulse that does not program its bit takes the claim back: the lock file is the chip's
// again once the pulse has ended or was lost.
TEST_F(ImageProtection, APulseThatProgramsNothingLeavesTheLockFileAsTheChip) {
  struct Case {
    const char* name;
    void (*end)(SimChip& chip, ChipPins pins, uint64_t& now);
  };
  const Case cases[] = {
      {"12 V off during the pulse",
       [](SimChip& chip, ChipPins pins, uint64_t& now) {
         pins.vpp = false;
         chip.Update(pins, now += 50);
         pins.prog = true;
         chip.Update(pins, now += 50);
       }},
      {"power gone during the pulse",
       [](SimChip& chip, ChipPins pins, uint64_t& now) {
         pins.powered = false;
         chip.Update(pins, now += 50);
       }},
  };
  for (const Case& c : cases) {
    fs::remove(path);
    fs::remove(path + ".lock");
    SimChip chip(DeviceType::AT89C51);
    ImageResult result;
    auto image = ImageFile::Open(path, chip, result);
    ASSERT_NE(image, nullptr) << result.message;
    uint64_t now = 0;
    ChipPins pins = LockBitPins(2);
    chip.Update(pins, now += 10);
    pins.prog = false;
    chip.Update(pins, now += 1);
    ASSERT_EQ(Slurp(path + ".lock"), "LB2\n") << c.name;
    c.end(chip, pins, now);
    EXPECT_EQ(chip.lockBits(), LockBits{}) << c.name;
    EXPECT_EQ(Slurp(path + ".lock"), "\n") << c.name;
  }
}

TEST_F(ImageProtection, AnImageThatIsOpenIsRefusedToASecondOpen) {
  SimChip first(DeviceType::AT89C51);
  ImageResult result;
  auto image = ImageFile::Open(path, first, result);
  ASSERT_NE(image, nullptr) << result.message;

  SimChip second(DeviceType::AT89C51);
  second.flash()[0] = 0x12;
  EXPECT_EQ(ImageFile::Open(path, second, result), nullptr);
  EXPECT_TRUE(result.inUse);
  EXPECT_EQ(result.message, path + ": in use by another r5x");
  EXPECT_EQ(second.flash()[0], 0x12) << "nothing was read into the chip";

  image.reset();  // closed: the image is free
  EXPECT_NE(ImageFile::Open(path, second, result), nullptr) << result.message;
}

}  // namespace
