#include "sim/sim_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "host/files.h"
#include "records/chips.h"

namespace r5x {

namespace {
// "LB1 LB2 LB3" and a line end, with room for other spacing; anything longer is not ours.
constexpr off_t kMaxLockFileBytes = 256;

// The file an image's name stands for: a symbolic link is followed to the file it names,
// so that the lock bits are the same whichever name the image is given by. A name that is
// no link (or a link to nothing, which the open refuses) stands for itself.
// It leaves errno as it was, for the message of a failure being reported.
std::string RealImagePath(const std::string& path) {
  const int saved = errno;
  struct stat link {};
  std::string resolved = path;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      resolved = real;
      std::free(real);
    }
  }
  errno = saved;
  return resolved;
}

std::string LockPath(const std::string& path) { return RealImagePath(path) + ".lock"; }

ImageResult Failure(const std::string& path, const std::string& what) {
  return {false, path + ": " + what};
}

std::string SystemError() { return SystemErrorText(errno); }

std::string ChipName(const SimChip& chip) { return std::string(ChipOf(chip.type()).name); }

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

// The whole new content under the temporary name, made afresh: whatever stood there (a
// stale file, a FIFO that would block the open) goes first. Nothing is left on a failure.
ImageResult WriteTemporary(const std::string& temporary, const char* bytes, size_t count) {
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
  return {};
}

// Writes next to the target and renames over it, so a failure never leaves half a file.
ImageResult WriteWhole(const std::string& path, const char* bytes, size_t count) {
  const std::string temporary = path + ".tmp";
  if (ImageResult written = WriteTemporary(temporary, bytes, count); !written.ok) return written;
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = SystemError();
    std::remove(temporary.c_str());
    return Failure(path, "cannot replace: " + error);
  }
  return {};
}

std::string LockTemporary(const std::string& path) { return LockPath(path) + ".tmp"; }

// The lock file's line, "LB1 LB2 LB3" at the longest, and its line end.
struct LockLine {
  char text[16];
  size_t size = 0;
};

LockLine MakeLockLine(const LockBits& bits) {
  LockLine line{};
  const auto add = [&line](bool programmed, const char* name) {
    if (!programmed) return;
    if (line.size > 0) line.text[line.size++] = ' ';
    for (const char* c = name; *c != '\0'; ++c) line.text[line.size++] = *c;
  };
  add(bits.lb1, "LB1");
  add(bits.lb2, "LB2");
  add(bits.lb3, "LB3");
  line.text[line.size++] = '\n';
  return line;
}

ImageResult WriteLockFile(const std::string& lockPath, const LockBits& bits) {
  const LockLine line = MakeLockLine(bits);
  return WriteWhole(lockPath, line.text, line.size);
}

