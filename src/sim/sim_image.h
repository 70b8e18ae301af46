#pragma once
// The simulated chip kept in files: FILE holds the flash as a raw binary image (4096 bytes
// for the AT89C51, 8192 for the AT89C52) and FILE.lock one line naming the programmed
// lock bits, such as "LB1 LB2" (an empty line when none).
//
// While the chip runs, both files follow every change it makes, so a process that is
// killed at any moment leaves the chip as it was (but for the byte being programmed).
// The lock file is never behind the chip: a lock bit is in it before the pulse that
// programs it ends, and an erase clears it only once the erased flash is in FILE. The
// files may claim more protection than the chip has for a moment, never less.
//
// One process at a time: the image is locked (an open file description lock on FILE,
// which stands for FILE.lock too) from the open to the close, and an image another
// process holds is refused before a byte of either file is read or written.

#include <memory>
#include <string>

#include "sim/sim_chip.h"

namespace r5x {

struct ImageResult {
  bool ok = true;
  std::string message;  // what went wrong, naming the file; empty when ok
  bool inUse = false;   // refused because another process has the image open
};

// The two files, open while the chip runs, following its changes.
class ImageFile final : public ChipStore {
 public:
  // Fills the chip from FILE and FILE.lock and follows the chip from then on. A missing
  // FILE gives an erased chip (all 0xFF, no lock bits) and creates both files at once, so
  // an unwritable place is reported now rather than at the end of the run. A missing
  // FILE.lock means no lock bits. FILE.lock is that of the file a symbolic link names, and
  // an image with more than one name (hard links) is refused. Anything but a regular file of the
  // chip's size (a directory, a device, a FIFO, another size) is refused before a byte is read, and
  // so is a lock file that is not a short regular file: nullptr, `result` says why, and the chip is
  // left as it was. So is an image that another process holds (`inUse`), and a name too long for
  // the lock file's temporary. A lock file's temporary left by a process that ended in the middle
  // of a replacement is removed, and so is a new image's temporary that is still a second name of
  // the image. Nothing refused leaves a file behind.
  static std::unique_ptr<ImageFile> Open(const std::string& path, SimChip& chip,
                                         ImageResult& result);
  ~ImageFile() override;  // the chip is no longer followed
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  void FlashChanged(size_t first, size_t count) override;
  void LockBitsComing(const LockBits& next) override;
  void LockBitsChanged() override;

  // Writes the whole chip again: the flash in place, the lock bits through a temporary
  // file. A change that could not be written while the chip ran is written now, so this
  // write's result is the one that tells whether the files hold the chip. An image that
  // was deleted or replaced by another file while the chip ran is reported, and nothing
  // is written.
  ImageResult WriteAll();

  // A job that failed before it changed the chip leaves no image behind: removes FILE and
  // FILE.lock when this open created them and the chip is still erased, with no lock
  // bits. Returns whether it did; nothing is written to them afterwards.
  bool DiscardIfNew();

 private:
  ImageFile(const std::string& path, int fd, SimChip& chip, const LockBits& onFile);
  bool StillThere() const;
  ImageResult WriteLockBits(const LockBits& bits);
  void FollowLockBits(const LockBits& bits);

  std::string path_;
  std::string lockPath_;       // FILE.lock
  std::string lockTemporary_;  // FILE.lock.tmp, its new copy before the rename
  int fd_;
  SimChip& chip_;
  LockBits onFile_;         // what the lock file holds: as read, then as last written
  bool created_ = false;    // this open made both files
  bool discarded_ = false;  // and removed them again (DiscardIfNew)
};

// Opens and closes the files as ImageFile::Open does: the chip is filled from them (or
// they are created), and not followed afterwards.
ImageResult LoadImage(const std::string& path, SimChip& chip);

// Writes the chip to FILE and FILE.lock, each through a temporary file renamed over it.
ImageResult SaveImage(const std::string& path, const SimChip& chip);

// The lock file of the image named `path`: FILE.lock beside the image's own file, a
// symbolic link followed to the file it names (an image with two hard-linked names is
// refused when opened: neither name's lock file is surely its own).
std::string ImageLockPath(const std::string& path);

// The lock file's line for these bits, and the bits named in such a line.
std::string LockBitsText(const LockBits& bits);
bool ParseLockBits(const std::string& text, LockBits& bits, std::string& error);

}  // namespace r5x
