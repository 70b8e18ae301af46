#include "cli/chip_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/hex.h"
#include "host/process.h"

namespace r5x {

namespace {
// The system's reason in the words of a sentence: "no such file or directory".
std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string TooLarge() {
  return "larger than " + std::to_string(kLargestChipFile >> 20) +
         " MiB, more than a file of any chip holds";
}

// Opens the file (standard input for "-"); -1 with the reason in `error`. A FIFO's open
// waits for its writer: a stop signal ends that wait.
int OpenInput(const std::string& path, std::string& error) {
  if (path == "-") return STDIN_FILENO;
  int fd;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    StopIfRequested();
  }
  if (fd < 0) error = "cannot open it: " + Reason(errno);
  return fd;
}

// Reads in slices up to the size no chip file exceeds, so that an endless device or pipe
// is refused instead of filling the memory, and a stop signal is taken between slices.
std::string ReadSlices(int fd, std::string& content) {
  std::vector<char> slice(64 * 1024);
  for (;;) {
    StopIfRequested();
    const ssize_t n = ::read(fd, slice.data(), slice.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return "cannot read it: " + Reason(errno);
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, 100);
      continue;
    }
    content.append(slice.data(), static_cast<size_t>(n));
    if (content.size() > kLargestChipFile) return TooLarge();
  }
}

// A file's type and size are looked at before it is read: a folder or a regular file too
// large for any chip is refused at once.
std::string ReadBounded(const std::string& path, std::string& content) {
  std::string error;
  const int fd = OpenInput(path, error);
  if (fd < 0) return error;
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      error = "it is a folder";
    } else if (S_ISREG(status.st_mode) &&
               static_cast<uintmax_t>(status.st_size) > kLargestChipFile) {
      error = TooLarge();
    }
  }
  if (error.empty()) error = ReadSlices(fd, content);
  if (fd != STDIN_FILENO) ::close(fd);
  return error;
}

// The file's content read strictly as `format`: "" or "NAME:LINE: what".
std::string ReadAs(const std::string& name, FileFormat format, std::string_view content,
                   FileContents& contents) {
  contents.format = format;
  const std::string error = ReadFormat(format, content, contents);
  return error.empty() ? "" : name + ":" + error;
}

}  // namespace

std::string ShownName(const std::string& path) {
  return path == "-" ? "standard input" : Escaped(path);
}

std::string ReadChipFile(const std::string& path, std::optional<FileFormat> format,
                         FileContents& contents) {
  const std::string name = ShownName(path);
  std::string content;
  if (std::string e = ReadBounded(path, content); !e.empty()) return name + ": " + e;
  contents = {};
  if (format) return ReadAs(name, *format, content, contents);
  const std::optional<FileFormat> named = FormatNamedBy(path);
  if (named && !CarriesAddresses(*named)) return ReadAs(name, *named, content, contents);
  const FileFormat detected = DetectFormat(content);
  // A name that gives no format: records only when they parse, so that a binary whose
  // first bytes happen to read ":" or "S" is still bytes; what is text stays refused.
  if (!named && CarriesAddresses(detected)) {
    FileContents records;
    const std::string error = ReadFormat(detected, content, records);
    if (error.empty()) {
      contents = std::move(records);
      return {};
    }
    if (!NotBinary(content, FallbackFormat().format).empty()) {
      contents.format = detected;  // refused as the records it reads as
      return name + ":" + error;
    }
    return ReadAs(name, FallbackFormat().format, content, contents);
  }
  if (std::string why = NotBinary(content, detected); !why.empty()) return name + ": " + why;
  return ReadAs(name, detected, content, contents);
}

std::string FitToChip(const FileContents& contents, const std::string& path, DeviceType chip,
                      ChipImage& image, uint32_t origin, std::optional<AddressRange> window) {
  const uint32_t top = ChipOf(chip).lastAddress;
  const std::string name = ShownName(path);
  for (const auto& [offset, byte] : contents.bytes) {
    const uint64_t at = CarriesAddresses(contents.format) ? offset : uint64_t{origin} + offset;
    const auto address = static_cast<uint32_t>(std::min<uint64_t>(at, 0xFFFFFFFFu));
    if (window && (at < window->first || at > window->last)) continue;
    if (at > top) {
      const std::string where = byte.line > 0 ? name + ":" + std::to_string(byte.line)
                                              : name + ": offset " + Hex(offset, 4);
      return where + ": address " + Hex(address, 4) + " is outside the " + ChipName(chip) + " (" +
             RangeText({0, top}) + ")";
    }
    image.bytes[address] = byte.value;
    image.given[address] = true;
  }
  return {};
}

std::optional<AddressRange> GivenSpan(const ChipImage& image, uint32_t top) {
  std::optional<AddressRange> span;
  for (uint32_t a = 0; a <= top && a < image.given.size(); ++a) {
    if (!image.given[a]) continue;
    if (!span) span = AddressRange{a, a};
    span->last = a;
  }
  return span;
}

unsigned GivenCount(const ChipImage& image, AddressRange range) {
  unsigned count = 0;
  for (uint32_t a = range.first; a <= range.last && a < image.given.size(); ++a) {
    count += image.given[a] ? 1 : 0;
  }
  return count;
}

uint16_t ByteSum(const uint8_t* bytes, AddressRange range) {
  unsigned sum = 0;
  for (uint32_t a = range.first; a <= range.last; ++a) sum += bytes[a];
  return static_cast<uint16_t>(sum);
}

std::string Hex(uint32_t value, int digits) { return HexText(value, digits); }

std::string RangeText(AddressRange range) { return Hex(range.first, 4) + "-" + Hex(range.last, 4); }

}  // namespace r5x
