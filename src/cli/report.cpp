/*
 * Builds a job's results as text for people and as JSON for programs. ReportObject, SerialLineJson
 * and RefusalJson assemble their objects from Field strings through JsonObject, which drops empty
 * ones; so an absent value is either left out or given as null, depending on the field. Strings of
 * unknown content go through JsonQuoted, which keeps the JSON valid whatever bytes they hold, and
 * RawBytesJson preserves a file name that this would alter.
 */
#include "cli/report.h"

#include <cstdio>
#include <initializer_list>

#include "cli/chip_file.h"

namespace r5x {

namespace {
constexpr size_t kListedDifferences = 20;

// The length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one
// (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t i) {
  // Read as unsigned, since a plain char may be negative and would fail the range tests below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  uint32_t value = 0;
  // C0 and C1 are no lead bytes here, as they could begin only overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
  // Checked before the following bytes are read, so a sequence cut off by the end of the text is
  // refused without reading past it.
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 82, then 20AC (hex).
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length, the least value that needs that many bytes: E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return length;
}

void AppendEscaped(unsigned char c, std::string& out) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default:
      break;
  }
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04X", c);
  out += text;
}

// The value must already be JSON: it is joined on unquoted and unescaped.
std::string Field(const char* name, const std::string& json) {
  return std::string("\"") + name + "\":" + json;
}

// The fields as one JSON object, in their order; "" fields are left out.
std::string JsonObject(std::initializer_list<std::string> fields) {
  std::string json = "{";
  for (const std::string& field : fields) {
    if (field.empty()) continue;
    // A size above 1 means a field already follows the brace, so a skipped first field leaves no
    // stray comma.
    if (json.size() > 1) json += ',';
    json += field;
  }
  json += '}';
  return json;
}

std::string TextOrNull(const std::string& text) {
  return text.empty() ? std::string("null") : JsonQuoted(text);
}

// Calls `json` on the value only when there is one, so the converters need not handle an absent
// value.
template <typename T, typename Json>
std::string OrNull(const std::optional<T>& value, Json json) {
  return value ? json(*value) : std::string("null");
}

std::string DifferenceJson(const Difference& d) {
  return JsonObject({Field("address", JsonQuoted(Hex(d.address, 4))),
                     Field("file", JsonQuoted(Hex(d.file, 2))),
                     Field("chip", JsonQuoted(Hex(d.chip, 2)))});
}

// Lists every difference, unlike the text listing, which may stop at kListedDifferences. None
// gives an empty array, not null.
std::string DifferencesJson(const std::vector<Difference>& differences) {
  std::string json = "[";
  for (size_t i = 0; i < differences.size(); ++i) {
    if (i > 0) json += ",";
    json += DifferenceJson(differences[i]);
  }
  return json + "]";
}

std::string ChecksumsJson(const Checksums& c) {
  return JsonObject(
      {Field("file", JsonQuoted(Hex(c.file, 4))), Field("chip", JsonQuoted(Hex(c.chip, 4)))});
}

std::string SecondsJson(double seconds) {
  char text[32];
  // A negative time is written as zero.
  std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
  return text;
}

std::string DifferenceLine(const Difference& d) {
  return Hex(d.address, 4) + ": file " + Hex(d.file, 2) + " chip " + Hex(d.chip, 2) + "\n";
}
}  // namespace

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string DifferenceListing(const JobReport& report, bool all) {
  const size_t count = report.differences.size();
  std::string text = std::to_string(count) + (count == 1 ? " difference" : " differences");
  if (report.range) text += " in " + RangeText(*report.range);
  text += "\n";
  // With 25 differences and no --all, 20 are listed and the closing line says 5 more; with exactly
  // 20 that line does not appear.
  const size_t shown = all ? count : std::min(count, kListedDifferences);
  for (size_t i = 0; i < shown; ++i) text += DifferenceLine(report.differences[i]);
  if (shown < count) text += "... " + std::to_string(count - shown) + " more (--all lists them)\n";
  if (report.checksums) {
    text += "checksum file " + Hex(report.checksums->file, 4) + ", chip " +
            Hex(report.checksums->chip, 4) + "\n";
  }
  return text;
}

// Quotes text of any content. Valid UTF-8 is copied as it is, control characters, quotes and
// backslashes are escaped, and a byte that belongs to no valid sequence becomes the replacement
// character, so the original byte cannot be recovered from the result.
std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F) {
      AppendEscaped(c, out);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t length = Utf8Length(text, i); length != 0) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\\uFFFD";
      // Advances one byte only, so that a valid character right after a broken lead byte is still
      // kept: E2 41 gives the replacement character and then A.
      ++i;
    }
  }
  return out + "\"";
}

