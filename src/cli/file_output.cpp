#include "cli/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/chip_file.h"

namespace {
constexpr size_t kRecordBytes = 16;

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) text += Hex(b, 2);
  return text;
}

std::string HexRecordLine(uint16_t offset, uint8_t type, std::span<const uint8_t> data) {
  std::vector<uint8_t> r{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                         static_cast<uint8_t>(offset), type};
  r.insert(r.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : r) sum += b;
  r.push_back(static_cast<uint8_t>(-sum));
  return ":" + HexBytes(r) + "\n";
}

// S-record of `type` with an address of `width` bytes.
std::string SRecordLine(char type, unsigned width, uint32_t address,
                        std::span<const uint8_t> data) {
  std::vector<uint8_t> r{static_cast<uint8_t>(width + data.size() + 1)};
  for (unsigned i = width; i-- > 0;) r.push_back(static_cast<uint8_t>(address >> (8 * i)));
  r.insert(r.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : r) sum += b;
  r.push_back(static_cast<uint8_t>(~sum));
  return std::string("S") + type + HexBytes(r) + "\n";
}

// The directory part of a path ("." when it has none).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Failure(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Creates a new, unused file next to `path` (mode 0666 less the umask, as any new file).
int CreateTemporary(const std::string& path, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = FolderOf(path) + "/.r5x-" + std::to_string(::getpid()) + "-" +
                std::to_string(attempt) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}
}  // namespace

std::string FormatIntelHex(std::span<const uint8_t> bytes, uint32_t start) {
  std::string text;
  uint32_t upper = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const uint32_t address = start + static_cast<uint32_t>(i);
    // A record never crosses a 64 KB boundary: its offset would wrap.
    const size_t count =
        std::min({kRecordBytes, bytes.size() - i, size_t{0x10000} - (address & 0xFFFF)});
    if ((address >> 16) != upper) {
      upper = address >> 16;
      const uint8_t high[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      text += HexRecordLine(0, 0x04, high);
    }
    text += HexRecordLine(static_cast<uint16_t>(address), 0x00, bytes.subspan(i, count));
    i += count;
  }
  return text + ":00000001FF\n";
}

std::string FormatSRecord(std::span<const uint8_t> bytes, uint32_t start) {
  const uint64_t top = bytes.empty() ? start : uint64_t{start} + bytes.size() - 1;
  const unsigned width = top <= 0xFFFF ? 2 : top <= 0xFFFFFF ? 3 : 4;
  const char dataType = static_cast<char>('0' + width - 1);  // S1, S2, S3
  const char endType = static_cast<char>('0' + 11 - width);  // S9, S8, S7
  const uint8_t header[3] = {'r', '5', 'x'};
  std::string text = SRecordLine('0', 2, 0, header);
  for (size_t i = 0; i < bytes.size(); i += kRecordBytes) {
    const size_t count = std::min(kRecordBytes, bytes.size() - i);
    text += SRecordLine(dataType, width, start + static_cast<uint32_t>(i), bytes.subspan(i, count));
  }
  return text + SRecordLine(endType, width, 0, {});
}

std::string FormatFile(FileFormat format, std::span<const uint8_t> bytes, uint32_t start) {
  if (format == FileFormat::IntelHex) return FormatIntelHex(bytes, start);
  if (format == FileFormat::SRecord) return FormatSRecord(bytes, start);
  return std::string(bytes.begin(), bytes.end());
}

std::string ReplaceFile(const std::string& path, std::string_view content) {
  std::string temporary;
  const int fd = CreateTemporary(path, temporary);
  if (fd < 0) return Failure("create a file next to", path);
  const auto fail = [&](const char* what) {
    const std::string error = Failure(what, path);
    ::close(fd);
    ::unlink(temporary.c_str());
    return error;
  };
  if (!WriteAll(fd, content)) return fail("write");
  if (::fsync(fd) != 0) return fail("write");
  if (::close(fd) != 0) {
    const std::string error = Failure("write", path);
    ::unlink(temporary.c_str());
    return error;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = Failure("replace", path);
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}