// WriteTemporary and the rename in plain system calls, allocating nothing: the chip's
// changes can come from the last writes to the adapter in a fault handler. False on a
// failure, with nothing left under the temporary name.
bool ReplaceQuietly(const char* temporary, const char* target, const LockLine& line) {
  ::unlink(temporary);
  const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAt(fd, line.text, line.size, 0);
  if (::close(fd) == 0 && written && ::rename(temporary, target) == 0) return true;
  ::unlink(temporary);
  return false;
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

// How to go on from an image of another size: the chip whose size it has, or a new one.
std::string StartOverHint(const std::string& path, off_t size) {
  std::string hint = "; remove " + path + " and " + LockPath(path) + " to start with a new one";
  for (const ChipSpec& spec : kChips) {
    if (static_cast<off_t>(spec.flashSize) == size) {
      return "; it is an " + std::string(spec.name) +
             "'s: give --simulate=" + std::string(spec.option) + " for it, or" + hint.substr(1);
    }
  }
  return hint;
}

// The flash of an existing image, checked for its size before it is read.
ImageResult ReadFlash(const std::string& path, const Opened& image, std::vector<char>& bytes,
                      const SimChip& chip) {
  if (image.size != static_cast<off_t>(chip.size())) {
    return Failure(path, std::to_string(image.size) + " bytes, but the " + ChipName(chip) +
                             " image has " + std::to_string(chip.size()) +
                             StartOverHint(path, image.size));
  }
  bytes.resize(chip.size());
  if (!ReadAt(image.fd, bytes.data(), bytes.size())) {
    return Failure(path, "cannot read: " + SystemError());
  }
  return {};
}

// Creates an erased image under a temporary name and links it into place, which fails
// when another process has just made one (never replaced: that one is opened instead).
// `created` tells whether this image is ours. The lock file follows once it is locked.
Opened CreateErased(const std::string& path, const SimChip& chip, bool& created) {
  const SimChip erased(chip.type());
  const auto flash = erased.flash();
  const std::string temporary = path + ".tmp";
  Opened opened;
  opened.result =
      WriteTemporary(temporary, reinterpret_cast<const char*>(flash.data()), flash.size());
  if (!opened.result.ok) return opened;
  int placed = ::link(temporary.c_str(), path.c_str());
  int error = errno;
  if (placed != 0 && (error == EPERM || error == EOPNOTSUPP)) {
    // A file system without hard links: renamed into place instead.
    placed = std::rename(temporary.c_str(), path.c_str());
    error = errno;
  }
  ::unlink(temporary.c_str());
  if (placed != 0 && error != EEXIST) {
    errno = error;
    opened.result = Failure(path, "cannot create: " + SystemError());
    return opened;
  }
  created = placed == 0;
  return OpenRegular(path, O_RDWR);
}

// A name the file system refuses as too long: nothing is created when the lock file's
// temporary could not be.
bool NameTooLong(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && errno == ENAMETOOLONG;
}

// Locks the whole image for as long as it is open. The lock belongs to the open file
// description, so no other open of it (in this process or another) takes it too. A file
// system without such locks leaves the image unlocked, as it has to.
ImageResult LockImage(const std::string& path, int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from 0, length 0: the whole file, however long
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return {};
  if (errno != EAGAIN && errno != EACCES) return {};
  ImageResult busy = Failure(path, "in use by another r5x");
  busy.inUse = true;
  return busy;
}

bool SameInode(const struct stat& a, const std::string& path) {
  struct stat other {};
  return ::lstat(path.c_str(), &other) == 0 && other.st_dev == a.st_dev && other.st_ino == a.st_ino;
}

// An image with a second name (a hard link) has no one lock file: FILE.lock of one name is
// not that of the other, and a locked chip would read as unlocked through it. So it is
// refused. The one second name that is provably ours is a new image's temporary, left by a
// process killed between linking it into place and removing it: it is removed here.
ImageResult OnlyName(const std::string& path, int fd) {
  struct stat image {};
  if (::fstat(fd, &image) != 0 || image.st_nlink <= 1) return {};
  for (const std::string& named : {path, RealImagePath(path)}) {
    const std::string temporary = named + ".tmp";
    if (SameInode(image, temporary)) ::unlink(temporary.c_str());
  }
  if (::fstat(fd, &image) != 0 || image.st_nlink <= 1) return {};
  return Failure(path, "has " + std::to_string(image.st_nlink) +
                           " names (hard links), so its lock file cannot be told; give the image "
                           "one name (a copy made with cp is a file of its own)");
}

LockBits Union(const LockBits& a, const LockBits& b) {
  return {a.lb1 || b.lb1, a.lb2 || b.lb2, a.lb3 || b.lb3};
}
}  // namespace

