// Binary firmware is bytes whatever it starts with: 3A (":", ADDC A,R2), 53 ("S", ANL
// direct,#data), blanks, FE FF or FF FE (MOV R6,A; MOV R7,A) are ordinary 8051 opcodes.
// A name that says binary (.bin, what `read` writes) is taken as bytes; a name that gives
// no format is sniffed, and taken for records only when the records parse.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/job_fixture.h"

namespace {

class FirmwareFirstBytes : public JobTest {
 protected:
  // 256 bytes of firmware-like code after `start`: every byte value, in no order.
  static std::string Firmware(const std::string& start) {
    std::string bytes = start;
    for (unsigned i = 0; bytes.size() < 256; ++i) bytes += static_cast<char>((i * 167 + 13) % 256);
    return bytes;
  }
  // ASCII `text` as UTF-16 after its byte-order mark, as an editor saves it.
  static std::string Utf16Le(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char c : text) bytes += std::string{c, '\0'};
    return bytes;
  }
  static std::string Utf16Be(const std::string& text) {
    std::string bytes = "\xFE\xFF";
    for (const char c : text) bytes += std::string{'\0', c};
    return bytes;
  }
  JobRun Job(const std::string& args) const { return Sim("at89c52", args); }
  // The job with `input` on its standard input, through a pipe.
  JobRun Piped(const std::string& input, const std::string& args) const {
    const std::string errFile = File("stderr.txt");
    const std::string command = "cat " + input + " | " + R5X_BINARY +
                                " --simulate=at89c52 --instant --delay=0 " + args + " 2>" + errFile;
    JobRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = Slurp(errFile);
    return run;
  }
};

// Every first byte, and the text-like starts, through write, then `read --range` to a
// binary file and `verify --range` of that file.
TEST_F(FirmwareFirstBytes, EveryFirstByteWritesReadsBackAndVerifies) {
  std::vector<std::string> starts;
  for (unsigned b = 0; b < 256; ++b) starts.push_back(std::string(1, static_cast<char>(b)));
  for (const char* text : {":", "S", " :", "\t S", "\r\n:", "  S1", "\xFE\xFF", "\xFF\xFE",
                           ":10000000", "S1130000", "\xEF\xBB\xBF:"}) {
    starts.emplace_back(text);
  }
  for (const std::string& start : starts) {
    const std::string data = Firmware(start);
    SCOPED_TRACE(testing::Message() << "first bytes " << std::hex
                                    << static_cast<unsigned>(static_cast<uint8_t>(start[0])) << " ("
                                    << start.size() << ")");
    Put(File("fw.bin"), data);
    PutImage(Erased(8192));
    const JobRun write = Job("write " + File("fw.bin"));
    ASSERT_EQ(write.code, 0) << write.err;
    const std::vector<uint8_t> chip = Image();
    ASSERT_EQ(std::string(chip.begin(), chip.begin() + 256), data);
    // The chip's 0000-00FF read out as a file and verified where it came from.
    const JobRun read = Job("--range=0000-00FF --overwrite read " + File("part.bin"));
    ASSERT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(Slurp(File("part.bin")), data);
    const JobRun verify = Job("--range=0000-00FF verify " + File("part.bin"));
    EXPECT_EQ(verify.code, 0) << verify.err;
  }
}

// A name that gives no format: binary that only starts like records is bytes; records that
// parse are records; broken records and text are refused, not programmed as characters.
// A name that says Intel HEX keeps the text guard.
TEST_F(FirmwareFirstBytes, ContentIsSniffedOnlyWhenTheNameGivesNoFormat) {
  const std::string hex = HexRecord(0x0010, {1, 2, 3}) + ":00000001FF\n";
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    int code;
    std::string told;  // in the placed line, or the refusal
  };
  const Case cases[] = {
      {"binary from ':'", "fw", Firmware(":"), 0, "fw: binary, 256 bytes in 0000-00FF"},
      {"binary from 'S'", "fw.img", Firmware("S"), 0, "fw.img: binary, 256 bytes in 0000-00FF"},
      {"binary from blanks", "fw", Firmware("  :"), 0, "fw: binary, 256 bytes in 0000-00FF"},
      {"records", "fw", hex, 0, "fw: Intel HEX, 3 bytes in 0010-0012"},
      {"broken records", "fw", ":1000000001\n:00000001FF\n", 3, "r5x: " + File("fw") + ":1:"},
      {"text", "notes", "just some text\n", 3, "looks like text"},
      {"records named .bin", "fw.bin", hex, 0, "fw.bin: binary, 30 bytes in 0000-001D"},
      {"text named .hex", "fw.hex", "just some text\n", 3, "looks like text"},
      {"binary from FE FF", "fw", Firmware("\xFE\xFF"), 0, "fw: binary, 256 bytes in 0000-00FF"},
      {"binary from FF FE", "fw", Firmware("\xFF\xFE"), 0, "fw: binary, 256 bytes in 0000-00FF"},
      {"UTF-16 text after its mark", "notes", Utf16Le(":10000000 notes\r\n"), 3, "looks like text"},
      {"UTF-16 text, big-endian", "notes", Utf16Be("just some text\n"), 3, "looks like text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(File(c.name), c.content);
    PutImage(Erased(8192));
    const JobRun run = Job("write " + File(c.name));
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_NE((c.code == 0 ? run.out : run.err).find(c.told), std::string::npos)
        << run.out << run.err;
  }
  // Standard input has no name: sniffed as the unnamed file is.
  const JobRun piped = Piped(File("fw"), "write -");  // fw holds the firmware from FF FE
  EXPECT_EQ(piped.code, 0) << piped.out << piped.err;
  EXPECT_NE(piped.out.find("standard input: binary, 256 bytes"), std::string::npos) << piped.out;
  Put(File("broken"), ":1000000001\n:00000001FF\n");
  EXPECT_EQ(Piped(File("broken"), "write -").code, 3);
}

// --range with --offset takes a window of a binary image: only that part must fit the
// chip (a whole 4 KB image from 0180 on an AT89C51 for 0100-01FF).
TEST_F(FirmwareFirstBytes, ARangeChecksOnlyThePartOfTheFileItTakes) {
  std::string full4k;
  for (unsigned i = 0; i < 4096; ++i) full4k += static_cast<char>((i * 7 + 1) % 0xFF);
  Put(File("full4k.bin"), full4k);
  const std::string window = "--range=0100-01FF --offset=0180 ";
  const JobRun write = Sim("at89c51", window + "--erase-all write " + File("full4k.bin"));
  ASSERT_EQ(write.code, 0) << write.err;
  EXPECT_NE(write.out.find("write: 128 bytes programmed 0100-01FF, verify ok"), std::string::npos)
      << write.out;
  std::vector<uint8_t> expected = Erased(4096);
  std::copy(full4k.begin(), full4k.begin() + 0x80, expected.begin() + 0x180);
  EXPECT_EQ(Image(), expected);
  const JobRun verify = Sim("at89c51", window + "verify " + File("full4k.bin"));
  EXPECT_EQ(verify.code, 0) << verify.err;
  // A window the file gives nothing in is still refused, naming where the file is.
  const JobRun outside =
      Sim("at89c51", "--range=0100-01FF --offset=0F80 verify " + File("full4k.bin"));
  EXPECT_EQ(outside.code, 3) << outside.err;
  EXPECT_NE(outside.err.find("full4k.bin holds 0F80-0FFF; nothing in 0100-01FF"), std::string::npos)
      << outside.err;
}

}  // namespace
