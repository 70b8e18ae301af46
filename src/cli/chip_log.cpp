/*
 * Turns a chip's record into one line of JSON and appends it to a log file. Text from outside
 * passes through the quoting function, which steps over the string one UTF-8 sequence at a time,
 * so the line stays valid JSON whatever bytes a path or message holds. Small helpers return
 * finished JSON fragments that are joined in order. The log owns its descriptor from opening to
 * destruction, and a mutex keeps lines from different threads whole.
 */
#include "cli/chip_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace r5x {

namespace {
std::string HexByte(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// Four digits are the minimum, not a limit: 0x123 gives "0123" and 0x12345 gives "12345".
std::string Hex4(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

// The length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one
// (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  uint32_t value = 0;
  // C0 and C1 could only start overlong forms and F5 upwards would exceed U+10FFFF, so they leave
  // the length 0, as does a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length, the least value that needs that many bytes. E0 80 AF decodes to 0x2F, below
  // 0x800, so it is refused as overlong.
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

// `json` must already be JSON text, quoted where it is a string; the name is put in unescaped.
std::string Field(const char* name, const std::string& json) {
  return std::string("\"") + name + "\":" + json;
}

// The fields as one JSON object, in their order.
std::string JsonObject(std::initializer_list<std::string> fields) {
  std::string json = "{";
  for (const std::string& field : fields) {
    // More than the opening brace means a field is already there, so a comma must come first.
    if (json.size() > 1) json += ',';
    json += field;
  }
  json += '}';
  return json;
}

std::string DifferenceJson(const std::optional<LogDifference>& difference) {
  if (!difference) return "null";
  return JsonObject({Field("address", JsonQuoted(Hex4(difference->address))),
                     Field("file", JsonQuoted(HexByte(difference->file))),
                     Field("chip", JsonQuoted(HexByte(difference->chip)))});
}

std::string SecondsJson(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds < 0 ? 0.0 : seconds);
  return text;
}
}  // namespace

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
      // Only one byte is skipped, so reading resumes at the next possible start: E2 82 41 gives
      // two replacements and then "A".
      out += "\\uFFFD";
      ++i;
    }
  }
  return out + "\"";
}

std::string LogTimeText(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string result = text;  // the offset as +hhmm; ISO 8601 wants +hh:mm
  // "+0200" becomes "+02:00".
  if (result.size() >= 5) result.insert(result.size() - 2, 1, ':');
  return result;
}

std::string ChipRecordJson(const ChipRecord& record) {
  const std::string serial = record.serial ? std::to_string(*record.serial) : "null";
  return JsonObject(
      {Field("time", JsonQuoted(LogTimeText(record.time))), Field("port", JsonQuoted(record.port)),
       Field("signature", JsonQuoted(record.signature)), Field("file", JsonQuoted(record.file)),
       Field("checksum", JsonQuoted(Hex4(record.fileChecksum))), Field("serial", serial),
       Field("result", record.ok ? "\"ok\"" : "\"failed\""),
       Field("message", JsonQuoted(record.message)),
       Field("first_difference", DifferenceJson(record.difference)),
       Field("seconds", SecondsJson(record.seconds))});
}

std::unique_ptr<ChipLog> ChipLog::Open(const std::string& path, std::string& error) {
  // With O_APPEND each write lands at the current end of the file, so earlier batches are kept.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "Cannot open the log " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<ChipLog>(new ChipLog(path, fd));
}

ChipLog::~ChipLog() { ::close(fd_); }

std::string ChipLog::Append(const ChipRecord& record) {
  const std::string line = ChipRecordJson(record) + "\n";
  // Held over the whole loop: a short write is continued before another thread's line can begin.
  std::lock_guard lock(mutex_);
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so EIO stands in for the reason; retrying it could
    // loop forever.
    if (n <= 0) return "Cannot write the log " + path_ + ": " + std::strerror(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  return "";
}

}  // namespace r5x