std::unique_ptr<ImageFile> ImageFile::Open(const std::string& path, SimChip& chip,
                                           ImageResult& result) {
  bool created = false;
  Opened image = OpenRegular(path, O_RDWR);
  if ((image.fd >= 0 || image.missing) && NameTooLong(LockTemporary(path))) {
    if (image.fd >= 0) ::close(image.fd);
    errno = ENAMETOOLONG;
    result = Failure(LockTemporary(path), "cannot create: " + SystemError());
    return nullptr;
  }
  if (image.missing) image = CreateErased(path, chip, created);
  result = image.result;
  if (image.fd < 0) {
    if (result.ok) result = Failure(path, "cannot open");  // removed as it was created
    return nullptr;
  }
  // Nothing is read or written before the image is ours.
  result = LockImage(path, image.fd);
  if (result.ok) result = OnlyName(path, image.fd);
  // A temporary left by a process that died while it replaced the lock file.
  if (result.ok) ::unlink(LockTemporary(path).c_str());
  std::vector<char> bytes;
  LockBits bits{};
  if (result.ok) result = ReadFlash(path, image, bytes, chip);
  // A new image is an erased chip, whatever lock file an old one left.
  if (result.ok) {
    result = created ? WriteLockFile(LockPath(path), bits) : ReadLockBits(LockPath(path), bits);
  }
  if (!result.ok) {
    if (created && !result.inUse) ::unlink(path.c_str());
    ::close(image.fd);
    return nullptr;
  }
  std::copy(bytes.begin(), bytes.end(), chip.flash().begin());
  chip.lockBits() = bits;
  std::unique_ptr<ImageFile> opened(new ImageFile(path, image.fd, chip, bits));
  opened->created_ = created;
  return opened;
}

ImageFile::ImageFile(const std::string& path, int fd, SimChip& chip, const LockBits& onFile)
    : path_(path),
      lockPath_(LockPath(path)),
      lockTemporary_(LockTemporary(path)),
      fd_(fd),
      chip_(chip),
      onFile_(onFile) {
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

// The lock file is replaced whole (a new file renamed over it), so a process that ends
// in the middle leaves the old one or the new one, and at most a temporary that the next
// open removes. The bits coming are written before the pulse that programs them ends:
// whenever the process ends, the lock file holds at least what the chip took.
void ImageFile::LockBitsComing(const LockBits& next) {
  if (next != onFile_ && StillThere()) FollowLockBits(next);
}

// A failure is left to WriteAll, as for the flash. An image that is gone gets no lock
// file of its own: WriteAll reports it.
void ImageFile::LockBitsChanged() {
  if (chip_.lockBits() != onFile_ && StillThere()) FollowLockBits(chip_.lockBits());
}

void ImageFile::FollowLockBits(const LockBits& bits) {
  if (ReplaceQuietly(lockTemporary_.c_str(), lockPath_.c_str(), MakeLockLine(bits))) {
    onFile_ = bits;
  }
}

// Still the file that was opened, under its name.
bool ImageFile::StillThere() const {
  struct stat opened {
  }, named{};
  if (::fstat(fd_, &opened) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
  return opened.st_nlink > 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

ImageResult ImageFile::WriteLockBits(const LockBits& bits) {
  ImageResult written = WriteLockFile(lockPath_, bits);
  if (written.ok) onFile_ = bits;
  return written;
}

// At no step do the files claim less protection than the chip has: bits the chip gained
// reach the lock file before the flash is written, and bits an erase cleared leave it only
// after the erased flash.
bool ImageFile::DiscardIfNew() {
  if (!created_ || discarded_ || chip_.lockBits() != LockBits{} || !StillThere()) return false;
  const auto flash = chip_.flash();
  if (std::any_of(flash.begin(), flash.end(), [](uint8_t byte) { return byte != 0xFF; })) {
    return false;
  }
  ::unlink(lockPath_.c_str());
  ::unlink(path_.c_str());
  discarded_ = true;
  return true;
}

ImageResult ImageFile::WriteAll() {
  if (discarded_) return {};
  if (!StillThere()) {
    return Failure(path_,
                   "deleted or replaced by another file while r5x ran; the chip is not in it");
  }
  const LockBits claimed = Union(onFile_, chip_.lockBits());
  if (claimed != onFile_) {
    if (ImageResult written = WriteLockBits(claimed); !written.ok) return written;
  }
  const auto flash = chip_.flash();
  if (!WriteAt(fd_, reinterpret_cast<const char*>(flash.data()), flash.size(), 0)) {
    return Failure(path_, "write failed: " + SystemError());
  }
  return WriteLockBits(chip_.lockBits());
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
  return WriteLockFile(LockPath(path), chip.lockBits());
}

std::string ImageLockPath(const std::string& path) { return LockPath(path); }

std::string LockBitsText(const LockBits& bits) {
  const LockLine line = MakeLockLine(bits);
  return std::string(line.text, line.size - 1);  // without the line end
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
