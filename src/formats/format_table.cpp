#include "formats/format_table.h"

#include <algorithm>
#include <cctype>

#include "formats/record_lines.h"

namespace r5x {

namespace {
// One field of the rows that pass `take`: "a, b or c".
template <typename Take>
std::string Join(std::string_view FormatSpec::*field, Take take) {
  std::string text;
  size_t count = 0;
  const size_t total = static_cast<size_t>(std::count_if(kFormats.begin(), kFormats.end(), take));
  for (const FormatSpec& spec : kFormats) {
    if (!take(spec)) continue;
    if (count > 0) text += count + 1 == total ? " or " : ", ";
    text += spec.*field;
    ++count;
  }
  return text;
}

bool EndsWith(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != end[i]) return false;
  }
  return true;
}
}  // namespace

std::string FormatOptionsText() {
  return Join(&FormatSpec::option, [](const FormatSpec&) { return true; });
}

std::string RecordKindsText() {
  return Join(&FormatSpec::kind, [](const FormatSpec& spec) { return spec.carriesAddresses; });
}

std::string FormatExtensionsText() {
  std::string text;
  for (const FormatSpec& spec : kFormats) {
    if (spec.extensions.empty()) continue;
    std::string names;
    for (std::string_view extension : spec.extensions) {
      if (!names.empty()) names += ' ';
      names += extension;
    }
    text += names + "; ";
  }
  return text + "else " + std::string(FallbackFormat().name);
}

FileFormat DetectFormat(std::string_view content) {
  content = WithoutByteOrderMark(content);
  content.remove_prefix(std::min(content.find_first_not_of(" \t\r\n"), content.size()));
  for (const FormatSpec& spec : kFormats) {
    if (spec.detect && spec.detect(content)) return spec.format;
  }
  return FallbackFormat().format;
}

FileFormat FormatForName(const std::string& path) {
  for (const FormatSpec& spec : kFormats) {
    for (std::string_view extension : spec.extensions) {
      if (EndsWith(path, extension)) return spec.format;
    }
  }
  return FallbackFormat().format;
}

std::optional<FileFormat> FormatNamedBy(const std::string& path) {
  for (const FormatSpec& spec : kFormats) {
    for (std::string_view extension : spec.extensions) {
      if (EndsWith(path, extension)) return spec.format;
    }
  }
  for (std::string_view extension : kBinaryExtensions) {
    if (EndsWith(path, extension)) return FallbackFormat().format;
  }
  return std::nullopt;
}

std::string FormatName(FileFormat format) { return std::string(FormatOf(format).name); }

bool CarriesAddresses(FileFormat format) { return FormatOf(format).carriesAddresses; }

std::string ReadFormat(FileFormat format, std::string_view content, FileContents& contents) {
  return FormatOf(format).read(content, contents);
}

std::string FormatFile(FileFormat format, std::span<const uint8_t> bytes, uint32_t start) {
  return FormatOf(format).write(bytes, start);
}

}  // namespace r5x
