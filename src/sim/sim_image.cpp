#include "sim/sim_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace r5x {

namespace {
// "LB1 LB2 LB3" and a line end, with room for other spacing; anything longer is not ours.
constexpr off_t kMaxLockFileBytes = 256;

std::string LockPath(const std::string& path) { return path + ".lock"; }

ImageResult Failure(const std::string& path, const std::string& what) {
  return {false, path + ": " + what};
}

std::string SystemError() { return std::strerror(errno); }

const char* ChipName(const SimChip& chip) {
  return chip.type() == DeviceType::AT89C51 ? "AT89C51" : "AT89C52";
}

// Why a file of this type is no image.
std::string KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

// An existing regular file, opened; or missing; or refused with the reason.
struct Opened {
  int fd = -1;
  bool missing = false;
  off_t size = 0;
  ImageResult result;
};

// The type is checked before the open, which never blocks (a FIFO) and never makes a
// terminal ours, and again on what was opened, in case the name changed in between.
// Anything but "no such file" counts as there: a file that cannot be opened is reported,
// not replaced by an erased one.
Opened OpenRegular(const std::string& path, int flags) {
  Opened opened;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && ::lstat(path.c_str(), &link) != 0) {
      opened.missing = true;
      return opened;
    }
    errno = error;
    opened.result = Failure(path, error == ENOENT ? "is a symbolic link to a missing file"
                                                  : "cannot open: " + SystemError());
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.result = Failure(path, KindText(info.st_mode));
    return opened;
  }
  opened.fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened.fd < 0) {
    opened.result = Failure(path, "cannot open: " + SystemError());
    return opened;
  }
  if (::fstat(opened.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(opened.fd);
    opened.fd = -1;
    opened.result = Failure(path, KindText(info.st_mode));
    return opened;
  }
  opened.size = info.st_size;
  return opened;
}

// Reads exactly `count` bytes from the start of the file.
bool ReadAt(int fd, char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, bytes + done, count - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAt(int fd, const char* bytes, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes next to the target and renames over it, so a failure never leaves half a file.
ImageResult WriteWhole(const std::string& path, const char* bytes, size_t count) {
  const std::string temporary = path + ".tmp";
  // Whatever stands under that name (a stale file, a FIFO that would block the open) goes
  // first; the new file is made afresh.
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Failure(temporary, "cannot create: " + SystemError());
  const bool written = WriteAt(fd, bytes, count, 0);
  const std::string writeError = SystemError();
  if (::close(fd) != 0 || !written) {
    std::remove(temporary.c_str());
    return Failure(temporary, "write failed: " + (written ? SystemError() : writeError));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = SystemError();
    std::remove(temporary.c_str());
    return Failure(path, "cannot replace: " + error);
  }
  return {};
}

ImageResult WriteLockFile(const std::string& path, const LockBits& bits) {
  const std::string line = LockBitsText(bits) + "\n";
  return WriteWhole(LockPath(path), line.data(), line.size());
}

ImageResult ReadLockBits(const std::string& path, LockBits& bits) {
  Opened lock = OpenRegular(path, O_RDONLY);
  if (lock.missing) {
    bits = LockBits{};
    return {};
  }
  if (lock.fd < 0) return lock.result;
  std::string text(static_cast<size_t>(std::min(lock.size, kMaxLockFileBytes)), '\0');
  const bool read = lock.size <= kMaxLockFileBytes && ReadAt(lock.fd, text.data(), text.size());
  const std::string readError = SystemError();
  ::close(lock.fd);
  if (lock.size > kMaxLockFileBytes) {
    return Failure(path, std::to_string(lock.size) + " bytes, too long for a lock file (at most " +
                             std::to_string(kMaxLockFileBytes) + ")");
  }
  if (!read) return Failure(path, "cannot read: " + readError);
  std::string error;
  if (!ParseLockBits(text, bits, error)) return Failure(path, error);
  return {};
}

// The flash of an existing image, checked for its size before it is read.
ImageResult ReadFlash(const std::string& path, const Opened& image, std::vector<char>& bytes,
                      const SimChip& chip) {
  if (image.size != static_cast<off_t>(chip.size())) {
    return Failure(path, std::to_string(image.size) + " bytes, but the " + ChipName(chip) +
                             " image has " + std::to_string(chip.size()));
  }
  bytes.resize(chip.size());
  if (!ReadAt(image.fd, bytes.data(), bytes.size())) {
    return Failure(path, "cannot read: " + SystemError());
  }
  return {};
}

// Creates an erased image and an empty lock file, then opens the image as an existing one.
Opened CreateErased(const std::string& path, const SimChip& chip, int flags) {
  SimChip erased(chip.type());
  Opened opened;
  opened.result = SaveImage(path, erased);
  if (!opened.result.ok) return opened;
  return OpenRegular(path, flags);
}
}  // namespace

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, SimChip& chip,
                                           ImageResult& result) {
  Opened image = OpenRegular(path, O_RDWR);
  if (image.missing) image = CreateErased(path, chip, O_RDWR);
  result = image.result;
  if (image.fd < 0) {
    if (result.ok) result = Failure(path, "cannot open");  // removed as it was created
    return nullptr;
  }
  std::vector<char> bytes;
  LockBits bits{};
  result = ReadFlash(path, image, bytes, chip);
  if (result.ok) result = ReadLockBits(LockPath(path), bits);
  if (!result.ok) {
    ::close(image.fd);
    return nullptr;
  }
  std::copy(bytes.begin(), bytes.end(), chip.flash().begin());
  chip.lockBits() = bits;
  return std::unique_ptr<ImageFile>(new ImageFile(path, image.fd, chip));
}

