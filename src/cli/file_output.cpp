#include "cli/file_output.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// A FIFO that nothing reads from fails the open as a missing device does ("not ready").
std::string CreateWords(const std::string& path, FileStatus status) {
  struct stat info {};
  if (status == 152 && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    return "a FIFO that nothing reads from";
  }
  return StatusWords(status);
}

std::string Failure(const std::string& path, const std::string& words) {
  return "cannot write " + Escaped(path) + ": " + words;
}
}  // namespace

std::string KeptFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return "";
  return Escaped(path) +
         " is there already and read does not replace it: --overwrite replaces it, or name a "
         "new file; nothing was done";
}

std::string ReplaceFile(const std::string& path, std::string_view content) {
  // Renaming over a folder fails as a lack of permission, which would mislead.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return Escaped(path) + ": it is a folder";
  BinaryFile file;
  if (const FileStatus status = file.Create(path); status != 0) {
    return Failure(path, CreateWords(path, status));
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
