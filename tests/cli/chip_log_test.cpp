// The chip log: one JSON object per chip, appended, each line whole.

#include "production/chip_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "production/serial_source.h"
#include "support/json_value.h"

using namespace r5x;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FileLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ChipRecord GoodChip() {
  ChipRecord record;
  record.time = std::chrono::system_clock::now();
  record.port = "lpt2";
  record.command = CliCommand::Write;
  record.signature = "1E 52 FF";
  record.file = "fw.hex";
  record.fileChecksum = 0x3A7C;
  record.serial = 1001;
  record.ok = true;
  record.seconds = 8.314;
  return record;
}

TEST(ChipLogJson, AGoodChipsLineHasEveryField) {
  const auto json = ParseJson(ChipRecordJson(GoodChip()));
  ASSERT_TRUE(json);
  const JsonValue& v = *json;
  EXPECT_EQ(v.members.size(), 21u);  // the ten of the first logs and those of --json
  EXPECT_EQ(v["port"].text, "lpt2");
  EXPECT_EQ(v["signature"].text, "1E 52 FF");
  EXPECT_EQ(v["file"].text, "fw.hex");
  EXPECT_EQ(v["checksum"].text, "3A7C");
  EXPECT_EQ(v["serial"].kind, JsonValue::Kind::Number);
  EXPECT_EQ(v["serial"].text, "1001");
  EXPECT_EQ(v["result"].text, "ok");
  EXPECT_EQ(v["message"].text, "");
  EXPECT_TRUE(v["first_difference"].IsNull());
  EXPECT_EQ(v["seconds"].text, "8.314");
  EXPECT_EQ(v["time"].kind, JsonValue::Kind::String);
}

TEST(ChipLogJson, AFailedChipGivesItsReasonAndFirstDifference) {
  ChipRecord record = GoodChip();
  record.ok = false;
  record.serial.reset();
  record.message = "verify: 3 differences";
  record.differences = {{0x0123, 0x12, 0xFF}};
  const auto json = ParseJson(ChipRecordJson(record));
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["result"].text, "failed");
  EXPECT_EQ((*json)["message"].text, "verify: 3 differences");
  EXPECT_TRUE((*json)["serial"].IsNull());
  const JsonValue& difference = (*json)["first_difference"];
  ASSERT_EQ(difference.kind, JsonValue::Kind::Object);
  EXPECT_EQ(difference["address"].text, "0123");
  EXPECT_EQ(difference["file"].text, "12");
  EXPECT_EQ(difference["chip"].text, "FF");
}

TEST(ChipLogJson, StringsAreEscapedAndReadBackUnchanged) {
  const std::string cases[] = {
      "plain.hex",
      "with \"quotes\" and \\back\\slashes",
      "tab\tnew\nline\rcarriage",
      std::string("control \x01\x1f\x7f bytes"),
      std::string("nul \0 inside", 12),
      "UTF-8 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "/tmp/{\"a\":1}",
  };
  for (const std::string& name : cases) {
    ChipRecord record = GoodChip();
    record.file = name;
    const std::string line = ChipRecordJson(record);
    EXPECT_EQ(line.find('\n'), std::string::npos) << name;
    const auto json = ParseJson(line);
    ASSERT_TRUE(json) << line;
    EXPECT_EQ((*json)["file"].text, name) << line;
  }
}

TEST(ChipLogJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const struct {
    std::string raw;
    std::string read;
  } cases[] = {
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                     // never in UTF-8
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) {
    ChipRecord record = GoodChip();
    record.file = c.raw;
    const auto json = ParseJson(ChipRecordJson(record));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["file"].text, c.read);
  }
}

TEST(ChipLogJson, TimeIsLocalWithItsOffset) {
  const std::string text = LogTimeText(std::chrono::system_clock::from_time_t(0));
  ASSERT_EQ(text.size(), 25u) << text;  // 1970-01-01T00:00:00+00:00 in some zone
  EXPECT_EQ(text[10], 'T');
  EXPECT_EQ(text[22], ':');
  EXPECT_TRUE(text[19] == '+' || text[19] == '-') << text;
}

TEST(JsonReader, RefusesWhatIsNotJson) {
  for (const char* bad : {"", "{", "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "\"\x01\"", "01",
                          "{\"a\":1}x", "\"\\x\"", "\"\\uD800\"", "{\"a\":1,\"a\":2}"}) {
    EXPECT_FALSE(ParseJson(bad)) << bad;
  }
  EXPECT_TRUE(ParseJson(" {\"a\":[1,-2.5e3,true,false,null,\"\\u00e9\"]} "));
}

class ChipLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "r5x-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    path = (dir / "batch.jsonl").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string path;
};

TEST_F(ChipLogFile, AppendsToWhatIsThereAndEachLineIsThereAtOnce) {
  std::ofstream(path) << "{\"earlier\":true}\n";
  std::string error;
  auto log = ChipLog::Open(path, error);
  ASSERT_NE(log, nullptr) << error;
  ChipRecord record = GoodChip();
  EXPECT_EQ(log->Append(record), "");
  EXPECT_EQ(FileLines(path).size(), 2u);  // written through before the log is closed
  record.serial = 1002;
  EXPECT_EQ(log->Append(record), "");
  log.reset();
  const auto lines = FileLines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"earlier\":true}");
  EXPECT_EQ((*ParseJson(lines[1]))["serial"].text, "1001");
  EXPECT_EQ((*ParseJson(lines[2]))["serial"].text, "1002");
}

TEST_F(ChipLogFile, LinesOfSeveralPortsNeverMix) {
  std::string error;
  auto log = ChipLog::Open(path, error);
  ASSERT_NE(log, nullptr);
  constexpr int kChips = 300;
  std::vector<std::thread> threads;
  for (const char* port : {"lpt1", "lpt2", "lpt3"}) {
    threads.emplace_back([&log, port] {
      for (int i = 0; i < kChips; ++i) {
        ChipRecord record = GoodChip();
        record.port = port;
        record.serial = static_cast<uint64_t>(i);
        record.file = std::string(200, 'f');  // long lines, to invite a torn write
        log->Append(record);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::map<std::string, uint64_t> next;
  const auto lines = FileLines(path);
  ASSERT_EQ(lines.size(), 3u * kChips);
  for (const std::string& line : lines) {
    const auto json = ParseJson(line);
    ASSERT_TRUE(json) << line;
    EXPECT_EQ((*json)["serial"].text, std::to_string(next[(*json)["port"].text]++));
  }
}

TEST_F(ChipLogFile, AnUnopenableLogIsAnErrorNamingIt) {
  std::string error;
  const std::string missing = (dir / "no-such-dir" / "batch.jsonl").string();
  EXPECT_EQ(ChipLog::Open(missing, error), nullptr);
  EXPECT_NE(error.find(missing), std::string::npos) << error;
}

}  // namespace

// Where a restart's numbering resumes: after the highest number any line names (reserved,
// programmed, void), whatever a file name or message holds; not below FIRST, and FIRST
// with --no-resume.
TEST_F(ChipLogFile, TheHighestSerialIsTakenFromTheNumbersAlone) {
  std::string error;
  EXPECT_FALSE(HighestSerialInLog(path, error)) << "a missing log names none";
  EXPECT_EQ(error, "");
  ChipRecord good = GoodChip();
  good.serial = 7;
  good.serialNumber = 7;
  good.file = "fw \"serial\":99 \"serial_number\":98.hex";  // escaped in the line
  good.message = "write: serial 97 at 1FFC-1FFF";
  ChipRecord failed = GoodChip();
  failed.ok = false;
  failed.serial = std::nullopt;
  failed.serialNumber = 9;
  failed.serialState = "void";
  auto log = ChipLog::Open(path, error);
  ASSERT_TRUE(log) << error;
  ASSERT_EQ(log->Append(good), "");
  ASSERT_EQ(log->AppendLine(SerialLineJson({"2026-01-01T00:00:00+00:00", "reserved", "lpt1",
                                            "the simulated board", "fw.hex", 8})),
            "");
  ASSERT_EQ(log->Append(failed), "");
  log.reset();
  const std::optional<uint64_t> highest = HighestSerialInLog(path, error);
  ASSERT_TRUE(highest) << error;
  EXPECT_EQ(*highest, 9u);
  EXPECT_EQ(FirstSerialAfterLog(5, highest, false), 10u);
  EXPECT_EQ(FirstSerialAfterLog(20, highest, false), 20u);
  EXPECT_EQ(FirstSerialAfterLog(5, highest, true), 5u);
  EXPECT_EQ(FirstSerialAfterLog(5, std::nullopt, false), 5u);
  EXPECT_FALSE(HighestSerialInLog("/dev/null", error)) << "a device keeps no lines";
}
