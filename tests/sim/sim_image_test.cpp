// The chip image files: FILE with the raw flash, FILE.lock with the programmed lock bits.

#include "sim/sim_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("r5x_sim_image_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    path = (dir / "chip.bin").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Put(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  fs::path dir;
  std::string path;
};

TEST_F(ImageTest, MissingImageGivesAnErasedChipAndCreatesTheFiles) {
  for (DeviceType type : {DeviceType::AT89C51, DeviceType::AT89C52}) {
    SimChip chip(type);
    chip.flash()[5] = 0x00;
    chip.lockBits().lb1 = true;
    fs::remove(path);
    const ImageResult result = LoadImage(path, chip);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(chip.flash()[5], 0xFF);
    EXPECT_EQ(chip.lockBits(), LockBits{});
    EXPECT_EQ(Slurp(path), std::string(chip.size(), '\xFF'));
    EXPECT_EQ(Slurp(path + ".lock"), "\n");
  }
}

TEST_F(ImageTest, SaveThenLoadKeepsFlashAndLockBits) {
  SimChip chip(DeviceType::AT89C52);
  for (size_t a = 0; a < chip.size(); ++a) chip.flash()[a] = static_cast<uint8_t>(a * 7);
  chip.lockBits() = {.lb1 = true, .lb2 = true};
  ASSERT_TRUE(SaveImage(path, chip).ok);
  EXPECT_EQ(fs::file_size(path), 8192u);
  EXPECT_EQ(Slurp(path + ".lock"), "LB1 LB2\n");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  SimChip again(DeviceType::AT89C52);
  const ImageResult result = LoadImage(path, again);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(std::equal(chip.flash().begin(), chip.flash().end(), again.flash().begin()));
  EXPECT_EQ(again.lockBits(), chip.lockBits());
}

TEST_F(ImageTest, LockBitsText) {
  struct Case {
    LockBits bits;
    const char* text;
  };
  const Case cases[] = {{{}, ""},
                        {{.lb1 = true}, "LB1"},
                        {{.lb2 = true, .lb3 = true}, "LB2 LB3"},
                        {{.lb1 = true, .lb2 = true, .lb3 = true}, "LB1 LB2 LB3"}};
  for (const Case& c : cases) {
    EXPECT_EQ(LockBitsText(c.bits), c.text);
    LockBits parsed{.lb1 = !c.bits.lb1};
    std::string error;
    ASSERT_TRUE(ParseLockBits(std::string(c.text) + "\n", parsed, error)) << error;
    EXPECT_EQ(parsed, c.bits) << c.text;
  }
}

TEST_F(ImageTest, LockFileReadsAnyOrderAndSpacing) {
  LockBits bits;
  std::string error;
  ASSERT_TRUE(ParseLockBits("  LB3\tLB1  \r\n", bits, error));
  EXPECT_EQ(bits, (LockBits{.lb1 = true, .lb3 = true}));
  EXPECT_FALSE(ParseLockBits("LB1 LB4", bits, error));
  EXPECT_NE(error.find("LB4"), std::string::npos);
}

TEST_F(ImageTest, MissingLockFileMeansNoLockBits) {
  Put(path, std::string(4096, '\x00'));
  SimChip chip(DeviceType::AT89C51);
  chip.lockBits().lb2 = true;
  ASSERT_TRUE(LoadImage(path, chip).ok);
  EXPECT_EQ(chip.lockBits(), LockBits{});
  EXPECT_EQ(chip.flash()[4095], 0x00);
}

TEST_F(ImageTest, WrongSizeImageIsRefusedAndLeftAlone) {
  for (size_t size : {size_t{0}, size_t{4095}, size_t{8192}}) {
    Put(path, std::string(size, '\x12'));
    SimChip chip(DeviceType::AT89C51);
    chip.flash()[0] = 0x34;
    const ImageResult result = LoadImage(path, chip);
    EXPECT_FALSE(result.ok) << size;
    EXPECT_NE(result.message.find(path), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(std::to_string(size)), std::string::npos) << result.message;
    EXPECT_EQ(chip.flash()[0], 0x34);
    EXPECT_EQ(fs::file_size(path), size);
  }
}

// An image or lock file that is there but cannot be opened is reported and left alone: taking
// it for missing would replace it with an erased chip.
TEST_F(ImageTest, ExistingFileThatCannotBeOpenedIsReportedNotReplaced) {
  struct Case {
    const char* name;
    bool lockFile;    // the lock file is the bad one (the image itself is good)
    bool unreadable;  // mode 000 (root reads it anyway); otherwise a symbolic link loop
  };
  const Case cases[] = {{"image link loop", false, false},
                        {"lock file link loop", true, false},
                        {"unreadable image", false, true},
                        {"unreadable lock file", true, true}};
  for (const Case& c : cases) {
    if (c.unreadable && ::geteuid() == 0) continue;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string bad = c.lockFile ? path + ".lock" : path;
    if (c.lockFile) Put(path, std::string(4096, '\x00'));
    if (c.unreadable) {
      Put(bad, c.lockFile ? "LB1\n" : std::string(4096, '\x00'));
      fs::permissions(bad, fs::perms::none);
    } else {
      fs::create_symlink(fs::path(bad).filename(), bad);
    }
    SimChip chip(DeviceType::AT89C51);
    chip.flash()[0] = 0x34;
    const ImageResult result = LoadImage(path, chip);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_NE(result.message.find(bad), std::string::npos) << c.name << ": " << result.message;
    EXPECT_EQ(chip.flash()[0], 0x34) << c.name;
    EXPECT_EQ(fs::is_symlink(bad), !c.unreadable) << c.name << ": replaced";
    EXPECT_FALSE(fs::exists(fs::symlink_status(bad + ".tmp"))) << c.name;
  }
}

TEST_F(ImageTest, BadLockFileIsReported) {
  Put(path, std::string(4096, '\x00'));
  Put(path + ".lock", "LB1 locked\n");
  SimChip chip(DeviceType::AT89C51);
  const ImageResult result = LoadImage(path, chip);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find(".lock"), std::string::npos) << result.message;
  EXPECT_EQ(chip.flash()[0], 0xFF);  // nothing taken from a half-good pair
}

TEST_F(ImageTest, UnwritablePlaceIsReported) {
  SimChip chip(DeviceType::AT89C51);
  const std::string nowhere = (dir / "no_such_dir" / "chip.bin").string();
  const ImageResult save = SaveImage(nowhere, chip);
  EXPECT_FALSE(save.ok);
  EXPECT_FALSE(save.message.empty());
  EXPECT_FALSE(LoadImage(nowhere, chip).ok);  // creating the missing image fails too
}

}  // namespace
