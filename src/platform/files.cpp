#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace {
struct HostErrorCode {
  int hostError;
  FileStatus input;   // code when reading, opening an existing file, closing one
  FileStatus output;  // code when creating, writing, closing a written file
};

// Host error numbers and the codes of the file error table they are shown as.
// ENOENT on create means a directory of the path is missing, hence "Path Not Found".
// Read-only media and missing devices take the retryable codes 150 and 152.
constexpr std::array<HostErrorCode, 16> kHostErrorCodes{{
    {ENOENT, 2, 3},        // " File Not Found" / " Path Not Found"
    {ENOTDIR, 3, 3},       // " Path Not Found"
    {ENAMETOOLONG, 3, 3},  //
    {ELOOP, 3, 3},         //
    {EMFILE, 4, 4},        // " Too Many Open Files"
    {ENFILE, 4, 4},        //
    {EACCES, 5, 5},        // " File Access Denied"
    {EPERM, 5, 5},         //
    {EISDIR, 5, 5},        //
    {ETXTBSY, 5, 5},       //
    {EBUSY, 5, 5},         //
    {EBADF, 6, 6},         // " Invalid File Handle"
    {EROFS, 150, 150},     // " Disk Is Write Protected"
    {ENODEV, 152, 152},    // " Drive Not Read"
    {ENXIO, 152, 152},     //
    {EIO, 100, 101},       // " Disk Read Error" / " Disk Write Error"
}};

// Errors that mean "no more room": a write that meets one is a short write.
bool IsOutOfRoom(int hostError) {
  return hostError == ENOSPC || hostError == EFBIG || hostError == EDQUOT;
}
}  // namespace

FileStatus FileErrorCode(int hostError, FileDirection direction) {
  for (const auto& entry : kHostErrorCodes)
    if (entry.hostError == hostError)
      return direction == FileDirection::Input ? entry.input : entry.output;
  return direction == FileDirection::Input ? FileStatus{100} : FileStatus{101};
}

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ::close(fd_);
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), direction_(other.direction_) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    direction_ = other.direction_;
  }
  return *this;
}

FileStatus BinaryFile::OpenExisting(const std::string& name) {
  if (fd_ >= 0) return 4;
  direction_ = FileDirection::Input;
  // O_NONBLOCK only for the open itself: a FIFO without a writer must not hang it.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileErrorCode(errno, direction_);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return 5;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return 0;
}

FileStatus BinaryFile::Create(const std::string& name) {
  if (fd_ >= 0) return 4;
  direction_ = FileDirection::Output;
  // O_NONBLOCK only for the open itself: a FIFO without a reader must not hang it (it
  // fails with ENXIO, "not ready").
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return FileErrorCode(errno, direction_);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return 0;
}

FileTransfer BinaryFile::ReadBlock(std::span<uint8_t> block) {
  if (fd_ < 0) return {0, 103};  // " File Not Open"
  FileTransfer result;
  // Fill the block as far as the file goes: pipes and devices deliver in pieces.
  while (result.count < block.size()) {
    const ssize_t n = ::read(fd_, block.data() + result.count, block.size() - result.count);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = FileErrorCode(errno, FileDirection::Input);
      break;
    }
    result.count += static_cast<size_t>(n);
  }
  return result;
}

FileTransfer BinaryFile::WriteBlock(std::span<const uint8_t> block) {
  if (fd_ < 0) return {0, 103};
  FileTransfer result;
  while (result.count < block.size()) {
    const ssize_t n = ::write(fd_, block.data() + result.count, block.size() - result.count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!IsOutOfRoom(errno)) result.status = FileErrorCode(errno, FileDirection::Output);
      break;
    }
    if (n == 0) break;
    result.count += static_cast<size_t>(n);
  }
  return result;
}

FileStatus BinaryFile::Close() {
  if (fd_ < 0) return 103;
  const int fd = std::exchange(fd_, -1);
  // The descriptor is gone after close whatever it reports, EINTR included.
  if (::close(fd) != 0 && errno != EINTR) return FileErrorCode(errno, direction_);
  return 0;
}
