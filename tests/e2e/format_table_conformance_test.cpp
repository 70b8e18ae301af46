// Every row of the format table on files that srec_cat makes and checks: the row's
// detection names the file, its strict reader gives the file's bytes, its writer makes a
// file that srec_cat reads back to the same bytes and that the reader reads back, the
// full-screen Load's reader puts the bytes into the buffer, and the real binary reads,
// writes and describes such files by the row. The table is the one place a format is
// described, so a new row is checked here with no more than its srec_cat name.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/r5x_terminal.h"
#include "formats/format_table.h"
#include "support/json_value.h"

namespace r5x {
// Test names and messages name the row by its option.
void PrintTo(const FormatSpec& format, std::ostream* out) { *out << format.option; }
}  // namespace r5x

namespace {

using r5x::FileContents;
using r5x::FormatSpec;
using r5x::kFormats;

// The name srec_cat gives the row's format; a new row adds its own here.
std::string SrecCatName(const FormatSpec& format) {
  if (format.option == "bin") return "-binary";
  if (format.option == "ihex") return "-Intel";
  if (format.option == "srec") return "-Motorola";
  ADD_FAILURE() << "no srec_cat name for the format " << format.option;
  return "-binary";
}

// The file's chip address of the data: record formats carry it, a binary file starts at
// its first byte.
constexpr uint32_t kStart = 0x0100;
uint32_t FileStart(const FormatSpec& format) { return format.carriesAddresses ? kStart : 0; }

bool SrecCat(const std::string& args) {
  return std::system(("srec_cat " + args + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// 300 bytes of every value (not text: a binary file must not look like one).
std::vector<uint8_t> Data() { return PatternBytes(300, 7, 3); }

class FormatRow : public ::testing::TestWithParam<FormatSpec> {
 protected:
  void SetUp() override {
    if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "srec_cat is not installed";
    }
    WriteText(dir.File("data.bin"), Text(Data()));
  }

  // The data, as srec_cat writes it in the row's format, at kStart for records.
  std::string MadeBySrecCat(const std::string& name) {
    const FormatSpec& format = GetParam();
    const std::string offset = format.carriesAddresses ? " -offset " + std::to_string(kStart) : "";
    EXPECT_TRUE(SrecCat(dir.File("data.bin") + " -binary" + offset + " -o " + dir.File(name) + " " +
                        SrecCatName(format)));
    return dir.File(name);
  }

  // The bytes of a file of the row's format as srec_cat reads them, from kStart.
  std::vector<uint8_t> ReadBySrecCat(const std::string& path) {
    const FormatSpec& format = GetParam();
    const std::string offset = format.carriesAddresses ? " -offset -" + std::to_string(kStart) : "";
    EXPECT_TRUE(SrecCat(path + " " + SrecCatName(format) + offset + " -o " + dir.File("back.bin") +
                        " -binary"))
        << path;
    return ReadBytes(dir.File("back.bin"));
  }

  // The strict reader's bytes in order, checked to start at `start` without a hole.
  static std::vector<uint8_t> GivenFrom(const FileContents& contents, uint32_t start) {
    std::vector<uint8_t> bytes;
    for (const auto& [address, byte] : contents.bytes) {
      EXPECT_EQ(address, start + bytes.size());
      bytes.push_back(byte.value);
    }
    return bytes;
  }

  ScratchDir dir;
};

TEST_P(FormatRow, DetectsAndReadsWhatSrecCatWrites) {
  const FormatSpec& format = GetParam();
  const std::string content = Text(ReadBytes(MadeBySrecCat("made")));
  EXPECT_EQ(r5x::DetectFormat(content), format.format);
  EXPECT_EQ(r5x::NotBinary(content, format.format), "");
  FileContents contents;
  ASSERT_EQ(format.read(content, contents), "");
  EXPECT_EQ(contents.format, format.format);
  EXPECT_EQ(GivenFrom(contents, FileStart(format)), Data());
  // Through the table's dispatch as well.
  FileContents again;
  ASSERT_EQ(r5x::ReadFormat(format.format, content, again), "");
  EXPECT_EQ(again.bytes.size(), Data().size());
}

TEST_P(FormatRow, WritesWhatSrecCatAndItsReaderReadBack) {
  const FormatSpec& format = GetParam();
  const std::vector<uint8_t> data = Data();
  const std::string written = format.write(data, kStart);
  EXPECT_EQ(r5x::FormatFile(format.format, data, kStart), written);
  WriteText(dir.File("written"), written);
  EXPECT_EQ(ReadBySrecCat(dir.File("written")), data);
  EXPECT_EQ(r5x::DetectFormat(written), format.format);
  FileContents contents;
  ASSERT_EQ(format.read(written, contents), "");
  EXPECT_EQ(GivenFrom(contents, FileStart(format)), data);
}

TEST_P(FormatRow, TheFullScreenLoadPutsItIntoTheBuffer) {
  const FormatSpec& format = GetParam();
  EXPECT_EQ(r5x::FormatForSetupType(format.setupType).format, format.format);
  const std::vector<uint8_t> file = ReadBytes(MadeBySrecCat("made"));
  r5x::DataBuffer buffer{};
  buffer.fill(0xFF);
  int32_t editorStart = -1;
  if (format.loadLine) {
    size_t at = 0;
    r5x::RecordText text([&](std::span<uint8_t> block) {
      const size_t count = std::min(block.size(), file.size() - at);
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), count, block.begin());
      at += count;
      return count;
    });
    r5x::RecordState state(buffer, editorStart, 0);
    EXPECT_EQ(r5x::StoreRecordLines(text, format.loadLine, state), r5x::RecordError::None);
    EXPECT_EQ(editorStart, static_cast<int32_t>(kStart));
  } else {
    r5x::BinaryLoadState state{r5x::kLoadAll, kStart};
    for (size_t at = 0; at < file.size() && r5x::WantsNextBlock(state); at += r5x::kFileBlockSize) {
      const size_t count = std::min(r5x::kFileBlockSize, file.size() - at);
      format.loadBlock(std::span(file).subspan(at, count), buffer, state);
    }
    EXPECT_FALSE(state.overflow);
  }
  const std::vector<uint8_t> data = Data();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin() + kStart));
  EXPECT_EQ(buffer[kStart - 1], 0xFF);
  EXPECT_EQ(buffer[kStart + data.size()], 0xFF);
}

