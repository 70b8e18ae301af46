#pragma once
// What a job tells: its verdict in a line or two, the verify listing, and the same
// result as one JSON object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace r5x {

struct Difference {
  uint32_t address = 0;
  uint8_t file = 0;
  uint8_t chip = 0;
};

struct Checksums {
  uint16_t file = 0;
  uint16_t chip = 0;
};

// What one job (one chip) came to: the --json result and the --log line carry the same.
struct JobReport {
  std::string port;   // the port's name in a gang ("lpt2"); "" for a job on one port
  std::string where;  // what the job ran on: "/dev/parport0", "the simulated board"
  CliCommand command = CliCommand::None;
  std::string chip;       // "AT89C52", or "" when not known
  std::string signature;  // "1E 52 FF", or "" when not read
  std::string file;       // as given on the command line; "" when the command takes none
  // The 16-bit byte sum of the file's bytes over the range and the SHA-256 of those bytes
  // (FirmwareSha256): known once the file was fitted to the chip, before anything was
  // programmed; none for a chip refused before that.
  std::optional<uint16_t> fileChecksum;
  std::optional<std::string> sha256;
  std::optional<uint64_t> serial;  // the number programmed into the chip
  std::optional<AddressRange> range;
  unsigned bytes = 0;  // the bytes programmed (write), read or compared
  std::vector<Difference> differences;
  std::optional<uint32_t> failedAt;  // the byte that did not program
  // write: the phase it ended in ("done" when every step passed), and for a failure at a
  // byte the byte the file gives there and the byte the chip read
  std::string phase;
  std::optional<uint8_t> expected;
  std::optional<uint8_t> found;
  std::optional<unsigned> widestPulseMs;  // write: the widest pulse a byte needed, when over 1
  std::optional<Checksums> checksums;
  double seconds = 0;
  bool ok = false;
  int exitCode = 0;
  std::string message;  // the verdict in words
  // The production loop's additions, each left out of the object while unset.
  // `record`: "" for a chip's result; "stopped" for a chip a stop signal cut short.
  std::string record;
  // The serial number the line is about, whatever became of it, and what did: "programmed"
  // (the good chip holds it; `serial` is the same), "void" (it may be in a chip that
  // failed or was stopped: never handed out again), "returned" (it never reached a chip).
  std::optional<uint64_t> serialNumber;
  std::string serialState;
  // The SHA-256 of the range as the chip holds it after the write (the serial number
  // included; read back from a chip that failed), beside `sha256`, the file's.
  std::optional<std::string> chipSha256;
};

// "8.3 s"
std::string SecondsText(double seconds);
// The verify listing: the count, the first 20 (all with `all`) as "0123: file 12 chip FF",
// and both checksums over the range.
std::string DifferenceListing(const JobReport& report, bool all);
// One JSON object, one line, with its newline.
std::string ReportJson(const JobReport& report);
// The same object without the newline, with "time" first when `time` is not "" (the log).
std::string ReportObject(const JobReport& report, const std::string& time);

// A serial number's own line of the log (no chip result): {"time":T,"record":R,"port":P,
// "command":"write","where":W,"file":F,"serial_number":N,"serial_state":S}, without the
// newline. `record` and `state`: "reserved" (before the number is programmed) or
// "returned" (it never reached the chip and goes to the next one).
struct SerialLine {
  std::string time;
  std::string record;
  std::string port;
  std::string where;
  std::string file;
  uint64_t number = 0;
};
std::string SerialLineJson(const SerialLine& line);

// The object of a job that ended without its result (refused before it began, or its file
// unusable), one line with its newline: {"command":"info","result":"failed","exit_code":3,
// "message":"..."}, then "where" and "port" when not "". CliCommand::None: "command" null.
std::string RefusalJson(CliCommand command, int exitCode, const std::string& message,
                        const std::string& where = "", const std::string& port = "");

// A JSON string: quoted, with quotes, backslashes and control characters escaped, and any
// byte that is not part of valid UTF-8 as U+FFFD (RawBytesJson keeps such a text exact).
std::string JsonQuoted(const std::string& text);
inline std::string JsonString(const std::string& text) { return JsonQuoted(text); }
// null when `text` is valid UTF-8; else its bytes in hexadecimal as a JSON string
// ("66FF2E686578"), so a name that is not UTF-8 is kept exactly.
std::string RawBytesJson(const std::string& text);

}  // namespace r5x
