// The format guard through the real binary: record files with stray
// bytes are refused rather than programmed as their characters, genuine binaries still
// program as bytes, names that are not UTF-8 are shown escaped, and an output file past
// the file-size limit is not called a full disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "cli/job_fixture.h"

using namespace r5x;

namespace {

bool HaveSrecord() { return std::system("command -v srec_cat >/dev/null 2>&1") == 0; }

// How the child is started: the file-size limit it runs under (0: none).
struct ChildLimits {
  rlim_t fileSize = 0;
};

class RecordLinesGuard : public JobTest {
 protected:
  // r5x on the simulated AT89C52 with exact arguments (any bytes in them); standard
  // output into out.txt or `out`.
  JobRun Exec(const std::vector<std::string>& args, ChildLimits limits = {},
              const std::string& out = "") const {
    const std::string outFile = out.empty() ? File("out.txt") : out;
    const pid_t pid = fork();
    if (pid == 0) {
      if (limits.fileSize != 0) {
        const rlimit size{limits.fileSize, limits.fileSize};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::signal(SIGXFSZ, SIG_IGN);
      }
      ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
      ::dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      ::dup2(::open(File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      std::vector<std::string> all{"--simulate=at89c52", "--instant", "--image=" + File("chip.img"),
                                   "--delay=0"};
      all.insert(all.end(), args.begin(), args.end());
      ExecR5x(all);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    JobRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = out.empty() ? Slurp(outFile) : "";
    run.err = Slurp(File("err.txt"));
    return run;
  }
  JobRun Job(const std::string& args) const { return Sim("at89c52", args); }

  // fw.hex and fw.s19 of 2 KB at 0000-07FF, made by srec_cat from fw.bin.
  std::vector<uint8_t> PutRecordFiles() const {
    const std::vector<uint8_t> data = PutFirmware(2048);
    for (const char* to : {" -o fw.hex -intel", " -o fw.s19 -motorola"}) {
      const std::string command = "cd " + dir_.string() + " && srec_cat fw.bin -binary" + to;
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    return data;
  }

  std::vector<uint8_t> PutPattern() const {
    std::vector<uint8_t> image(8192);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 3) % 0xFF;
    PutImage(image);
    return image;
  }

  // No file of the replacement left beside the target.
  bool NoTemporaryLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind(".r5x-", 0) == 0) return false;
    }
    return true;
  }
};

// Record lines with a stray byte before them (a NUL, an FF) are no binary file: taken as
// one, the chip would hold the records' characters. srec_info reads such a file, dropping
// the garbled line with a warning; r5x refuses it whole and says how to get either reading.
TEST_F(RecordLinesGuard, RecordLinesWithStrayBytesAreRefusedNotProgrammedAsText) {
  if (!HaveSrecord()) GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  PutRecordFiles();
  const std::string hex = Slurp(File("fw.hex"));
  const std::string s19 = Slurp(File("fw.s19"));
  // Three bytes: srec_cat's header line is longer than the records.
  Put(File("tiny.bin"), "\x02\x00\x03");
  const std::string tiny = "cd " + dir_.string() + " && srec_cat tiny.bin -binary -o tiny.s19";
  ASSERT_EQ(std::system(tiny.c_str()), 0);
  std::string nulMidway = hex;
  nulMidway.insert(hex.find('\n', 200) + 1, std::string(1, '\0'));
  struct Case {
    const char* name;
    std::string content;
    const char* hint;
  };
  const Case cases[] = {
      {"g5.hex", std::string(2, '\0') + hex,
       "looks like Intel HEX records with stray bytes (a NUL at offset 0000)"},
      {"ff.hex", "\xFF" + hex,
       "looks like Intel HEX records with stray bytes (byte FF at offset 0000)"},
      {"g5.s19", std::string(2, '\0') + s19,
       "looks like S-records with stray bytes (a NUL at offset 0000)"},
      {"ff-crlf.s19", "\xFF\r\n" + s19,
       "looks like S-records with stray bytes (byte FF at offset 0000)"},
      {"tiny.s19", "\xFF" + Slurp(File("tiny.s19")),
       "looks like S-records with stray bytes (byte FF at offset 0000)"},
      {"nul-lines.hex", "\x01\n" + nulMidway,
       "looks like Intel HEX records with stray bytes (byte 01 at offset 0000)"},
  };
  const std::vector<uint8_t> image = PutPattern();
  for (const Case& c : cases) {
    Put(File(c.name), c.content);
    for (const char* command : {"write ", "verify ", "info "}) {
      const std::string args = command + File(c.name);
      const JobRun run = args[0] == 'i' ? Run(args) : Job(args);
      EXPECT_EQ(run.code, 3) << args << "\n" << run.out;
      EXPECT_EQ(run.err,
                "r5x: " + File(c.name) + ": " + c.hint + "; --format=bin programs it as bytes\n")
          << args;
    }
    EXPECT_EQ(Image(), image) << c.name;
    EXPECT_TRUE(Pulses().empty()) << c.name << ": the chip was erased or programmed";
  }
  // The leading NULs are refused rather than skipped: srec_info does not read them as
  // padding either, it drops the whole first line (here the S-record file's header).
  const std::string check = "srec_info " + File("g5.s19") + " 2>&1";
  FILE* info = popen(check.c_str(), "r");
  ASSERT_NE(info, nullptr);
  std::string said;
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, info)) > 0;) said.append(buffer, n);
  pclose(info);
  EXPECT_NE(said.find("ignoring garbage lines"), std::string::npos) << said;
  // As the hint says, --format=bin programs the characters.
  PutImage(Erased(8192));
  const JobRun run = Job("--format=bin write " + File("g5.hex"));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string bytes = std::string(2, '\0') + hex;
  std::vector<uint8_t> expected = Erased(8192);
  std::copy(bytes.begin(), bytes.end(), expected.begin());
  EXPECT_EQ(Image(), expected);
}

