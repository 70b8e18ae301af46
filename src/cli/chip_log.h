#pragma once
// The record of a batch: `--log=FILE` appends one JSON object per chip, one line each, so
// a batch can be traced afterwards (which chip got which serial number, which failed and
// where). The file is opened for appending and every line reaches it as the chip ends.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace r5x {

// The first address where the chip did not hold the file's byte.
struct LogDifference {
  uint32_t address = 0;
  uint8_t file = 0;
  uint8_t chip = 0;
};

struct ChipRecord {
  std::chrono::system_clock::time_point time;  // when the chip ended
  std::string port;                            // "lpt1"
  std::string signature;                       // "1E 52 FF"; "" when none was read
  std::string file;                            // as given on the command line
  uint16_t fileChecksum = 0;                   // the byte sum of what was programmed
  std::optional<uint64_t> serial;              // the number written into the chip
  bool ok = false;
  std::string message;  // why the chip failed; "" when ok
  std::optional<LogDifference> difference;
  double seconds = 0;
};

// One line, without its newline:
// {"time":"2024-05-01T10:22:03+02:00","port":"lpt1","signature":"1E 52 FF","file":"fw.hex",
//  "checksum":"3A7C","serial":1000,"result":"ok","message":"","first_difference":null,
//  "seconds":8.31}
// "serial" is null without --serial; a difference is {"address":"0123","file":"12",
// "chip":"FF"}; "result" is "ok" or "failed".
std::string ChipRecordJson(const ChipRecord& record);

// A JSON string: quoted, with quotes, backslashes and control characters escaped, and any
// byte that is not part of valid UTF-8 as U+FFFD.
std::string JsonQuoted(const std::string& text);

// Local time with its offset from UTC, "2024-05-01T10:22:03+02:00".
std::string LogTimeText(std::chrono::system_clock::time_point time);

class ChipLog {
 public:
  // Opens FILE for appending (created when missing). nullptr and `error` when it cannot.
  static std::unique_ptr<ChipLog> Open(const std::string& path, std::string& error);
  ~ChipLog();
  ChipLog(const ChipLog&) = delete;
  ChipLog& operator=(const ChipLog&) = delete;

  // Appends the chip's line in one write, so lines of several ports never mix. Returns ""
  // or what went wrong.
  std::string Append(const ChipRecord& record);

 private:
  ChipLog(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::mutex mutex_;
  std::string path_;
  int fd_;
};

}  // namespace r5x
