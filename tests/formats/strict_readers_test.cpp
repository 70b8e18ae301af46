// The jobs' strict readers of Intel HEX and S-record files, and the format of a file by
// its content (reading) and by its name (writing).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "formats/format_table.h"

using namespace r5x;

namespace {

// Drops the line number kept with each byte, so that a test can compare addresses and values
// alone.
std::map<uint32_t, uint8_t> Values(const FileContents& contents) {
  std::map<uint32_t, uint8_t> values;
  for (const auto& [address, byte] : contents.bytes) values[address] = byte.value;
  return values;
}

TEST(StrictIntelHex, DataRecordsAndAddressRecords) {
  FileContents c;
  const std::string text =
      ":02010000AB55FD\r\n"    // 0100: AB 55
      ":0400000300001000E9\n"  // start segment address: ignored
      ":020000021000EC\n"      // segment 1000 -> base 10000
      ":0100000011EE\n"        // 10000: 11 (nothing else: segment base wraps offset)
      ":020000040002F8\n"      // linear 0002 -> base 20000
      ":0100050022D8\n"        // 20005: 22
      ":0400000500001234B1\n"  // start linear address: ignored
      "\n"
      ":00000001FF\n";
  // An ASSERT, because the look-up of 20005 below throws when the parse has not stored that
  // address.
  ASSERT_EQ(ParseIntelHex(text, c), "");
  EXPECT_EQ(Values(c), (std::map<uint32_t, uint8_t>{
                           {0x100, 0xAB}, {0x101, 0x55}, {0x10000, 0x11}, {0x20005, 0x22}}));
  // Lines are counted as they stand in the text, with the address and start records included,
  // whichever line end they use.
  EXPECT_EQ(c.bytes.at(0x20005).line, 6);
}

TEST(StrictSRecord, AllAcceptedRecordTypes) {
  FileContents c;
  const std::string text =
      "S00600004844521B\n"    // header "HDR"
      "S1050100AB55F9\n"      // 0100: AB 55
      "S206000200AB55F7\n"    // 000200: AB 55
      "S30700000300AB55F5\n"  // 00000300: AB 55
      "S5030003F9\n"          // three data records
      "S9030000FC\n";
  // The S5 count of 3 covers the S1, S2 and S3 records but not the header, and the header's bytes
  // do not appear among the values.
  ASSERT_EQ(ParseSRecord(text, c), "");
  EXPECT_EQ(Values(c), (std::map<uint32_t, uint8_t>{{0x100, 0xAB},
                                                    {0x101, 0x55},
                                                    {0x200, 0xAB},
                                                    {0x201, 0x55},
                                                    {0x300, 0xAB},
                                                    {0x301, 0x55}}));
}

TEST(StrictSRecord, EveryEndRecordEndsTheFile) {
  // The end record need not match the address width of the data: S8 and S7 close a file of S1
  // records too.
  for (const char* end : {"S9030000FC", "S804000000FB", "S70500000000FA"}) {
    FileContents c;
    EXPECT_EQ(ParseSRecord(std::string("S1050100AB55F9\n") + end + "\n", c), "") << end;
  }
}

// Each broken line stands on line 2, after a good record.
TEST(StrictIntelHex, BrokenLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* line;
    const char* error;
  };
  // Several rows carry a correct checksum so that the named fault is the one found. The checksum
  // is the two's complement of the sum: 02 + 01 + AB + 55 = 103 hex, and 100 - 03 = FD. The row
  // with count 03 would need FC, so its message also shows that the count is checked before the
  // checksum.
  const Case cases[] = {
      {":02010000AB55FE", "2: checksum FE is wrong (should be FD)"},
      {"02010000AB55FD", "2: an Intel HEX record must start with ':'"},
      {":0201 000AB55FD", "2: ' ' is not a hexadecimal digit"},
      {":02010000AB55F", "2: odd number of hexadecimal digits"},
      {":02010000AG55FD", "2: 'G' is not a hexadecimal digit"},
      {":03010000AB55FD", "2: byte count 03 does not match"},
      {":02010000AB5555FD", "2: byte count 02 does not match"},
      {":0000", "2: record too short"},
      {":02010006AB55F7", "2: unknown record type 06"},
      {":0100000401FA", "2: record type 04 must have 2 data bytes"},
      {":03000002000000FB", "2: record type 02 must have 2 data bytes"},
      {":00000004FC", "2: record type 04 must have 2 data bytes"},  // no base bytes to read
      {":00000002FE", "2: record type 02 must have 2 data bytes"},
      {":020000030000FB", "2: record type 03 must have 4 data bytes"},
      {":01000001FFFF", "2: record type 01 must have 0 data bytes"},
      {":0100000011EE", "2: address 0000 was already given on line 1"},
  };
  for (const Case& c : cases) {
    FileContents contents;
    // The good first line stores address 0000, which the last row of the table then gives a second
    // time.
    const std::string text = std::string(":0100000022DD\n") + c.line + "\n:00000001FF\n";
    const std::string error = ParseIntelHex(text, contents);
    // Compares the beginning of the message, so text after the expected part does not fail the
    // row.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << " gave: " << error;
  }
}

