#pragma once
// A chip's row in the database: the fields of its --log line as columns, for the
// questions a line asks (which chips got this firmware, the yield of a station), and the
// line itself, so that an export gives back exactly what was logged.

#include <cstdint>
#include <optional>
#include <string>

namespace r5x {

struct ChipRow {
  std::string time;     // as logged: local, with its offset
  std::string timeUtc;  // "2024-05-01T08:22:03Z", for ordering and --since/--until
  std::string command;
  std::string station;  // the port's name in a gang; "" for a job on one port
  std::string host;     // the bench
  std::string place;    // what the job ran on
  std::string file;
  std::string sha256;
  std::string chip;
  std::string signature;
  std::string range;
  int64_t bytes = 0;
  std::optional<int64_t> serial;
  std::string series;
  // What the line says became of the number the chip was given (not columns: an import
  // settles the number's own row with them).
  std::optional<int64_t> serialNumber;
  std::string serialState;
  std::string result;  // "ok" or "failed" (or what a newer log says)
  std::string phase;   // where a failed chip stopped, when the line tells it
  std::string
      failedAt;  // the failing address: the byte that did not program, else the first difference
  std::string expected;  // the file's byte there
  std::string found;     // the chip's byte there
  double seconds = 0;
  int64_t exitCode = 0;
  std::string message;
  std::string version;  // of r5x
  std::string line;     // the JSON line, without its newline
  std::string lineSha256;
};

// Reads one --log line. `host` and `version` fill what the line does not tell. Returns ""
// or what is wrong with the line.
std::string ChipRowFromLine(const std::string& line, ChipRow& row);

// A --log line of a serial number's own ("record":"reserved" or "returned", no result):
// the log's numbering, not a chip.
bool IsSerialLine(const std::string& line);

// "2024-05-01T10:22:03+02:00" as UTC ("2024-05-01T08:22:03Z"); "" when it is not such a
// time. A date alone ("2024-05-01") is its midnight UTC.
std::string UtcTimeText(const std::string& time);
// Now, as UTC text.
std::string UtcNowText();

// The SHA-256 of a text, in lowercase hexadecimal.
std::string TextSha256(const std::string& text);

}  // namespace r5x
