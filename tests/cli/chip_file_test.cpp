// Reading a job's chip file from disk: errors name the file and the line, --format
// overrides the content, and the file must fit the chip; the chip checksum.

#include "cli/chip_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace r5x;

namespace {

std::map<uint32_t, uint8_t> Values(const FileContents& contents) {
  std::map<uint32_t, uint8_t> values;
  for (const auto& [address, byte] : contents.bytes) values[address] = byte.value;
  return values;
}

class ChipFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("r5x-chipfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Put(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(ChipFileOnDisk, ErrorsNameTheFileAndTheLine) {
  const std::string path = Put("bad.hex", ":0100000022DD\n:0100000122DD\n");
  FileContents c;
  EXPECT_EQ(ReadChipFile(path, std::nullopt, c), path + ":2: checksum DD is wrong (should be DC)");
  EXPECT_EQ(ReadChipFile(path + ".missing", std::nullopt, c),
            path + ".missing: cannot open it: no such file or directory");
}

TEST_F(ChipFileOnDisk, FormatOptionOverridesTheContent) {
  const std::string path = Put("data", ":00000001FF\n");
  FileContents c;
  ASSERT_EQ(ReadChipFile(path, FileFormat::Binary, c), "");
  EXPECT_EQ(c.bytes.size(), 12u);
  EXPECT_EQ(c.bytes.at(0).value, ':');
  ASSERT_EQ(ReadChipFile(path, std::nullopt, c), "");
  EXPECT_TRUE(c.bytes.empty());
}

// A record file that begins with blank lines or an editor's UTF-8 byte order mark is still
// that format: read as binary, its text would be programmed into the chip.
TEST_F(ChipFileOnDisk, BlankLinesOrAByteOrderMarkBeforeTheFirstRecord) {
  const std::pair<const char*, const char*> files[] = {
      {"lead.hex", "\r\n\n:0100000022DD\n:00000001FF\n"},
      {"bom.hex", "\xEF\xBB\xBF:0100000022DD\n:00000001FF\n"},
      {"lead.s19", "\nS104000022D9\nS9030000FC\n"},
      {"bom.s19", "\xEF\xBB\xBFS104000022D9\nS9030000FC\n"},
  };
  for (const auto& [name, content] : files) {
    FileContents c;
    ASSERT_EQ(ReadChipFile(Put(name, content), std::nullopt, c), "") << name;
    EXPECT_EQ(Values(c), (std::map<uint32_t, uint8_t>{{0, 0x22}})) << name;
  }
  FileContents c;
  ASSERT_EQ(ReadChipFile(Put("bom.bin", "\xEF\xBB\xBF\x02"), std::nullopt, c), "");
  EXPECT_EQ(c.bytes.size(), 4u);  // binary keeps every byte
}

TEST_F(ChipFileOnDisk, DataOutsideTheChipIsAnErrorWithItsLine) {
  const std::string path = Put("big.hex", ":0100000022DD\n:0110000011DE\n:00000001FF\n");
  FileContents c;
  ASSERT_EQ(ReadChipFile(path, std::nullopt, c), "");
  ChipImage image;
  EXPECT_EQ(FitToChip(c, path, DeviceType::AT89C51, image),
            path + ":2: address 1000 is outside the AT89C51 (0000-0FFF)");
  ChipImage image52;
  ASSERT_EQ(FitToChip(c, path, DeviceType::AT89C52, image52), "");
  EXPECT_EQ(image52.bytes[0], 0x22);
  EXPECT_EQ(image52.bytes[0x1000], 0x11);
  EXPECT_EQ(image52.bytes[1], 0xFF);  // not given: erased
  EXPECT_TRUE(image52.given[0x1000]);
  EXPECT_FALSE(image52.given[1]);
  EXPECT_EQ(GivenSpan(image52, 0x1FFF), (AddressRange{0, 0x1000}));
  EXPECT_EQ(GivenCount(image52, {0, 0x1FFF}), 2u);
}

TEST_F(ChipFileOnDisk, BinaryTooLongForTheChipNamesTheOffset) {
  const std::string path = Put("big.bin", std::string(0x1001, '\xA5'));
  FileContents c;
  ASSERT_EQ(ReadChipFile(path, std::nullopt, c), "");
  ChipImage image;
  EXPECT_EQ(FitToChip(c, path, DeviceType::AT89C51, image),
            path + ": offset 1000: address 1000 is outside the AT89C51 (0000-0FFF)");
}

TEST(ChipChecksum, SixteenBitByteSumOverTheRange) {
  uint8_t bytes[4] = {0xFF, 0x02, 0x10, 0x20};
  EXPECT_EQ(ByteSum(bytes, {0, 1}), 0x0101);
  std::array<uint8_t, 8192> all{};
  all.fill(0xFF);
  EXPECT_EQ(ByteSum(all.data(), {0, 0x1FFF}), static_cast<uint16_t>(0xFF * 8192));
}

}  // namespace
