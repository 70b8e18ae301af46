// Every command of the real binary on the simulated AT89C51 and AT89C52: the image it
// leaves, what it prints and its exit code.

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/job_fixture.h"

using namespace r5x;

namespace {

struct Chip {
  const char* option;  // --simulate= and --device=
  size_t size;
  const char* signature;
};

class EachChip : public JobTest, public ::testing::WithParamInterface<Chip> {
 protected:
  const Chip& chip() const { return GetParam(); }
  JobRun Job(const std::string& args) const { return Sim(chip().option, args); }
};

INSTANTIATE_TEST_SUITE_P(Chips, EachChip,
                         ::testing::Values(Chip{"at89c51", 4096, "1E 51 FF  AT89C51"},
                                           Chip{"at89c52", 8192, "1E 52 FF  AT89C52"}),
                         [](const auto& info) { return std::string(info.param.option); });

// A file with two areas and a hole between them.
std::string FileWithHoles(std::vector<uint8_t>& first, std::vector<uint8_t>& second) {
  first.resize(32);
  second.resize(16);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(0x10 + i);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(0xA0 + i);
  return HexRecord(0x0000, {first.begin(), first.begin() + 16}) +
         HexRecord(0x0010, {first.begin() + 16, first.end()}) + HexRecord(0x0800, second) +
         ":00000001FF\n";
}

TEST_P(EachChip, IdNamesTheChip) {
  const JobRun run = Job("id");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            std::string(chip().signature) + " (12 V programming), on the simulated board\n");
  EXPECT_TRUE(Pulses().empty());
}

TEST_P(EachChip, WriteOfAHexFileWithHoles) {
  std::vector<uint8_t> first, second;
  Put(File("fw.hex"), FileWithHoles(first, second));
  std::vector<uint8_t> old = Erased(chip().size);
  old[0x400] = 0x00;  // erased by the write
  PutImage(old);
  const JobRun run = Job("write " + File("fw.hex"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.rfind(File("fw.hex") +
                              ": Intel HEX, 48 bytes in 0000-001F, 0800-080F\n"
                              "write: 48 bytes programmed 0000-080F, verify ok "
                              "(compared 0000-" +
                              std::string(chip().size == 4096 ? "0FFF" : "1FFF") + "), ",
                          0),
            0u)
      << run.out;
  std::vector<uint8_t> expected = Erased(chip().size);
  std::copy(first.begin(), first.end(), expected.begin());
  std::copy(second.begin(), second.end(), expected.begin() + 0x800);
  EXPECT_EQ(Image(), expected);
  EXPECT_EQ(Slurp(File("chip.img.lock")), "\n");
}

TEST_P(EachChip, WriteWithLockBits) {
  Put(File("fw.hex"), HexRecord(0, {1, 2, 3}) + ":00000001FF\n");
  const JobRun run = Job("--lock=2 write " + File("fw.hex"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\nlock: lock bits 1 to 2 programmed; lock bit 2 checked: 0000 read 01, "
                         "now reads FF\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Slurp(File("chip.img.lock")), "LB1 LB2\n");
}

TEST_P(EachChip, BlankEraseAndBlankAgain) {
  std::vector<uint8_t> image = Erased(chip().size);
  image[0x123] = 0x5A;
  PutImage(image);
  JobRun run = Job("blank");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("blank: not blank at 0123 (byte 5A)"), std::string::npos) << run.err;
  run = Job("erase");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.rfind("erase: chip erased, ", 0), 0u) << run.out;
  EXPECT_EQ(Image(), Erased(chip().size));
  run = Job("blank");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(
      run.out.rfind(
          "blank: 0000-" + std::string(chip().size == 4096 ? "0FFF" : "1FFF") + " blank, ", 0),
      0u)
      << run.out;
}

TEST_P(EachChip, LockProgramsTheLockBits) {
  const JobRun run = Job("lock 3");
  EXPECT_EQ(run.code, 0) << run.err;
  // An erased chip reads FF with lock bit 2 or without: nothing proves it.
  EXPECT_EQ(run.out.rfind("lock: lock pulses applied for lock bits 1 to 3; this chip cannot "
                          "report its lock bits, ",
                          0),
            0u)
      << run.out;
  EXPECT_EQ(Slurp(File("chip.img.lock")), "LB1 LB2 LB3\n");
}

TEST_P(EachChip, ReadToEachFormatAndBack) {
  std::vector<uint8_t> image(chip().size);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + i / 256);
  PutImage(image);
  for (const char* name : {"out.hex", "out.s19", "out.bin"}) {
    JobRun run = Job("read " + File(name));
    ASSERT_EQ(run.code, 0) << name << run.err;
    EXPECT_NE(run.out.find(std::to_string(chip().size) + " bytes 0000-"), std::string::npos);
    run = Job("verify " + File(name));
    EXPECT_EQ(run.code, 0) << name << run.err;
    EXPECT_NE(run.out.find(" match "), std::string::npos) << run.out;
    // And back into an erased chip.
    PutImage(Erased(chip().size));
    run = Job("write " + File(name));
    EXPECT_EQ(run.code, 0) << name << run.err;
    EXPECT_EQ(Image(), image) << name;
  }
  EXPECT_EQ(Slurp(File("out.hex")).substr(0, 9), ":10000000");
  EXPECT_EQ(Slurp(File("out.s19")).substr(0, 2), "S0");
  EXPECT_EQ(Slurp(File("out.bin")), std::string(image.begin(), image.end()));
}

