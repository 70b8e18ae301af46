// The verify listing, the JSON result and the info report.

#include "cli/report.h"

#include <gtest/gtest.h>

#include "cli/file_info.h"

using namespace r5x;

namespace {

// Checks the exact text a job's result turns into: the difference listing, the JSON object and the
// info summary. This helper fills in a failed AT89C52 verify by hand, with `count` differences at
// consecutive addresses from 0123, so the listing and JSON tests share known values without
// running a job. It leaves `ok` at its default, which the JSON test sees as "failed". The info
// test builds its file contents in memory as well, so nothing here needs a file or a chip.
JobReport VerifyWithDifferences(size_t count) {
  JobReport r;
  r.command = CliCommand::Verify;
  r.chip = "AT89C52";
  r.signature = "1E 52 FF";
  r.range = AddressRange{0, 0x1FFF};
  r.bytes = 8192;
  for (size_t i = 0; i < count; ++i) {
    r.differences.push_back({static_cast<uint32_t>(0x123 + i), 0x12, 0xFF});
  }
  r.checksums = Checksums{0x1234, 0xABCD};
  r.seconds = 1.25;
  r.message = "verify: differences";
  return r;
}

TEST(VerifyListing, CountFirstTwentyAndBothChecksums) {
  const std::string text = DifferenceListing(VerifyWithDifferences(22), false);
  // rfind with position 0 can match only at the start, so this is a prefix test: the count and
  // range must come before the first difference.
  EXPECT_EQ(text.rfind("22 differences in 0000-1FFF\n0123: file 12 chip FF\n", 0), 0u) << text;
  // Addresses are hexadecimal: the 20th is 0x123 + 19 = 0136, and 22 - 20 leaves the 2 counted in
  // the closing line.
  EXPECT_NE(text.find("0136: file 12 chip FF\n"), std::string::npos);  // the 20th
  EXPECT_EQ(text.find("0137: file 12 chip FF\n"), std::string::npos);  // the 21st
  EXPECT_NE(text.find("... 2 more (--all lists them)\n"), std::string::npos);
  EXPECT_NE(text.find("checksum file 1234, chip ABCD\n"), std::string::npos);
}

TEST(VerifyListing, AllListsEveryDifference) {
  const std::string text = DifferenceListing(VerifyWithDifferences(22), true);
  EXPECT_NE(text.find("0138: file 12 chip FF\n"), std::string::npos);
  EXPECT_EQ(text.find("more"), std::string::npos);
  // A count of one takes the singular.
  EXPECT_EQ(DifferenceListing(VerifyWithDifferences(1), false).rfind("1 difference in", 0), 0u);
}

TEST(JobJson, OneObjectWithEveryField) {
  const std::string json = ReportJson(VerifyWithDifferences(1));
  // Comparing the whole string pins the key order, the three decimals of the seconds, the final
  // newline, and which values are hex strings and which plain numbers.
  EXPECT_EQ(json,
            "{\"command\":\"verify\",\"chip\":\"AT89C52\",\"signature\":\"1E 52 FF\","
            "\"range\":\"0000-1FFF\",\"bytes\":8192,"
            "\"differences\":[{\"address\":\"0123\",\"file\":\"12\",\"chip\":\"FF\"}],"
            "\"checksums\":{\"file\":\"1234\",\"chip\":\"ABCD\"},\"seconds\":1.250,"
            "\"result\":\"failed\",\"message\":\"verify: differences\","
            "\"where\":null,\"file\":null,\"file_bytes\":null,\"checksum\":null,"
            "\"sha256\":null,\"serial\":null,"
            "\"first_difference\":{\"address\":\"0123\",\"file\":\"12\",\"chip\":\"FF\"},"
            "\"failed_at\":null,\"exit_code\":0}\n");
  // Keys stay present when a job has nothing to report: unset values become null, while the
  // differences stay an empty array and the message an empty string.
  JobReport empty;
  empty.command = CliCommand::Erase;
  empty.ok = true;
  EXPECT_EQ(ReportJson(empty),
            "{\"command\":\"erase\",\"chip\":null,\"signature\":null,\"range\":null,\"bytes\":0,"
            "\"differences\":[],\"checksums\":null,\"seconds\":0.000,\"result\":\"ok\","
            "\"message\":\"\",\"where\":null,\"file\":null,\"file_bytes\":null,"
            "\"checksum\":null,\"sha256\":null,\"serial\":null,\"first_difference\":null,"
            "\"failed_at\":null,\"exit_code\":0}\n");
}

TEST(JobJson, StringsAreEscaped) { EXPECT_EQ(JsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""); }

TEST(FileInfo, RangesBytesChecksumAndChips) {
  FileContents c;
  c.format = FileFormat::IntelHex;
  // 768 bytes of 01 and 128 of 02 make 896 bytes with the sum 0x300 + 0x100 = 0x400. The second
  // run lies above 0FFF, which rules out the AT89C51.
  for (uint32_t a = 0; a <= 0x2FF; ++a) c.bytes[a] = {0x01, 1};
  for (uint32_t a = 0x1000; a <= 0x107F; ++a) c.bytes[a] = {0x02, 2};
  EXPECT_EQ(RangesText(c), "0000-02FF, 1000-107F");
  EXPECT_EQ(FileChecksum(c), 0x300 + 0x100);
  EXPECT_EQ(ChipsItFits(c), std::vector<DeviceType>{DeviceType::AT89C52});
  EXPECT_EQ(InfoText("fw.hex", c),
            "file:     fw.hex\nformat:   Intel HEX\nranges:   0000-02FF, 1000-107F\n"
            "bytes:    896\nchecksum: 0400\nfits:     AT89C52\n");
  // One byte past both chips forms a run of its own, shown with five digits, and leaves no chip
  // that fits.
  c.bytes[0x12345] = {0xFF, 3};
  EXPECT_EQ(RangesText(c), "0000-02FF, 1000-107F, 12345-12345");
  EXPECT_TRUE(ChipsItFits(c).empty());
  FileContents none;
  EXPECT_EQ(RangesText(none), "none");
  EXPECT_EQ(ChipsItFits(none).size(), 2u);
}

}  // namespace
