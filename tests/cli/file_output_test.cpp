// Files written by `read`: the exact records, reading them back, common tools, and the
// replacement that never leaves half a file.

#include "cli/file_output.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "cli/chip_file.h"

using namespace r5x;

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(IntelHexOutput, SixteenBytesARecordAndTheEndOfFileRecord) {
  const std::vector<uint8_t> bytes = Pattern(20);
  const auto lines = Lines(FormatIntelHex(bytes, 0x0100));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], ":10010000030A11181F262D343B424950575E656C77");
  EXPECT_EQ(lines[1], ":04011000737A8188F5");
  EXPECT_EQ(lines[2], ":00000001FF");
}

TEST(IntelHexOutput, NoAddressRecordWhenEveryAddressFitsSixteenBits) {
  const std::string text = FormatIntelHex(Pattern(8192), 0);
  EXPECT_EQ(text.find(":02000004"), std::string::npos);
  EXPECT_EQ(Lines(text).size(), 8192 / 16 + 1);
}

TEST(IntelHexOutput, AddressRecordWhereTheAddressesPassSixteenBits) {
  const auto lines = Lines(FormatIntelHex(Pattern(32), 0xFFF0));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 9), ":10FFF000");
  EXPECT_EQ(lines[1], ":020000040001F9");
  EXPECT_EQ(lines[2].substr(0, 9), ":10000000");
}

TEST(SRecordOutput, HeaderDataAndEndRecords) {
  const auto lines = Lines(FormatSRecord(Pattern(20), 0x0100));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "S0060000723578DA");
  EXPECT_EQ(lines[1], "S1130100030A11181F262D343B424950575E656C73");
  EXPECT_EQ(lines[2], "S1070110737A8188F1");
  EXPECT_EQ(lines[3], "S9030000FC");
}

TEST(SRecordOutput, AddressesAboveSixteenBitsUseS2AndS8) {
  const auto lines = Lines(FormatSRecord(Pattern(4), 0x1FFFE));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, 10), "S20801FFFE");
  EXPECT_EQ(lines[2], "S804000000FB");
}

// What we write, our strict reader takes back to the same bytes.
TEST(FileOutput, ReadsBackThroughTheStrictReaders) {
  const std::vector<uint8_t> bytes = Pattern(4096);
  for (const uint32_t start : {0u, 0x123u}) {
    FileContents hex, srec;
    ASSERT_EQ(ParseIntelHex(FormatIntelHex(bytes, start), hex), "");
    ASSERT_EQ(ParseSRecord(FormatSRecord(bytes, start), srec), "");
    for (const FileContents* c : {&hex, &srec}) {
      ASSERT_EQ(c->bytes.size(), bytes.size());
      EXPECT_EQ(c->bytes.begin()->first, start);
      for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(c->bytes.at(start + i).value, bytes[i]);
    }
  }
}

class FileOutputOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("r5x-output-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t FilesInFolder() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                             std::filesystem::directory_iterator{}));
  }
  std::filesystem::path dir_;
};

TEST_F(FileOutputOnDisk, ReplacesTheFileAndLeavesNoTemporary) {
  const std::string path = Path("out.hex");
  std::ofstream(path) << "old";
  ASSERT_EQ(ReplaceFile(path, "new content"), "");
  EXPECT_EQ(Slurp(path), "new content");
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(FileOutputOnDisk, AFailedWriteLeavesTheOldFile) {
  const std::string path = Path("target");
  std::filesystem::create_directory(path);  // a directory cannot be renamed over
  std::ofstream(Path("target/keep")) << "x";
  EXPECT_NE(ReplaceFile(path, "data"), "");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(FilesInFolder(), 1u);  // no temporary left behind
  EXPECT_NE(ReplaceFile(Path("missing/out.bin"), "data").find("missing/out.bin"),
            std::string::npos);
}

TEST_F(FileOutputOnDisk, AReplacedFileKeepsItsPermissionsAndItsLink) {
  namespace fs = std::filesystem;
  const std::string path = Path("fw.hex");
  std::ofstream(path) << "old";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(path, Path("link.hex"));
  ASSERT_EQ(ReplaceFile(Path("link.hex"), "new"), "");
  EXPECT_TRUE(fs::is_symlink(Path("link.hex")));
  EXPECT_EQ(Slurp(path), "new");
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FilesInFolder(), 2u);
}

// srec_cat (from the srecord package) reads our files back to the same bytes.
TEST_F(FileOutputOnDisk, SrecCatReadsOurOutputBack) {
  if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  }
  const std::vector<uint8_t> bytes = Pattern(8192);
  const std::string hex = Path("chip.hex"), srec = Path("chip.s19");
  ASSERT_EQ(ReplaceFile(hex, FormatIntelHex(bytes, 0)), "");
  ASSERT_EQ(ReplaceFile(srec, FormatSRecord(bytes, 0)), "");
  const std::string expected(bytes.begin(), bytes.end());
  for (const auto& [file, kind] : {std::pair{hex, "-intel"}, std::pair{srec, "-motorola"}}) {
    const std::string out = file + ".bin";
    const std::string command = "srec_cat " + file + " " + kind + " -o " + out + " -binary 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(Slurp(out), expected) << file;
  }
}

}  // namespace
