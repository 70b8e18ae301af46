/*
 * Turns one JSON line of the log into a ChipRow and tells chip lines from those that only concern
 * a serial number. A text field that is missing or of another JSON type reads as empty, so a line
 * is refused just for a bad object, time or result. Times become UTC text of one fixed form, which
 * lets the database order and compare them as plain text. The hash of the raw line goes into the
 * row as the key by which repeated lines are recognised.
 */
#include "database/chip_row.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace r5x {

namespace {
using Json = nlohmann::json;

std::string Text(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// Absent and 0 stay apart: a serial of 0 is kept, while "12" in quotes or 12.0 gives nullopt.
std::optional<int64_t> Number(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<int64_t>();
}

std::string UtcText(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The line's own "expected" wins over "first_difference", which is used just when it speaks of the
// same address, compared as text. With failed_at "0x10" and a first difference at "0x20", the
// bytes stay empty rather than being shown for the wrong address.
void TakeFailure(const Json& object, ChipRow& row) {
  row.failedAt = Text(object, "failed_at");
  row.expected = Text(object, "expected");
  row.found = Text(object, "found");
  if (!row.expected.empty()) return;
  const auto first = object.find("first_difference");
  if (first == object.end() || !first->is_object()) return;
  if (row.failedAt.empty()) row.failedAt = Text(*first, "address");
  if (Text(*first, "address") != row.failedAt) return;
  row.expected = Text(*first, "file");
  row.found = Text(*first, "chip");
}
}  // namespace

std::string UtcTimeText(const std::string& time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  // %n stores how many characters were read and is not counted in the result. Requiring 10 refuses
  // short forms: "2024-5-1" also yields three numbers but consumes 8.
  if (std::sscanf(time.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) != 3 ||
      consumed != 10) {
    return {};
  }
  long offset = 0;
  if (time.size() > 10) {
    // The count starts again at the "T", so "T10:22:03" must consume 9; the zone therefore begins
    // at 10 + 9 = 19.
    if (std::sscanf(time.c_str() + 10, "T%2d:%2d:%2d%n", &hour, &minute, &second, &consumed) != 3 ||
        consumed != 9) {
      return {};
    }
    const std::string zone = time.substr(19);
    int zoneHours = 0, zoneMinutes = 0;
    if (zone == "Z") {
      offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
               std::sscanf(zone.c_str() + 1, "%2d:%2d", &zoneHours, &zoneMinutes) == 2) {
      // "+02:00" gives 7200 and "-05:30" gives -19800. A time without a zone, or with fractions of
      // a second, matches neither branch and is refused.
      offset = (zoneHours * 60L + zoneMinutes) * 60L * (zone[0] == '-' ? -1 : 1);
    } else {
      return {};
    }
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return {};
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the parts as UTC whatever the process' time zone, so taking off the offset is the
  // whole conversion: 10:22:03 at +02:00 becomes 08:22:03Z.
  return UtcText(timegm(&parts) - offset);
}

std::string UtcNowText() { return UtcText(std::time(nullptr)); }

std::string TextSha256(const std::string& text) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  for (const uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// A line that does not parse gives false here, so that ChipRowFromLine gets it and reports the
// reason. A line with a "result" is a chip's even if it has a "record" too.
bool IsSerialLine(const std::string& line) {
  const Json object = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object() || object.contains("result")) return false;
  const std::string record = Text(object, "record");
  return record == "reserved" || record == "returned";
}

// Fills the row as it goes, so after an error it is partly filled and must not be stored.
std::string ChipRowFromLine(const std::string& line, ChipRow& row) {
  const Json object = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded()) return "not a JSON object";
  if (!object.is_object()) return "not a JSON object";
  row.time = Text(object, "time");
  row.timeUtc = UtcTimeText(row.time);
  if (row.timeUtc.empty()) return "no \"time\" (2024-05-01T10:22:03+02:00)";
  row.result = Text(object, "result");
  if (row.result.empty()) return "no \"result\"";
  row.command = Text(object, "command");
  row.station = Text(object, "port");
  // An empty value must not overwrite what the caller put in beforehand; series and version below
  // are treated alike.
  if (const std::string host = Text(object, "host"); !host.empty()) row.host = host;
  row.place = Text(object, "where");
  row.file = Text(object, "file");
  row.sha256 = Text(object, "sha256");
  row.chip = Text(object, "chip");
  row.signature = Text(object, "signature");
  row.range = Text(object, "range");
  row.bytes = Number(object, "bytes").value_or(0);
  row.serial = Number(object, "serial");
  row.serialNumber = Number(object, "serial_number");
  row.serialState = Text(object, "serial_state");
  if (const std::string series = Text(object, "series"); !series.empty()) row.series = series;
  row.phase = Text(object, "phase");
  TakeFailure(object, row);
  if (const auto seconds = object.find("seconds");
      seconds != object.end() && seconds->is_number()) {
    row.seconds = seconds->get<double>();
  }
  row.exitCode = Number(object, "exit_code").value_or(0);
  row.message = Text(object, "message");
  if (const std::string version = Text(object, "version"); !version.empty()) row.version = version;
  row.line = line;
  // Hashed from the text as given, not from the parsed object: the same fields in another order
  // make another record.
  row.lineSha256 = TextSha256(line);
  return {};
}

}  // namespace r5x