// Files another tool made, as people bring them: srec_cat's Intel HEX with a type 04 or
// 02 record, its S1, S2 and S3 records (it ends them with a count record, no S9), and the
// same with CRLF line ends and lower-case digits; each with a hole.
TEST_P(EachChip, WriteAndVerifyFilesSrecCatMade) {
  if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  }
  std::vector<uint8_t> expected = Erased(chip().size);
  for (size_t i = 0; i < 0x300; ++i) expected[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0xF00; i < 0xF80; ++i) expected[i] = static_cast<uint8_t>(i);
  Put(File("low.bin"), std::string(expected.begin(), expected.begin() + 0x300));
  Put(File("high.bin"), std::string(expected.begin() + 0xF00, expected.begin() + 0xF80));
  const std::string in =
      File("low.bin") + " -binary " + File("high.bin") + " -binary -offset 0xF00 -o ";
  const std::pair<const char*, const char*> made[] = {
      {"a.hex", "-intel -address-length=4"},
      {"b.hex", "-intel -address-length=3"},
      {"c.s19", "-motorola"},
      {"d.s28", "-motorola -address-length=3"},
      {"e.s37", "-motorola -address-length=4"},
  };
  std::vector<std::string> files;
  for (const auto& [name, options] : made) {
    const std::string command = "srec_cat " + in + File(name) + " " + options + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string text = Slurp(File(name)), crlf, lower;
    for (char c : text) {
      crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      lower += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    Put(File(std::string("crlf-") + name), crlf);
    Put(File(std::string("lower-") + name), lower);
    files.insert(files.end(), {name, std::string("crlf-") + name, std::string("lower-") + name});
  }
  for (const std::string& name : files) {
    PutImage(Erased(chip().size));
    JobRun run = Job("write " + File(name));
    ASSERT_EQ(run.code, 0) << name << ": " << run.err;
    EXPECT_NE(run.out.find("\nwrite: 896 bytes programmed 0000-0F7F, verify ok"), std::string::npos)
        << run.out;
    EXPECT_EQ(Image(), expected) << name;
    run = Job("verify " + File(name));
    EXPECT_EQ(run.code, 0) << name << ": " << run.err;
  }
}

