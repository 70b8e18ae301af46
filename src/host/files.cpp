#include "host/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/process.h"

namespace r5x {

int ShortWriteError(int fd) {
  rlimit limit{};
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end >= 0 &&
      static_cast<rlim_t>(end) >= limit.rlim_cur) {
    return EFBIG;
  }
  return ENOSPC;
}

std::string SystemErrorText(int error) {
  if (error == EFBIG) return "file too large for the limit";
  return std::strerror(error);
}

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

// Pipes and devices are read and written without blocking, so that a stop signal is
// seen however long their other end keeps still: when one is not ready the wait lasts
// this long before the stop flag is looked at again.
constexpr int kStopCheckMs = 100;

void WaitReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  ::poll(&entry, 1, kStopCheckMs);
}

bool NotReady(int hostError) { return hostError == EAGAIN || hostError == EWOULDBLOCK; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FolderMissing(const std::string& path) {
  struct stat info {};
  return ::stat(FolderOf(path).c_str(), &info) != 0 && errno == ENOENT;
}

// Best effort: the rename itself is on the disk once the folder is.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

class HostFileAccess final : public FileAccess {
 public:
  OpenedFile OpenExisting(const std::string& name) override {
    auto file = std::make_unique<BinaryFile>();
    const FileStatus status = file->OpenExisting(name);
    return Result(status, std::move(file));
  }
  OpenedFile Create(const std::string& name) override {
    auto file = std::make_unique<BinaryFile>();
    const FileStatus status = file->Create(name);
    return Result(status, std::move(file));
  }

 private:
  static OpenedFile Result(FileStatus status, std::unique_ptr<BinaryFile> file) {
    if (status != 0) return {status, nullptr};
    return {0, std::move(file)};
  }
};
}  // namespace

FileStatus FileErrorCode(int hostError, FileDirection direction) {
  for (const auto& entry : kHostErrorCodes)
    if (entry.hostError == hostError)
      return direction == FileDirection::Input ? entry.input : entry.output;
  return direction == FileDirection::Input ? FileStatus{100} : FileStatus{101};
}

FileAccess& HostFiles() {
  static HostFileAccess host;  // no state of its own: every call reaches the host
  return host;
}

BinaryFile::~BinaryFile() { Discard(); }

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      direction_(other.direction_),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)) {
  other.Release();
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    direction_ = other.direction_;
    temporary_ = std::move(other.temporary_);
    target_ = std::move(other.target_);
    other.Release();
  }
  return *this;
}

void BinaryFile::Release() {
  temporary_.clear();
  target_.clear();
}

FileStatus BinaryFile::OpenExisting(const std::string& name) {
  if (fd_ >= 0) return 4;
  direction_ = FileDirection::Input;
  // O_NONBLOCK: a FIFO without a writer must not hang the open, and reads wait in
  // steps (see WaitReady).
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT && FolderMissing(name)) return 3;  // " Path Not Found"
    return FileErrorCode(errno, direction_);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return 5;
  }
  fd_ = fd;
  return 0;
}

FileStatus BinaryFile::Create(const std::string& name) {
  if (fd_ >= 0) return 4;
  direction_ = FileDirection::Output;
  struct stat old {};
  if (::stat(name.c_str(), &old) != 0) {
    if (errno != ENOENT) return FileErrorCode(errno, direction_);
    struct stat link {};
    // A link that leads nowhere: the file is made through it, as the link asks.
    if (::lstat(name.c_str(), &link) == 0) return CreateInPlace(name);
    return CreateReplacement(name, nullptr);
  }
  if (!S_ISREG(old.st_mode)) return CreateInPlace(name);  // a directory fails here too
  // A file that may not be written stays refused, though its folder may allow a rename.
  const int probe = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (probe < 0) return FileErrorCode(errno, direction_);
  ::close(probe);
  // Through a link the file it leads to is replaced; the link stays.
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return FileErrorCode(errno, direction_);
  const std::string target = real;
  std::free(real);
  return CreateReplacement(target, &old);
}

FileStatus BinaryFile::CreateInPlace(const std::string& name) {
  // O_NONBLOCK: a FIFO without a reader must not hang the open (it fails with ENXIO,
  // "not ready"), and writes wait in steps (see WaitReady).
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return FileErrorCode(errno, direction_);
  fd_ = fd;
  return 0;
}

FileStatus BinaryFile::CreateReplacement(const std::string& target, const struct stat* old) {
  const std::string folder = FolderOf(target);
  for (int attempt = 0;; ++attempt) {
    const std::string temporary =
        folder + "/.r5x-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;  // left by an earlier process
      return FileErrorCode(errno, direction_);
    }
    if (old != nullptr) {
      // The owner first: giving a file away clears the set-id bits that the mode restores.
      // Only root can give it to another owner; the mode holds either way.
      [[maybe_unused]] const int owned = ::fchown(fd, old->st_uid, old->st_gid);
      ::fchmod(fd, old->st_mode & 07777);
    }
    fd_ = fd;
    temporary_ = temporary;
    target_ = target;
    return 0;
  }
}

FileTransfer BinaryFile::ReadBlock(std::span<uint8_t> block) {
  if (fd_ < 0) return {0, 103};  // " File Not Open"
  FileTransfer result;
  // Fill the block as far as the file goes: pipes and devices deliver in pieces.
  while (result.count < block.size()) {
    StopIfRequested();
    const ssize_t n = ::read(fd_, block.data() + result.count, block.size() - result.count);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;  // the loop looks for a stop signal first
      if (NotReady(errno)) {
        WaitReady(fd_, POLLIN);
        continue;
      }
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
    if (StopRequested()) {
      Discard();  // the old file stays; the new one is not left behind
      StopNow();
    }
    const ssize_t n = ::write(fd_, block.data() + result.count, block.size() - result.count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (NotReady(errno)) {
        WaitReady(fd_, POLLOUT);
        continue;
      }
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
  if (!temporary_.empty()) return FinishReplacement(fd);
  // The descriptor is gone after close whatever it reports, EINTR included.
  if (::close(fd) != 0 && errno != EINTR) return FileErrorCode(errno, direction_);
  return 0;
}

// Every byte on the disk before the rename: the old file is replaced by a complete new
// one or not at all.
FileStatus BinaryFile::FinishReplacement(int fd) {
  int error = 0;
  if (::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0)
    ::unlink(temporary_.c_str());
  else
    SyncFolder(FolderOf(target_));
  Release();
  if (error == 0) return 0;
  return IsOutOfRoom(error) ? kNoRoom : FileErrorCode(error, FileDirection::Output);
}

void BinaryFile::Discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  Release();
}

}  // namespace r5x