// Gives null when the text is valid UTF-8, since JsonQuoted then loses nothing; otherwise the hex
// digits of all its bytes, the valid ones too. Bytes 41 80 give "4180", as 80 cannot begin a
// sequence.
std::string RawBytesJson(const std::string& text) {
  bool valid = true;
  for (size_t i = 0; i < text.size() && valid;) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : Utf8Length(text, i);
    // A length of 0 leaves i in place, so this flag is also what ends the loop on a bad byte.
    valid = length != 0;
    i += length;
  }
  if (valid) return "null";
  std::string hex;
  // The cast to uint8_t keeps a negative char from being widened to a large number.
  for (const char c : text) hex += Hex(static_cast<uint8_t>(c), 2);
  return JsonQuoted(hex);
}

// One report as a JSON object without a newline, which the caller adds. An empty `time` leaves
// that field out, as ReportJson relies on. Fields passed as "" disappear when they do not apply,
// while those through TextOrNull or OrNull stay present as null, so a reader can count on their
// keys.
std::string ReportObject(const JobReport& r, const std::string& time) {
  const auto hex4 = [](uint32_t value) { return JsonQuoted(Hex(value, 4)); };
  const auto number = [](uint64_t value) { return std::to_string(value); };
  const auto range = [](AddressRange value) { return JsonQuoted(RangeText(value)); };
  // A copy of the first difference, or nothing when there are none, so that first_difference
  // becomes null.
  const std::optional<Difference> first =
      r.differences.empty() ? std::nullopt : std::optional(r.differences.front());
  // The fields of the first --json results first, in their order; then the rest.
  return JsonObject({
      time.empty() ? "" : Field("time", JsonQuoted(time)),
      r.port.empty() ? "" : Field("port", JsonQuoted(r.port)),
      Field("command", JsonQuoted(CommandName(r.command))),
      Field("chip", TextOrNull(r.chip)),
      Field("signature", TextOrNull(r.signature)),
      Field("range", OrNull(r.range, range)),
      Field("bytes", std::to_string(r.bytes)),
      Field("differences", DifferencesJson(r.differences)),
      Field("checksums", OrNull(r.checksums, ChecksumsJson)),
      Field("seconds", SecondsJson(r.seconds)),
      Field("result", JsonQuoted(r.ok ? "ok" : "failed")),
      Field("message", JsonQuoted(r.message)),
      Field("where", TextOrNull(r.where)),
      Field("file", TextOrNull(r.file)),
      Field("file_bytes", RawBytesJson(r.file)),
      Field("checksum", OrNull(r.fileChecksum, hex4)),
      Field("sha256", OrNull(r.sha256, JsonQuoted)),
      Field("serial", OrNull(r.serial, number)),
      Field("first_difference", OrNull(first, DifferenceJson)),
      Field("failed_at", OrNull(r.failedAt, hex4)),
      r.phase.empty() ? "" : Field("phase", JsonQuoted(r.phase)),
      r.expected ? Field("expected", JsonQuoted(Hex(*r.expected, 2))) : "",
      r.found ? Field("found", JsonQuoted(Hex(*r.found, 2))) : "",
      r.widestPulseMs ? Field("widest_pulse_ms", std::to_string(*r.widestPulseMs)) : "",
      Field("exit_code", std::to_string(r.exitCode)),
      r.record.empty() ? "" : Field("record", JsonQuoted(r.record)),
      r.serialNumber ? Field("serial_number", number(*r.serialNumber)) : "",
      r.serialState.empty() ? "" : Field("serial_state", JsonQuoted(r.serialState)),
      r.chipSha256 ? Field("chip_sha256", JsonQuoted(*r.chipSha256)) : "",
  });
}

// The line's record word is written twice, as `record` and as `serial_state`, so the two agree. No
// newline is added here.
std::string SerialLineJson(const SerialLine& line) {
  return JsonObject({Field("time", JsonQuoted(line.time)), Field("record", JsonQuoted(line.record)),
                     line.port.empty() ? "" : Field("port", JsonQuoted(line.port)),
                     Field("command", JsonQuoted("write")), Field("where", TextOrNull(line.where)),
                     Field("file", TextOrNull(line.file)),
                     Field("file_bytes", RawBytesJson(line.file)),
                     Field("serial_number", std::to_string(line.number)),
                     Field("serial_state", JsonQuoted(line.record))});
}

// Takes a bare message in place of a JobReport. Without a command the name is an unquoted null,
// and an empty `where` or `port` is left out, not set to null as ReportObject does with `where`.
std::string RefusalJson(CliCommand command, int exitCode, const std::string& message,
                        const std::string& where, const std::string& port) {
  const std::string name =
      command == CliCommand::None ? std::string("null") : JsonQuoted(CommandName(command));
  return JsonObject({Field("command", name), Field("result", JsonQuoted("failed")),
                     Field("exit_code", std::to_string(exitCode)),
                     Field("message", JsonQuoted(message)),
                     where.empty() ? "" : Field("where", JsonQuoted(where)),
                     port.empty() ? "" : Field("port", JsonQuoted(port))}) +
         "\n";
}

std::string ReportJson(const JobReport& report) { return ReportObject(report, "") + "\n"; }

}  // namespace r5x