TEST_P(EachChip, VerifyListsTheChangedBytes) {
  std::vector<uint8_t> image(chip().size, 0x00);
  PutImage(image);
  ASSERT_EQ(Job("read " + File("good.bin")).code, 0);
  image[0x0123] = 0x12;
  image[0x0456] = 0xFF;
  image[chip().size - 1] = 0x80;
  PutImage(image);
  const JobRun run = Job("verify " + File("good.bin"));
  EXPECT_EQ(run.code, 1);
  const std::string top = chip().size == 4096 ? "0FFF" : "1FFF";
  EXPECT_NE(run.err.find("3 differences in 0000-" + top +
                         "\n0123: file 00 chip 12\n"
                         "0456: file 00 chip FF\n" +
                         top + ": file 00 chip 80\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("checksum file 0000, chip 0191\n"), std::string::npos) << run.err;
}

TEST_P(EachChip, VerifyShowsTwentyUnlessAll) {
  PutImage(std::vector<uint8_t>(chip().size, 0x00));
  Put(File("ff.bin"), std::string(chip().size, '\xFF'));
  JobRun run = Job("verify " + File("ff.bin"));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("0013: file FF chip 00\n"), std::string::npos);
  EXPECT_EQ(run.err.find("0014: file FF chip 00\n"), std::string::npos);
  EXPECT_NE(run.err.find(std::to_string(chip().size - 20) + " more"), std::string::npos);
  run = Job("--all verify " + File("ff.bin"));
  EXPECT_NE(run.err.find("0014: file FF chip 00\n"), std::string::npos);
}

TEST_P(EachChip, RangeLimitsReadVerifyAndWrite) {
  std::vector<uint8_t> image(chip().size);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  PutImage(image);
  JobRun run = Job("--range=0100-017F read " + File("part.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("128 bytes 0100-017F"), std::string::npos) << run.out;
  const std::string part = Slurp(File("part.bin"));
  EXPECT_EQ(part, std::string(image.begin() + 0x100, image.begin() + 0x180));
  // The binary file starts at 0: write it into 0100-017F of an erased chip.
  PutImage(Erased(chip().size));
  Put(File("low.hex"), HexRecord(0x0100, std::vector<uint8_t>(16, 0x42)) + ":00000001FF\n");
  run = Job("--range=0100-010F --erase-all write " + File("low.hex"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("16 bytes programmed 0100-010F"), std::string::npos) << run.out;
  std::vector<uint8_t> expected = Erased(chip().size);
  std::fill(expected.begin() + 0x100, expected.begin() + 0x110, 0x42);
  EXPECT_EQ(Image(), expected);
  run = Job("--range=0100-010F verify " + File("low.hex"));
  EXPECT_EQ(run.code, 0) << run.err;
  // Outside the chip.
  if (chip().size == 4096) {
    run = Job("--range=0F00-1000 read " + File("x.bin"));
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("outside the AT89C51 (0000-0FFF)"), std::string::npos) << run.err;
  }
}

TEST_P(EachChip, JsonIsOneObject) {
  PutImage(std::vector<uint8_t>(chip().size, 0x00));
  Put(File("ff.bin"), std::string(2, '\xFF'));
  const JobRun run = Job("--json --range=0000-0001 verify " + File("ff.bin"));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out.rfind("{\"command\":\"verify\",\"chip\":\"" +
                              std::string(chip().signature).substr(10) + "\",\"signature\":\"" +
                              std::string(chip().signature).substr(0, 8) +
                              "\",\"range\":\"0000-0001\",\"bytes\":2,\"differences\":["
                              "{\"address\":\"0000\",\"file\":\"FF\",\"chip\":\"00\"},"
                              "{\"address\":\"0001\",\"file\":\"FF\",\"chip\":\"00\"}],"
                              "\"checksums\":{\"file\":\"01FE\",\"chip\":\"0000\"},\"seconds\":",
                          0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("\"result\":\"failed\""), std::string::npos);
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
}

TEST_P(EachChip, QuietPrintsOnlyErrors) {
  JobRun run = Job("-q id");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  run = Job("-q erase");
  EXPECT_EQ(run.out + run.err, "");
}

TEST_P(EachChip, OneLinePerPhaseWhenStandardErrorIsNoTerminal) {
  Put(File("fw.hex"), HexRecord(0, {1, 2, 3}) + ":00000001FF\n");
  const JobRun run = Job("write " + File("fw.hex"));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string size = std::to_string(chip().size);
  std::istringstream lines(run.err);
  std::string told;
  std::getline(lines, told);  // how long the write will take, before it starts
  EXPECT_EQ(told.rfind("write: 3 bytes to program in 0000-0002, about ", 0), 0u) << told;
  std::vector<std::string> prefixes;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.substr(line.size() - 2), " s") << line;  // the phase's time
    prefixes.push_back(line.substr(0, line.rfind(", ")));
  }
  EXPECT_EQ(prefixes, (std::vector<std::string>{
                          "erase: erase pulse applied", "blank: " + size + " bytes blank",
                          "program: 3 bytes programmed", "verify: " + size + " bytes compared"}));
}

}  // namespace
