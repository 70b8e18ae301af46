// Every row of the chip table through the real binary on the simulated board: the chip
// answers the row's signature and the job names it, a whole chip of the row's size is
// blank, takes a firmware, verifies it and reads it back, its lock bits program, and a
// file one byte larger is refused. The table is the one place a chip is described, so a
// new row is checked here without a new test.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/r5x_terminal.h"
#include "records/chips.h"

namespace r5x {
// Test names and messages name the row by its chip.
void PrintTo(const ChipSpec& chip, std::ostream* out) { *out << chip.name; }
}  // namespace r5x

namespace {

using r5x::ChipSpec;
using r5x::kChips;

std::string HexByte(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

std::string HexWord(unsigned value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

std::string SignatureText(const std::array<uint8_t, 3>& s) {
  return HexByte(s[0]) + " " + HexByte(s[1]) + " " + HexByte(s[2]);
}

std::string Lines(const std::string& out) { return "\n" + out; }

bool Has(const std::string& out, const std::string& text) {
  return out.find(text) != std::string::npos;
}

class ChipRow : public ::testing::TestWithParam<ChipSpec> {};

TEST_P(ChipRow, IdentifiesByItsSignatureAndName) {
  const ChipSpec& chip = GetParam();
  const std::string sim = "--simulate=" + std::string(chip.option) + " --instant ";
  const std::string name(chip.name);

  const RunResult id = RunR5x(sim + "id");
  EXPECT_EQ(id.code, 0) << id.out;
  EXPECT_EQ(id.out, SignatureText(chip.signature) + "  " + name +
                        " (12 V programming), on the simulated board\n");
  // The upper-case name is taken too, by --simulate and --device alike.
  const RunResult upper = RunR5x("--simulate=" + name + " --instant --device=" + name + " id");
  EXPECT_EQ(upper.code, 0) << upper.out;
  EXPECT_EQ(upper.out, id.out);

  // The 5 V programming kind is named, and a write to it refused before a byte is written.
  std::array<uint8_t, 3> fiveVolt = chip.signature;
  fiveVolt[2] = chip.fiveVoltByte;
  const std::string answer =
      "--sim-signature=" + HexByte(fiveVolt[0]) + HexByte(fiveVolt[1]) + HexByte(fiveVolt[2]) + " ";
  const RunResult five = RunR5x(sim + answer + "id");
  EXPECT_EQ(five.out,
            SignatureText(fiveVolt) + "  " + name + " (5 V programming), on the simulated board\n");
  ScratchDir dir;
  WriteText(dir.File("one.bin"), std::string(1, '\0'));
  const RunResult refused = RunR5x(sim + answer + "write " + dir.File("one.bin"));
  EXPECT_NE(refused.code, 0) << refused.out;
  EXPECT_TRUE(Has(refused.out, "nothing written")) << refused.out;

  // Every other row's chip is not this one.
  for (const ChipSpec& other : kChips) {
    if (other.type == chip.type) continue;
    const RunResult wrong = RunR5x(sim + "--device=" + std::string(other.option) + " id");
    EXPECT_NE(wrong.code, 0) << wrong.out;
    EXPECT_TRUE(
        Has(wrong.out, "expected an " + std::string(other.name) + " (--device), found an " + name))
        << wrong.out;
  }
}

TEST_P(ChipRow, WholeChipBlankWriteVerifyReadAndLock) {
  const ChipSpec& chip = GetParam();
  ScratchDir dir;
  const std::string image = dir.File("chip.bin");
  const std::string sim =
      "--simulate=" + std::string(chip.option) + " --instant --image=" + image + " ";
  const std::string whole = "0000-" + HexWord(chip.lastAddress);
  const std::vector<uint8_t> firmware = PatternBytes(chip.flashSize, 73, 29);
  const std::string fw = dir.File("fw.bin");
  WriteText(fw, std::string(firmware.begin(), firmware.end()));

  const RunResult blank = RunR5x(sim + "blank");
  EXPECT_EQ(blank.code, 0) << blank.out;
  EXPECT_TRUE(Has(blank.out, "blank: " + whole + " blank")) << blank.out;
  EXPECT_EQ(ReadBytes(image).size(), chip.flashSize);

  const RunResult write = RunR5x(sim + "write " + fw);
  EXPECT_EQ(write.code, 0) << write.out;
  EXPECT_TRUE(Has(write.out, "write: " + std::to_string(chip.flashSize) + " bytes programmed " +
                                 whole + ", verify ok"))
      << write.out;
  EXPECT_EQ(ReadBytes(image), firmware);

  const RunResult verify = RunR5x(sim + "verify " + fw);
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_TRUE(Has(verify.out, std::to_string(chip.flashSize) + " bytes " + whole + " match"))
      << verify.out;

  const RunResult read = RunR5x(sim + "read " + dir.File("back.bin"));
  EXPECT_EQ(read.code, 0) << read.out;
  EXPECT_EQ(ReadBytes(dir.File("back.bin")), firmware);

  const RunResult lock = RunR5x(sim + "lock " + std::to_string(chip.lockBits));
  EXPECT_EQ(lock.code, 0) << lock.out;
  std::string bits;
  for (int n = 1; n <= chip.lockBits; ++n) bits += (n > 1 ? " LB" : "LB") + std::to_string(n);
  const std::vector<uint8_t> lockFile = ReadBytes(image + ".lock");
  EXPECT_EQ(std::string(lockFile.begin(), lockFile.end()), bits + "\n");
}

TEST_P(ChipRow, AFileOneByteLargerIsRefusedAndInfoSaysWhichChipsItFits) {
  const ChipSpec& chip = GetParam();
  ScratchDir dir;
  const std::string sim = "--simulate=" + std::string(chip.option) + " --instant ";
  const std::string fits = dir.File("fits.bin");
  const std::string over = dir.File("over.bin");
  WriteText(fits, std::string(chip.flashSize, '\xA5'));
  WriteText(over, std::string(chip.flashSize + 1, '\xA5'));

  const RunResult refused = RunR5x(sim + "write " + over);
  EXPECT_EQ(refused.code, 3) << refused.out;
  EXPECT_TRUE(Has(refused.out, "is outside the " + std::string(chip.name) + " (0000-" +
                                   HexWord(chip.lastAddress) + ")"))
      << refused.out;

  // info lists, in table order, every chip the file fits.
  std::string expected;
  for (const ChipSpec& other : kChips)
    if (other.flashSize >= chip.flashSize)
      expected += (expected.empty() ? "" : ", ") + std::string(other.name);
  const RunResult info = RunR5x("info " + fits);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_TRUE(Has(Lines(info.out), "\nfits:     " + expected + "\n")) << info.out;
}

std::string RowName(const ::testing::TestParamInfo<ChipSpec>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(EveryChip, ChipRow, ::testing::ValuesIn(kChips), RowName);

}  // namespace