// What a chip's binary really holds is programmed as before, whatever text it has inside.
TEST_F(RecordLinesGuard, GenuineBinariesAreStillProgrammedAsBytes) {
  std::mt19937 random(17);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  // Code with the strings a firmware carries: a banner, a prompt, hex digits of a dump.
  std::string code(4096, '\0');
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  const std::string strings[] = {"\r\nR5X loader v1.2\r\n", ":", "S1 ready\r\n",
                                 ":0123456789ABCDEF\r\n", "S10000FF\n"};
  size_t at = 0x200;
  for (const std::string& s : strings) {
    code.replace(at, s.size(), s);
    at += 0x300;
  }
  // The records of a HEX file kept as data among code, a small part of the image.
  std::string table = noise.substr(0, 4096);
  for (size_t line = 0; line < 8; ++line) {
    table.replace(1000 + line * 20, 20, "\n:0300000002003BC0\r\n");
  }
  const std::pair<const char*, std::string> files[] = {
      {"noise.bin", noise},
      {"strings.bin", code},
      {"table.bin", table},
      {"erased.bin", std::string(8192, '\xFF')},
      {"zeros.bin", std::string(8192, '\0')},
      {"zeros-then-text.bin", std::string(4096, '\0') + "Copyright 2026\n"},
  };
  for (const auto& [name, content] : files) {
    Put(File(name), content);
    PutImage(Erased(8192));
    const JobRun run = Job("write " + File(name));
    ASSERT_EQ(run.code, 0) << name << ": " << run.err;
    EXPECT_EQ(
        run.out.rfind(File(name) + ": binary, " + std::to_string(content.size()) + " bytes", 0), 0u)
        << run.out;
    std::vector<uint8_t> expected = Erased(8192);
    std::copy(content.begin(), content.end(), expected.begin());
    EXPECT_EQ(Image(), expected) << name;
  }
}

// A name's bytes that are not UTF-8 would reach the terminal raw; UTF-8 characters stay.
TEST_F(RecordLinesGuard, BytesOfANameThatAreNotUtf8AreShownEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"nofile\x07\xFF.hex", "nofile\\x07\\xFF.hex"},
      {"gr\xC3\xBC\xC3\x9F"
       "e-\xE2\x82\xAC.hex",
       "gr\xC3\xBC\xC3\x9F"
       "e-\xE2\x82\xAC.hex"},
      {"cut-\xE2\x82.hex", "cut-\\xE2\\x82.hex"},
      {"lone-\x80-\xBF.hex", "lone-\\x80-\\xBF.hex"},
      {"overlong-\xC0\xAF-\xE0\x80\xAF.hex", "overlong-\\xC0\\xAF-\\xE0\\x80\\xAF.hex"},
      {"surrogate-\xED\xA0\x80.hex", "surrogate-\\xED\\xA0\\x80.hex"},
      {"beyond-\xF4\x90\x80\x80.hex", "beyond-\\xF4\\x90\\x80\\x80.hex"},
      {"csi-\xC2\x9B"
       "2J.hex",
       "csi-\\xC2\\x9B2J.hex"},
  };
  for (const Case& c : cases) {
    JobRun run = Exec({"write", File(c.name)});
    EXPECT_EQ(run.code, 3) << c.shown;
    EXPECT_EQ(run.err, "r5x: " + File(c.shown) + ": cannot open it: no such file or directory\n");
    // A name given to an option that does not exist comes back in the usage error.
    run = Exec({"--no-such-" + c.name});
    EXPECT_EQ(run.code, 2) << c.shown;
    EXPECT_EQ(run.err, "r5x: unknown option '--no-such-" + c.shown + "'\nTry 'r5x --help'.\n");
  }
}

// Past `ulimit -f` a write fails with EFBIG: the disk is not full, and saying so would send
// the user to free space that is already there. The old file stays.
TEST_F(RecordLinesGuard, AnOutputPastTheFileSizeLimitIsNotCalledAFullDisk) {
  PutPattern();  // 8 KB: as Intel HEX about 23 KB, more than the limit
  const ChildLimits limits{16384};
  Put(File("old.hex"), "kept\n");
  JobRun run = Exec({"read", "--overwrite", File("old.hex")}, limits);
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find("r5x: read: cannot write " + File("old.hex") +
                         ": file too large for the limit\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Slurp(File("old.hex")), "kept\n");
  EXPECT_TRUE(NoTemporaryLeft());
  run = Exec({"read", "-", "--format=ihex"}, limits, File("stdout.hex"));
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find("r5x: read: cannot write to standard output: file too large for the "
                         "limit\n"),
            std::string::npos)
      << run.err;
  // Within the limit the same read is written whole.
  run = Exec({"--range=0000-00FF", "read", File("small.hex")}, limits);
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string small = Slurp(File("small.hex"));
  EXPECT_EQ(small.substr(small.size() - 12), ":00000001FF\n");
}

}  // namespace
