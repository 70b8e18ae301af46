#include "cli/report.h"

#include <cstdio>

#include "cli/chip_file.h"

namespace r5x {

namespace {
constexpr size_t kListedDifferences = 20;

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
  const size_t shown = all ? count : std::min(count, kListedDifferences);
  for (size_t i = 0; i < shown; ++i) text += DifferenceLine(report.differences[i]);
  if (shown < count) text += "... " + std::to_string(count - shown) + " more (--all lists them)\n";
  if (report.checksums) {
    text += "checksum file " + Hex(report.checksums->file, 4) + ", chip " +
            Hex(report.checksums->chip, 4) + "\n";
  }
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ReportJson(const JobReport& r) {
  const auto optionalText = [](const std::string& text) {
    return text.empty() ? std::string("null") : JsonString(text);
  };
  std::string json = "{";
  if (!r.port.empty()) json += "\"port\":" + JsonString(r.port) + ",";
  json += "\"command\":" + JsonString(CommandName(r.command));
  json += ",\"chip\":" + optionalText(r.chip);
  json += ",\"signature\":" + optionalText(r.signature);
  json += ",\"range\":" + (r.range ? JsonString(RangeText(*r.range)) : "null");
  json += ",\"bytes\":" + std::to_string(r.bytes);
  json += ",\"differences\":[";
  for (size_t i = 0; i < r.differences.size(); ++i) {
    const Difference& d = r.differences[i];
    if (i > 0) json += ",";
    json += "{\"address\":" + JsonString(Hex(d.address, 4)) +
            ",\"file\":" + JsonString(Hex(d.file, 2)) + ",\"chip\":" + JsonString(Hex(d.chip, 2)) +
            "}";
  }
  json += "]";
  json += ",\"checksums\":";
  json += r.checksums ? "{\"file\":" + JsonString(Hex(r.checksums->file, 4)) +
                            ",\"chip\":" + JsonString(Hex(r.checksums->chip, 4)) + "}"
                      : std::string("null");
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  json += std::string(",\"seconds\":") + seconds;
  json += ",\"result\":" + JsonString(r.ok ? "ok" : "failed");
  json += ",\"message\":" + JsonString(r.message);
  return json + "}\n";
}

}  // namespace r5x
