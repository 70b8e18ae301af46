#pragma once
// Helpers for driving the real r5x binary in tmux: the bytes an xterm sends for the PC
// keys, a scratch folder, test files, the menu steps of a programming run, and r5x run
// with no terminal at all.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_harness.h"

namespace term {
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Esc = "\x1b";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view PgUp = "\x1b[5~";
inline constexpr std::string_view PgDn = "\x1b[6~";
inline constexpr std::string_view AltA =
    "\x1b"
    "a";
}  // namespace term

// A folder of its own for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "r5x-e2e-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// An Intel HEX file of `data` from address 0 in records of `size` bytes, each line ended
// by `end`.
inline std::string IntelHex(const std::vector<uint8_t>& data, size_t size = 16,
                            std::string_view end = "\n") {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto hex = [](unsigned v) { return std::string{kDigits[(v >> 4) & 15], kDigits[v & 15]}; };
  std::string text;
  for (size_t at = 0; at < data.size(); at += size) {
    const size_t n = std::min(size, data.size() - at);
    unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
    std::string line = std::string(":")
                           .append(hex(static_cast<unsigned>(n)))
                           .append(hex(static_cast<unsigned>(at >> 8)))
                           .append(hex(static_cast<unsigned>(at & 0xFF)))
                           .append("00");
    for (size_t i = 0; i < n; ++i) {
      line += hex(data[at + i]);
      sum += data[at + i];
    }
    text.append(line).append(hex((0x100 - (sum & 0xFF)) & 0xFF)).append(end);
  }
  return text.append(":00000001FF").append(end);
}

// `size` bytes of a firmware pattern: byte i is (i * step + first) & 0xFF.
inline std::vector<uint8_t> PatternBytes(size_t size, unsigned step, unsigned first) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * step + first) & 0xFF);
  return data;
}

inline std::vector<std::string> R5x(std::vector<std::string> args) {
  args.insert(args.begin(), R5X_BINARY);
  return args;
}

// From the main bar on Program: File, Load, the file name, an empty offset, and Esc out
// of the dialog; the File pull-down stays open. False (with the pane) when a step failed.
inline ::testing::AssertionResult LoadThroughFileMenu(TmuxSession& s, const std::string& path) {
  const auto gone = [&](std::string_view text) {
    return s.WaitUntil([&] { return s.TextAll().find(text) == std::string::npos; });
  };
  s.SendBytes(term::Right);
  s.SendBytes(term::Enter);
  if (!s.WaitForText("   Load   ")) return ::testing::AssertionFailure() << s.TextAll();
  s.SendBytes(term::Enter);
  if (!s.WaitForText("FILE NAME :")) return ::testing::AssertionFailure() << s.TextAll();
  s.SendBytes(path);
  s.SendBytes(term::Enter);
  if (!s.WaitForText("Offset    :")) return ::testing::AssertionFailure() << s.TextAll();
  s.SendBytes(term::Enter);
  // A good load clears the window for the next name at once.
  if (!gone("Offset")) return ::testing::AssertionFailure() << s.TextAll();
  s.SendBytes(term::Esc);
  if (!gone("LOAD FILE")) return ::testing::AssertionFailure() << s.TextAll();
  return ::testing::AssertionSuccess();
}

// From the open File pull-down: Left to the Program menu (it opens by itself), Program,
// and Enter on the dialog's " Program " item.
inline ::testing::AssertionResult StartProgramming(TmuxSession& s) {
  s.SendBytes(term::Left);
  if (!s.WaitForText("  Blank   ")) return ::testing::AssertionFailure() << s.TextAll();
  for (int i = 0; i < 4; ++i) s.SendBytes(term::Down);
  s.SendBytes(term::Enter);
  if (!s.WaitForText("PROGRAM")) return ::testing::AssertionFailure() << s.TextAll();
  if (!s.WaitForText("End Device               0FFF"))
    return ::testing::AssertionFailure() << s.TextAll();
  s.SendBytes(term::Enter);
  return ::testing::AssertionSuccess();
}

// Programs a firmware into the simulated chip through the real binary: the firmware written
// as an Intel HEX file in a scratch folder, r5x started with its chip image there, the file
// loaded through the File menu and Program started on it. The session stays for the checks.
struct ProgrammingRun {
  ::testing::AssertionResult Start(const std::vector<uint8_t>& firmware) {
    WriteText(dir.File("firmware.hex"), IntelHex(firmware));
    session = std::make_unique<TmuxSession>(R5x({"--simulate", "--instant", "--image=" + image}),
                                            TmuxSession::Options{});
    if (!session->started()) return ::testing::AssertionFailure() << session->error();
    if (!session->WaitForText("Programmer with adapter R5X"))
      return ::testing::AssertionFailure() << session->TextAll();
    ::testing::AssertionResult loaded = LoadThroughFileMenu(*session, dir.File("firmware.hex"));
    if (!loaded) return loaded;
    return StartProgramming(*session);
  }

  ScratchDir dir;
  std::string image = dir.File("chip.bin");
  std::unique_ptr<TmuxSession> session;
};

struct RunResult {
  int code = -1;
  std::string out;
};

// r5x with the arguments and no terminal, standard error joined to standard output; a
// start that blocks is killed after 20 s (exit 137).
inline RunResult RunR5x(const std::string& args) {
  const std::string command =
      "timeout -s KILL 20 " + std::string(R5X_BINARY) + " " + args + " 2>&1 </dev/null";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) result.out += buffer;
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
