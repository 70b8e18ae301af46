// The port trace of every job and of every full-screen operation, on both chips, against
// the SHA-256 recorded in tests/data: a change to the code that does not mean to change
// what r5x does on the port must leave every trace byte for byte as it was.
//
// After a deliberate change of what goes to the port, record the traces again with
//   R5X_UPDATE_TRACES=1 ctest --preset default -R TraceIdentity
// and say in the commit why each trace that moved had to.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/r5x_terminal.h"

namespace {

namespace fs = std::filesystem;

using Hashes = std::map<std::string, std::string>;  // case name -> SHA-256 of its trace

const std::string kJobGolden = std::string(R5X_SOURCE_DIR) + "/tests/data/job_traces.sha256";
const std::string kScreenGolden = std::string(R5X_SOURCE_DIR) + "/tests/data/screen_traces.sha256";

struct Chip {
  std::string name;  // as --simulate takes it
  size_t size;
  std::string top;  // the last address as the Program dialog shows it
};
const Chip kChips[] = {{"at89c51", 4096, "0FFF"}, {"at89c52", 8192, "1FFF"}};

// The firmware of every case: 300 bytes of a fixed pattern, so that a write crosses a
// few hundred addresses, with one FF byte that a write leaves erased.
std::vector<uint8_t> Firmware() {
  std::vector<uint8_t> data = PatternBytes(300, 37, 11);
  data[5] = 0xFF;
  return data;
}

std::string Sha256Of(const std::string& path) {
  const std::string command = "sha256sum '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char digest[65] = {};
  const size_t n = fread(digest, 1, 64, pipe);
  pclose(pipe);
  return n == 64 ? std::string(digest, 64) : "";
}

Hashes ReadGolden(const std::string& path) {
  Hashes hashes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.size() > 66) hashes[line.substr(66)] = line.substr(0, 64);
  return hashes;
}

void WriteGolden(const std::string& path, const Hashes& hashes) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& [name, hash] : hashes) out << hash << "  " << name << "\n";
}

bool Updating() {
  const char* value = std::getenv("R5X_UPDATE_TRACES");
  return value && std::string(value) == "1";
}

// Compares every case with the golden file, or rewrites the file under R5X_UPDATE_TRACES=1.
void CheckAgainstGolden(const std::string& golden, const Hashes& hashes) {
  if (Updating()) {
    WriteGolden(golden, hashes);
    return;
  }
  const Hashes expected = ReadGolden(golden);
  std::ostringstream moved;
  for (const auto& [name, hash] : hashes) {
    const auto it = expected.find(name);
    if (it == expected.end())
      moved << "  " << name << ": not in the golden file\n";
    else if (it->second != hash)
      moved << "  " << name << ": " << hash << ", recorded " << it->second << "\n";
  }
  for (const auto& [name, hash] : expected)
    if (!hashes.count(name)) moved << "  " << name << ": recorded, but no longer run\n";
  EXPECT_TRUE(moved.str().empty())
      << "The port traces differ from " << golden << ":\n"
      << moved.str()
      << "A trace changes only by a deliberate change of what r5x does on the port. If this\n"
         "one is, record the traces again with\n"
         "  R5X_UPDATE_TRACES=1 ctest --preset default -R TraceIdentity\n"
         "and say why in the commit.";
}

struct Job {
  std::string args;  // after --simulate=CHIP --instant --trace=FILE
  bool withImage;    // on a chip image that already holds the firmware
};

// Every command-line job; FW is replaced by the firmware's Intel HEX file, BIN by its
// binary, OUT by a file to read into.
const Job kJobs[] = {
    {"id", false},
    {"blank", false},
    {"blank", true},
    {"erase", true},
    {"read OUT", true},
    {"verify FW", true},
    {"verify FW", false},
    {"write FW", false},
    {"write --no-erase FW", false},
    {"write --lock=3 FW", false},
    {"lock 1", false},
    {"lock 2", false},
    {"lock 3", false},
    {"--range=0100-01FF --erase-all write BIN", false},
    {"--sim-fault=never-programs:0010 write FW", false},
    {"check --empty-socket", false},
    {"check", false},
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.replace(at, what.size(), with), at += with.size();
  return text;
}

void WriteImage(const std::string& path, const Chip& chip, const std::vector<uint8_t>& data) {
  std::string bytes(chip.size, '\xFF');
  for (size_t i = 0; i < data.size(); ++i) bytes[i] = static_cast<char>(data[i]);
  WriteText(path, bytes);
  WriteText(path + ".lock", "\n");
}