ImageFile::ImageFile(const std::string& path, int fd, SimChip& chip)
    : path_(path), fd_(fd), chip_(chip) {
  chip_.SetStore(this);
}

ImageFile::~ImageFile() {
  chip_.SetStore(nullptr);
  ::close(fd_);
}

// The changed bytes go straight to the file: one byte a programming pulse, the whole
// flash for an erase. A failure here is left to WriteAll at the end, which tries again
// and reports.
void ImageFile::FlashChanged(size_t first, size_t count) {
  const auto flash = chip_.flash();
  WriteAt(fd_, reinterpret_cast<const char*>(flash.data()) + first, count,
          static_cast<off_t>(first));
}

void ImageFile::LockBitsChanged() { WriteLockFile(path_, chip_.lockBits()); }

ImageResult ImageFile::WriteAll() {
  const auto flash = chip_.flash();
  if (!WriteAt(fd_, reinterpret_cast<const char*>(flash.data()), flash.size(), 0)) {
    return Failure(path_, "write failed: " + SystemError());
  }
  return WriteLockFile(path_, chip_.lockBits());
}

ImageResult LoadImage(const std::string& path, SimChip& chip) {
  ImageResult result;
  ImageFile::Open(path, chip, result);
  return result;
}

ImageResult SaveImage(const std::string& path, const SimChip& chip) {
  const auto flash = chip.flash();
  ImageResult image = WriteWhole(path, reinterpret_cast<const char*>(flash.data()), flash.size());
  if (!image.ok) return image;
  return WriteLockFile(path, chip.lockBits());
}

std::string LockBitsText(const LockBits& bits) {
  std::string text;
  const auto add = [&text](bool programmed, const char* name) {
    if (!programmed) return;
    if (!text.empty()) text += ' ';
    text += name;
  };
  add(bits.lb1, "LB1");
  add(bits.lb2, "LB2");
  add(bits.lb3, "LB3");
  return text;
}

bool ParseLockBits(const std::string& text, LockBits& bits, std::string& error) {
  LockBits parsed{};
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (word == "LB1") {
      parsed.lb1 = true;
    } else if (word == "LB2") {
      parsed.lb2 = true;
    } else if (word == "LB3") {
      parsed.lb3 = true;
    } else {
      error = "unknown lock bit \"" + word + "\" (expected LB1, LB2 or LB3)";
      return false;
    }
  }
  bits = parsed;
  return true;
}

}  // namespace r5x