TEST(StrictIntelHex, TheFileMustEndWithItsEndRecord) {
  FileContents c;
  // The missing end is reported for the line after the last one, where the record should have
  // stood.
  EXPECT_EQ(ParseIntelHex(":0100000022DD\n", c), "2: no end-of-file record (:00000001FF)");
  EXPECT_EQ(ParseIntelHex(":00000001FF\n:0100000022DD\n", c),
            "2: data after the end-of-file record");
}

TEST(StrictSRecord, BrokenLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* line;
    const char* error;
  };
  // An S-record checksum is the ones' complement of the sum: 05 + 01 + AB + 55 = 106 hex, and FF -
  // 06 = F9. S1020100 agrees with its own count of 2 but is too short, as the address and checksum
  // alone need 3 bytes.
  const Case cases[] = {
      {"S1050100AB55F8", "2: checksum F8 is wrong (should be F9)"},
      {"s1050100AB55F9", "2: an S-record must start with 'S'"},
      {":02010000AB55FD", "2: an S-record must start with 'S'"},
      {"S4050100AB55F9", "2: unknown record type S4"},
      {"S6050100AB55F9", "2: unknown record type S6"},
      {"SX050100AB55F9", "2: unknown record type SX"},
      {"S", "2: record too short"},
      {"S1020100", "2: record too short"},
      {"S1060100AB55F9", "2: byte count 06 does not match"},
      {"S1050100AB5Z", "2: 'Z' is not a hexadecimal digit"},
      {"S1050100AB55F", "2: odd number of hexadecimal digits"},
      {"S5030005F7", "2: S5 counts 5 data records, the file has 1"},
      {"S5040001AA50", "2: an S5 record holds no data"},
      {"S1040000BB40", "2: address 0000 was already given on line 1"},
  };
  for (const Case& c : cases) {
    FileContents contents;
    // The S5 rows depend on this one data record: a count of 5 is wrong against it.
    const std::string text = std::string("S1040000AA51\n") + c.line + "\nS9030000FC\n";
    const std::string error = ParseSRecord(text, contents);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << " gave: " << error;
  }
}

TEST(StrictSRecord, TheFileMustEndWithAnEndRecord) {
  FileContents c;
  EXPECT_EQ(ParseSRecord("S1040000AA51\n", c), "2: no end record (S7, S8 or S9)");
  // The S5 count of 1 is right where it stands, but another data record follows, so it cannot
  // stand in for the end record.
  EXPECT_EQ(ParseSRecord("S1040000AA51\nS5030001FB\nS1040001BB3F\n", c),
            "4: no end record (S7, S8 or S9)");
  EXPECT_EQ(ParseSRecord("S9030000FC\nS1040000AA51\n", c), "2: data after the end record");
}

// srec_cat writes no S9 when it knows no start address: a count record that matches the
// data records before it shows the file is whole.
TEST(StrictSRecord, AMatchingCountRecordMayEndTheFile) {
  FileContents c;
  EXPECT_EQ(ParseSRecord("S00600004844521B\nS1040000AA51\nS1040001BB3F\nS5030002FA\n", c), "");
  EXPECT_EQ(Values(c), (std::map<uint32_t, uint8_t>{{0, 0xAA}, {1, 0xBB}}));
  // The parse before left address 0 in c, and giving it again must not be taken for a duplicate. A
  // blank line may follow the count record.
  EXPECT_EQ(ParseSRecord("S1040000AA51\nS5030001FB\n\r\n", c), "");
}

TEST(ChipFileFormats, DetectedByContentWhenReadByExtensionWhenWritten) {
  EXPECT_EQ(DetectFormat(":00000001FF"), FileFormat::IntelHex);
  EXPECT_EQ(DetectFormat("S9030000FC"), FileFormat::SRecord);
  EXPECT_EQ(DetectFormat("\x02\x00"), FileFormat::Binary);
  EXPECT_EQ(DetectFormat(""), FileFormat::Binary);
  EXPECT_EQ(DetectFormat(" :00000001FF"), FileFormat::IntelHex);  // blanks before a record
  // The letter case of the extension does not matter, and the dot in a directory name is not taken
  // for its start.
  for (const char* name : {"a.hex", "b.ihx", "dir.x/C.HEX"}) {
    EXPECT_EQ(FormatForName(name), FileFormat::IntelHex) << name;
  }
  for (const char* name : {"a.s19", "a.s28", "a.s37", "a.srec", "a.mot"}) {
    EXPECT_EQ(FormatForName(name), FileFormat::SRecord) << name;
  }
  // The last extension counts, and it must match as a whole: a.hex.bak and a.s are binary, as is a
  // name without a dot. An unknown name is not an error.
  for (const char* name : {"a.bin", "a", "hex", "a.hex.bak", "a.s"}) {
    EXPECT_EQ(FormatForName(name), FileFormat::Binary) << name;
  }
}

}  // namespace