// Runs one job in a fresh folder and gives the SHA-256 of its trace ("" without one).
std::string JobTrace(const Chip& chip, const std::string& timing, const Job& job) {
  ScratchDir dir;
  const std::vector<uint8_t> firmware = Firmware();
  WriteText(dir.File("fw.hex"), IntelHex(firmware));
  WriteText(dir.File("fw.bin"), std::string(firmware.begin(), firmware.end()));
  std::string args = Replace(job.args, "FW", dir.File("fw.hex"));
  args = Replace(args, "BIN", dir.File("fw.bin"));
  args = Replace(args, "OUT", dir.File("out.hex"));
  std::string hardware = "--simulate=" + chip.name + " " + timing;
  if (job.withImage) {
    WriteImage(dir.File("chip.bin"), chip, firmware);
    hardware += " --image=" + dir.File("chip.bin");
  }
  const RunResult run = RunR5x(hardware + " --trace=" + dir.File("trace") + " " + args);
  EXPECT_NE(run.code, 137) << args << "\n" << run.out;
  return Sha256Of(dir.File("trace"));
}

std::string JobName(const Chip& chip, const std::string& timing, const Job& job) {
  return chip.name + " " + timing + (job.withImage ? " --image " : " ") + job.args;
}

TEST(TraceIdentity, EveryJobOnBothChips) {
  Hashes hashes;
  for (const Chip& chip : kChips) {
    for (const std::string timing : {"--instant --delay=0", "--instant"}) {
      for (const Job& job : kJobs) {
        const std::string hash = JobTrace(chip, timing, job);
        EXPECT_FALSE(hash.empty()) << JobName(chip, timing, job) << ": no trace";
        hashes[JobName(chip, timing, job)] = hash;
      }
    }
    // The real waits give the same port accesses and waits as the instant ones.
    const Job id{"id", false};
    hashes[JobName(chip, "(real time)", id)] = JobTrace(chip, "", id);
  }
  CheckAgainstGolden(kJobGolden, hashes);
}

// ---- The full-screen program in tmux ----

::testing::AssertionResult Failed(TmuxSession& s, const std::string& step) {
  return ::testing::AssertionFailure() << step << "\n" << s.TextAll();
}

::testing::AssertionResult Gone(TmuxSession& s, std::string_view text) {
  if (s.WaitUntil([&] { return s.TextAll().find(text) == std::string::npos; }))
    return ::testing::AssertionSuccess();
  return Failed(s, "still shown: " + std::string(text));
}

::testing::AssertionResult Shown(TmuxSession& s, std::string_view text) {
  if (s.WaitForText(text)) return ::testing::AssertionSuccess();
  return Failed(s, "never shown: " + std::string(text));
}

// Either text; false when neither shows.
::testing::AssertionResult EitherShown(TmuxSession& s, std::string_view a, std::string_view b) {
  if (s.WaitUntil([&] {
        const std::string text = s.TextAll();
        return text.find(a) != std::string::npos || text.find(b) != std::string::npos;
      }))
    return ::testing::AssertionSuccess();
  return Failed(s, "never shown: " + std::string(a) + " or " + std::string(b));
}

#define STEP(expr)                             \
  do {                                         \
    ::testing::AssertionResult step_ = (expr); \
    if (!step_) return step_;                  \
  } while (0)

// From the main bar on Program: Setup, Type (to the AT89C52), Esc, back to Program.
::testing::AssertionResult ChooseAt89c52(TmuxSession& s) {
  for (int i = 0; i < 3; ++i) s.SendBytes(term::Right);
  s.SendBytes(term::Enter);
  STEP(Shown(s, " Type  AT89C51 "));
  for (int i = 0; i < 3; ++i) s.SendBytes(term::Down);
  s.SendBytes(term::Enter);
  STEP(Shown(s, " Type  AT89C52 "));
  s.SendBytes(term::Esc);
  STEP(Gone(s, " Type  AT89C52 "));
  for (int i = 0; i < 3; ++i) s.SendBytes(term::Left);
  return ::testing::AssertionSuccess();
}

// One full-screen operation: what it needs, and its keys from the open Program pull-down
// to the result dismissed (the pull-down open again).
struct ScreenOp {
  std::string name;
  bool chipHoldsFirmware;  // the image holds the firmware at the start
  bool loadFirmware;       // the buffer is loaded with it through the File menu first
  int item;                // Down presses from Blank
  ::testing::AssertionResult (*run)(TmuxSession&, const Chip&);
};

::testing::AssertionResult RunBlank(TmuxSession& s, const Chip&) {
  STEP(EitherShown(s, "Blank ok...", "Error at "));
  s.SendBytes(term::Enter);
  STEP(Gone(s, "Blank ok..."));
  return Gone(s, "Error at ");
}

::testing::AssertionResult RunErase(TmuxSession& s, const Chip&) {
  STEP(Shown(s, "y/n : "));
  s.SendBytes("y");
  s.SendBytes(term::Enter);
  STEP(Shown(s, "Already..."));
  s.SendBytes(term::Enter);
  return Gone(s, "Already...");
}

::testing::AssertionResult RunCompare(TmuxSession& s, const Chip&) {
  STEP(Shown(s, "COMPARE"));
  s.SendBytes(term::Enter);
  STEP(EitherShown(s, " Compare ok...", " Error at "));
  s.SendBytes(term::Enter);
  STEP(Gone(s, " Compare ok..."));
  STEP(Gone(s, " Error at "));
  s.SendBytes(term::Esc);
  return Gone(s, "COMPARE");
}