// A reader and a writer; one lenient reader, by lines for records, which are detected and
// recognised by their lines; one fallback row (binary), without detection or extensions.
TEST_P(FormatRow, RowHasItsOperations) {
  const FormatSpec& format = GetParam();
  EXPECT_NE(format.read, nullptr);
  EXPECT_NE(format.write, nullptr);
  EXPECT_NE(format.loadLine == nullptr, format.loadBlock == nullptr);
  const bool records = format.loadLine && format.recordLike && format.detect;
  EXPECT_EQ(format.carriesAddresses, records);
  EXPECT_FALSE(format.setupLabel.empty());
  if (!format.detect) {
    EXPECT_TRUE(format.extensions.empty());
  }
  const auto fallbacks = std::count_if(kFormats.begin(), kFormats.end(),
                                       [](const FormatSpec& row) { return row.detect == nullptr; });
  EXPECT_EQ(fallbacks, 1);
}

TEST_P(FormatRow, NamedByOptionAndExtension) {
  const FormatSpec& format = GetParam();
  const FormatSpec* named = r5x::FindFormatByOption(format.option);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->format, format.format);
  for (std::string_view extension : format.extensions) {
    std::string upper(extension);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(r5x::FormatForName("fw" + std::string(extension)), format.format) << extension;
    EXPECT_EQ(r5x::FormatForName("FW" + upper), format.format) << upper;
  }
  if (format.extensions.empty()) {
    EXPECT_EQ(r5x::FallbackFormat().format, format.format);
  }
}

// The real binary: `info` names the row's format (also as --json for a file name that is
// no UTF-8), `write` programs the file, `read` with --format and by the extension writes
// files that srec_cat reads back.
TEST_P(FormatRow, TheJobsReadWriteAndDescribeItsFiles) {
  const FormatSpec& format = GetParam();
  const std::string made = MadeBySrecCat("made");
  const std::string name(format.name);
  const RunResult info = RunR5x("info " + made);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("format:   " + name + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("bytes:    300\n"), std::string::npos) << info.out;

  const std::string odd = dir.File("fw\xFF\xC3(");
  WriteText(odd, Text(ReadBytes(made)));
  const RunResult json = RunR5x("--json info '" + odd + "'");
  EXPECT_EQ(json.code, 0) << json.out;
  const std::optional<JsonValue> object = ParseJson(json.out);
  ASSERT_TRUE(object) << json.out;
  EXPECT_EQ((*object)["format"].text, name);
  EXPECT_EQ((*object)["bytes"].text, "300");

  const std::string sim = "--simulate --instant --image=" + dir.File("chip.bin") + " ";
  const std::string placed = format.carriesAddresses ? "" : "--offset=0100 ";
  const RunResult write = RunR5x(sim + placed + "write " + made);
  ASSERT_EQ(write.code, 0) << write.out;
  const std::string range = "--range=0100-022B ";
  const RunResult read =
      RunR5x(sim + range + "--format=" + std::string(format.option) + " read " + dir.File("out"));
  ASSERT_EQ(read.code, 0) << read.out;
  EXPECT_EQ(ReadBySrecCat(dir.File("out")), Data());
  const std::string byName =
      dir.File("guessed") + std::string(format.extensions.empty() ? ".bin" : format.extensions[0]);
  const RunResult guessed = RunR5x(sim + range + "read " + byName);
  ASSERT_EQ(guessed.code, 0) << guessed.out;
  EXPECT_EQ(r5x::DetectFormat(Text(ReadBytes(byName))), format.format);
  EXPECT_EQ(ReadBySrecCat(byName), Data());
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FormatRow, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatSpec>& info) {
                           return std::string(info.param.option);
                         });

}  // namespace
