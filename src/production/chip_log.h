#pragma once
// The record of a batch: `--log=FILE` appends one JSON object per chip, one line each, so
// a batch can be traced afterwards (which chip got which serial number, which failed and
// where). The file is opened for appending and every line reaches it as the chip ends,
// whole or not at all.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/report.h"

namespace r5x {

// One chip's line: its result as --json tells it, and when it ended.
struct ChipRecord : JobReport {
  std::chrono::system_clock::time_point time;
};

// One line, without its newline: "time" (local, with its offset) and then the fields of
// the chip's --json object (ReportObject).
std::string ChipRecordJson(const ChipRecord& record);

// Local time with its offset from UTC, "2024-05-01T10:22:03+02:00".
std::string LogTimeText(std::chrono::system_clock::time_point time);

// The highest serial number a log names (in "serial" or "serial_number", on any line:
// reserved, programmed, void or returned), or nullopt when it names none: a missing log,
// one that is not a regular file (a device, a pipe) and a log that cannot be read (then
// `error` says why).
std::optional<uint64_t> HighestSerialInLog(const std::string& path, std::string& error);

class ChipLog {
 public:
  // Opens FILE for appending (created when missing) and tests it for writing: a regular
  // file that ends in a cut line gets its newline (told in `note`), and room for a line
  // must be there. nullptr and `error` when it cannot be written.
  static std::unique_ptr<ChipLog> Open(const std::string& path, std::string& error,
                                       std::string* note = nullptr);
  ~ChipLog();
  ChipLog(const ChipLog&) = delete;
  ChipLog& operator=(const ChipLog&) = delete;

  // Appends the chip's line in one write, so lines of several ports never mix and a kill
  // never leaves half a line. A write that fails is undone (a regular file is cut back to
  // where the line began), so the log ends with a whole line. Returns "" or what went
  // wrong.
  std::string Append(const ChipRecord& record);
  // The same for a serial number's own line (SerialLineJson, without its newline).
  std::string AppendLine(const std::string& json);

 private:
  ChipLog(std::string path, int fd, bool regular)
      : path_(std::move(path)), fd_(fd), regular_(regular) {}
  std::string Error(const char* what, int error) const;
  bool TakeBack(off_t written);
  std::mutex mutex_;
  std::string path_;
  int fd_;
  bool regular_;
};

}  // namespace r5x