::testing::AssertionResult RunRead(TmuxSession& s, const Chip&) {
  STEP(Shown(s, "READ DEVICE"));
  s.SendBytes(term::Enter);
  STEP(Shown(s, " Read Ok..."));
  s.SendBytes(term::Enter);
  STEP(Gone(s, " Read Ok..."));
  s.SendBytes(term::Esc);
  return Gone(s, "READ DEVICE");
}

::testing::AssertionResult OpenProgramDialog(TmuxSession& s, const Chip& chip) {
  STEP(Shown(s, "PROGRAM"));
  return Shown(s, "End Device               " + chip.top);
}

::testing::AssertionResult RunProgram(TmuxSession& s, const Chip& chip) {
  STEP(OpenProgramDialog(s, chip));
  s.SendBytes(term::Enter);  // the dialog opens on " Program "
  STEP(Shown(s, " Verify Ok"));
  s.SendBytes(term::Enter);
  STEP(Gone(s, " Verify Ok"));
  s.SendBytes(term::Esc);
  return Gone(s, "PROGRAM");
}

::testing::AssertionResult RunAutoProgram(TmuxSession& s, const Chip& chip) {
  STEP(OpenProgramDialog(s, chip));
  s.SendBytes(term::Up);  // to " Auto Program (Erase,Pro,Lock)"
  s.SendBytes(term::Enter);
  STEP(Shown(s, " Locked Ok..."));
  s.SendBytes(term::Enter);
  STEP(Gone(s, " Locked Ok..."));
  s.SendBytes(term::Esc);
  return Gone(s, "PROGRAM");
}

::testing::AssertionResult RunLock(TmuxSession& s, const Chip&) {
  STEP(Shown(s, "=Bit : "));
  s.SendBytes("3");
  s.SendBytes(term::Enter);
  STEP(Shown(s, "Ready..."));
  s.SendBytes(term::Enter);
  return Gone(s, "Ready...");
}

const ScreenOp kScreenOps[] = {
    {"Blank", false, false, 0, RunBlank},
    {"Blank (programmed chip)", true, false, 0, RunBlank},
    {"Erase", true, false, 1, RunErase},
    {"Compare", true, true, 2, RunCompare},
    {"Read", true, false, 3, RunRead},
    {"Program", false, true, 4, RunProgram},
    {"Auto Program", true, true, 4, RunAutoProgram},
    {"Lock", false, false, 5, RunLock},
};

// Starts r5x on the chip, runs the operation and quits from the main bar.
::testing::AssertionResult RunScreenOp(const Chip& chip, const ScreenOp& op,
                                       const ScratchDir& dir) {
  const std::vector<uint8_t> firmware = Firmware();
  WriteText(dir.File("fw.hex"), IntelHex(firmware));
  if (op.chipHoldsFirmware) WriteImage(dir.File("chip.bin"), chip, firmware);
  TmuxSession s(R5x({"--simulate=" + chip.name, "--instant", "--image=" + dir.File("chip.bin"),
                     "--trace=" + dir.File("trace")}),
                TmuxSession::Options{});
  if (!s.started()) return ::testing::AssertionFailure() << s.error();
  STEP(Shown(s, "Programmer with adapter R5X"));
  if (chip.size == 8192) STEP(ChooseAt89c52(s));
  if (op.loadFirmware) {
    STEP(LoadThroughFileMenu(s, dir.File("fw.hex")));
    s.SendBytes(term::Left);  // the Program pull-down opens by itself
  } else {
    s.SendBytes(term::Enter);
  }
  STEP(Shown(s, "  Blank   "));
  for (int i = 0; i < op.item; ++i) s.SendBytes(term::Down);
  s.SendBytes(term::Enter);
  STEP(op.run(s, chip));
  s.SendBytes(term::Esc);
  STEP(Gone(s, "  Blank   "));
  s.SendBytes(term::Left);  // round to Quit
  s.SendBytes(term::Enter);
  const std::optional<int> code = s.WaitForExit();
  if (code != 0) return Failed(s, "quit");
  return ::testing::AssertionSuccess();
}

TEST(TraceIdentity, EveryFullScreenOperationOnBothChips) {
  SKIP_WITHOUT_TMUX();
  Hashes hashes;
  for (const Chip& chip : kChips) {
    for (const ScreenOp& op : kScreenOps) {
      const std::string name = chip.name + " " + op.name;
      ScratchDir dir;
      ASSERT_TRUE(RunScreenOp(chip, op, dir)) << name;
      hashes[name] = Sha256Of(dir.File("trace"));
      EXPECT_FALSE(hashes[name].empty()) << name << ": no trace";
    }
  }
  CheckAgainstGolden(kScreenGolden, hashes);
}

}  // namespace
