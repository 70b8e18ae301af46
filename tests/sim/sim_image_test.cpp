// The chip image files: FILE with the raw flash, FILE.lock with the programmed lock bits.

#include "sim/sim_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "support/device_files.h"

using namespace r5x;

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

// Whatever stands under a temporary file's name is replaced, never opened: a FIFO there
// would block the start for good.
TEST_F(ImageTest, ATemporaryNameTakenByAFifoDoesNotBlock) {
  for (const std::string& taken : {path + ".tmp", path + ".lock.tmp"}) {
    SCOPED_TRACE(taken);
    fs::remove(path);
    fs::remove(path + ".lock");
    ASSERT_EQ(::mkfifo(taken.c_str(), 0600), 0);
    SimChip chip(DeviceType::AT89C51);
    auto loaded = std::async(std::launch::async, [&] { return LoadImage(path, chip); });
    if (loaded.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      const int reader = ::open(taken.c_str(), O_RDONLY | O_NONBLOCK);  // set it free
      loaded.wait();
      ::close(reader);
      FAIL() << "blocked on the FIFO";
    }
    const ImageResult result = loaded.get();
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(Slurp(path), std::string(chip.size(), '\xFF'));
    EXPECT_EQ(Slurp(path + ".lock"), "\n");
    fs::remove(taken);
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

// Drives the chip's pins through one valid pulse of `width` µs in a programming mode:
// 12 V on, the mode pins, address and data set before ALE/PROG falls.
void Pulse(SimChip& chip, uint64_t& nowUs, ChipMode mode, uint16_t address, uint8_t data,
           uint64_t width) {
  ChipPins pins;
  pins.powered = true;
  pins.vpp = true;
  pins.address = address;
  pins.p0 = data;
  switch (mode) {
    case ChipMode::WriteCode:  // P2.6 low, P2.7, P3.6, P3.7 high
      pins.p26 = false;
      break;
    case ChipMode::ChipErase:  // P2.6 high, the rest low
      pins.p27 = pins.p36 = pins.p37 = false;
      break;
    default:  // WriteLockBit1: all four high
      break;
  }
  chip.Update(pins, nowUs);
  pins.prog = false;
  chip.Update(pins, nowUs += 1);
  pins.prog = true;
  chip.Update(pins, nowUs += width);
  nowUs += SimChip::kWriteCycleUs;
}

// What the chip programs is in the files at once, without a write at the end: a process
// killed after it loses nothing.
TEST_F(ImageTest, FilesFollowEveryChangeTheChipMakes) {
  for (DeviceType type : {DeviceType::AT89C51, DeviceType::AT89C52}) {
    fs::remove(path);
    SimChip chip(type);
    ImageResult result;
    auto file = ImageFile::Open(path, chip, result);
    ASSERT_NE(file, nullptr) << result.message;
    std::string expected(chip.size(), '\xFF');
    uint64_t now = 0;

    Pulse(chip, now, ChipMode::WriteCode, 0x0000, 0x12, 100);
    Pulse(chip, now, ChipMode::WriteCode, static_cast<uint16_t>(chip.size() - 1), 0x34, 100);
    expected.front() = '\x12';
    expected.back() = '\x34';
    EXPECT_EQ(Slurp(path), expected);

    Pulse(chip, now, ChipMode::WriteLockBit1, 0, 0xFF, 100);
    EXPECT_EQ(Slurp(path + ".lock"), "LB1\n");
    Pulse(chip, now, ChipMode::WriteCode, 0x0001, 0x00, 100);  // refused with lock bit 1
    EXPECT_EQ(Slurp(path), expected);

    Pulse(chip, now, ChipMode::ChipErase, 0, 0xFF, SimChip::kMinErasePulseUs);
    EXPECT_EQ(Slurp(path), std::string(chip.size(), '\xFF'));
    EXPECT_EQ(Slurp(path + ".lock"), "\n");
    EXPECT_FALSE(fs::exists(path + ".lock.tmp"));
  }
}

TEST_F(ImageTest, ClosedImageNoLongerFollowsTheChip) {
  SimChip chip(DeviceType::AT89C51);
  ImageResult result;
  ImageFile::Open(path, chip, result);  // opened and closed at once
  ASSERT_TRUE(result.ok) << result.message;
  uint64_t now = 0;
  Pulse(chip, now, ChipMode::WriteCode, 0x0000, 0x12, 100);
  EXPECT_EQ(chip.flash()[0], 0x12);
  EXPECT_EQ(Slurp(path), std::string(4096, '\xFF'));
}

TEST_F(ImageTest, WriteAllPutsBackWhatTheFileLost) {
  SimChip chip(DeviceType::AT89C51);
  ImageResult result;
  auto file = ImageFile::Open(path, chip, result);
  ASSERT_NE(file, nullptr) << result.message;
  chip.flash()[7] = 0x00;  // not through the pins: not followed
  chip.lockBits().lb3 = true;
  ASSERT_TRUE(file->WriteAll().ok);
  std::string expected(4096, '\xFF');
  expected[7] = '\0';
  EXPECT_EQ(Slurp(path), expected);
  EXPECT_EQ(Slurp(path + ".lock"), "LB3\n");
}

// Whatever is not a regular file of the chip's size is refused at once, without reading
// it (a device or a FIFO would never end, a huge file would be read whole) and without
// touching it.
TEST_F(ImageTest, OnlyARegularFileOfTheChipsSizeIsUsed) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/zero");
  struct Case {
    const char* name;
    bool lockFile;       // the lock file is the bad one (the image itself is good)
    const char* reason;  // in the message, after the path
    void (*make)(const std::string& bad);
  };
  const Case cases[] = {
      {"directory", false, "is a directory",
       [](const std::string& bad) { fs::create_directory(bad); }},
      {"FIFO", false, "is a FIFO", [](const std::string& bad) { ::mkfifo(bad.c_str(), 0600); }},
      {"link to /dev/zero", false, "is a character device",
       [](const std::string& bad) { fs::create_symlink("/dev/zero", bad); }},
      {"1 GB file", false, "1073741824 bytes",
       [](const std::string& bad) {
         std::ofstream(bad).put('x');
         fs::resize_file(bad, uintmax_t{1} << 30);
       }},
      {"link to nowhere", false, "symbolic link to a missing file",
       [](const std::string& bad) { fs::create_symlink("nowhere", bad); }},
      {"lock file directory", true, "is a directory",
       [](const std::string& bad) { fs::create_directory(bad); }},
      {"lock file FIFO", true, "is a FIFO",
       [](const std::string& bad) { ::mkfifo(bad.c_str(), 0600); }},
      {"lock file link to /dev/zero", true, "is a character device",
       [](const std::string& bad) { fs::create_symlink("/dev/zero", bad); }},
      {"long lock file", true, "too long for a lock file",
       [](const std::string& bad) { Put(bad, std::string(100000, ' ') + "LB1\n"); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string bad = c.lockFile ? path + ".lock" : path;
    if (c.lockFile) Put(path, std::string(4096, '\x00'));
    c.make(bad);
    const auto before = fs::symlink_status(bad).type();
    SimChip chip(DeviceType::AT89C51);
    chip.flash()[0] = 0x34;
    ImageResult result;
    EXPECT_EQ(ImageFile::Open(path, chip, result), nullptr) << c.name;
    EXPECT_NE(result.message.find(bad + ": "), std::string::npos)
        << c.name << ": " << result.message;
    EXPECT_NE(result.message.find(c.reason), std::string::npos) << c.name << ": " << result.message;
    EXPECT_EQ(chip.flash()[0], 0x34) << c.name;
    EXPECT_EQ(fs::symlink_status(bad).type(), before) << c.name << ": replaced";
  }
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
