#include "cli/file_output.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/chip_file.h"
#include "host/files.h"
#include "host/process.h"

namespace r5x {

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
  return std::string(":").append(HexBytes(r)).append("\n");
}

// S-record of `type` with an address of `width` bytes.
std::string SRecordLine(char type, unsigned width, uint32_t address,
                        std::span<const uint8_t> data) {
  std::vector<uint8_t> r;
  r.reserve(width + data.size() + 2);
  r.push_back(static_cast<uint8_t>(width + data.size() + 1));
  for (unsigned i = width; i-- > 0;) r.push_back(static_cast<uint8_t>(address >> (8 * i)));
  r.insert(r.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : r) sum += b;
  r.push_back(static_cast<uint8_t>(~sum));
  return std::string("S").append(1, type).append(HexBytes(r)).append("\n");
}

// A failure of the host's files in plain words, from its code of the file error table.
std::string StatusWords(FileStatus status) {
  switch (status) {
    case 2:
      return "no such file";
    case 3:
      return "the folder does not exist";
    case 4:
      return "too many open files";
    case 5:
      return "permission denied";
    case 150:
      return "the file system is read-only";
    case 152:
      return "the device is not ready";
    case kNoRoom:
      return "the disk is full";
    default:
      return "write error";
  }
}

constexpr const char* kPastLimit = "file too large for the limit";

// The host tells a write past the file-size limit (ulimit -f, EFBIG) as a lack of room,
// as it does a full disk: a file larger than the limit cannot have been stopped by the disk.
std::string NoRoomWords(size_t fileSize) {
  rlimit limit{};
  const bool pastLimit = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                         limit.rlim_cur != RLIM_INFINITY && fileSize > limit.rlim_cur;
  return pastLimit ? kPastLimit : StatusWords(kNoRoom);
}

std::string Failure(const std::string& path, const std::string& words) {
  return "cannot write " + Escaped(path) + ": " + words;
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
  // Renaming over a folder fails as a lack of permission, which would mislead.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return Escaped(path) + ": it is a folder";
  BinaryFile file;
  if (const FileStatus status = file.Create(path); status != 0) {
    return Failure(path, StatusWords(status));
  }
  const std::span<const uint8_t> block(reinterpret_cast<const uint8_t*>(content.data()),
                                       content.size());
  const FileTransfer written = file.WriteBlock(block);
  if (written.status != 0) {
    file.Discard();
    return Failure(path, StatusWords(written.status));
  }
  if (written.count < block.size()) {
    file.Discard();
    return Failure(path, NoRoomWords(content.size()));
  }
  if (const FileStatus status = file.Close(); status != 0) {
    return Failure(path, status == kNoRoom ? NoRoomWords(content.size()) : StatusWords(status));
  }
  return {};
}

}  // namespace r5x

namespace r5x {

std::string WriteStandardOutput(std::string_view content) {
  while (!content.empty()) {
    StopIfRequested();
    const ssize_t n = ::write(STDOUT_FILENO, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&ready, 1, 100);
      continue;
    }
    if (n < 0 && errno == EFBIG)
      return "cannot write to standard output: " + std::string(kPastLimit);
    if (n <= 0) {
      std::string reason = std::strerror(n < 0 ? errno : EIO);
      reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      return "cannot write to standard output: " + reason;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace r5x
