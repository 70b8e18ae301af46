#pragma once
// The simulated chip kept in files: FILE holds the flash as a raw binary image (4096 bytes
// for the AT89C51, 8192 for the AT89C52) and FILE.lock one line naming the programmed
// lock bits, such as "LB1 LB2" (an empty line when none).
//
// While the chip runs, both files follow every change it makes, so a process that is
// killed at any moment leaves the chip as it was (but for the byte being programmed).

#include <memory>
#include <string>

#include "sim/sim_chip.h"

namespace r5x {

struct ImageResult {
  bool ok = true;
  std::string message;  // what went wrong, naming the file; empty when ok
};

// The two files, open while the chip runs, following its changes.
class ImageFile final : public ChipStore {
 public:
  // Fills the chip from FILE and FILE.lock and follows the chip from then on. A missing
  // FILE gives an erased chip (all 0xFF, no lock bits) and creates both files at once, so
  // an unwritable place is reported now rather than at the end of the run. A missing
  // FILE.lock means no lock bits. Anything but a regular file of the chip's size (a
  // directory, a device, a FIFO, another size) is refused before a byte is read, and so
  // is a lock file that is not a short regular file: nullptr, `result` says why, and the
  // chip is left as it was.
  static std::unique_ptr<ImageFile> Open(const std::string& path, SimChip& chip,
                                         ImageResult& result);
  ~ImageFile() override;  // the chip is no longer followed
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  void FlashChanged(size_t first, size_t count) override;
  void LockBitsChanged() override;

  // Writes the whole chip again: the flash in place, the lock bits through a temporary
  // file. A change that could not be written while the chip ran is written now, so this
  // write's result is the one that tells whether the files hold the chip.
  ImageResult WriteAll();

 private:
  ImageFile(const std::string& path, int fd, SimChip& chip);

  std::string path_;
  int fd_;
  SimChip& chip_;
};

// Opens and closes the files as ImageFile::Open does: the chip is filled from them (or
// they are created), and not followed afterwards.
ImageResult LoadImage(const std::string& path, SimChip& chip);

// Writes the chip to FILE and FILE.lock, each through a temporary file renamed over it.
ImageResult SaveImage(const std::string& path, const SimChip& chip);

// The lock file's line for these bits, and the bits named in such a line.
std::string LockBitsText(const LockBits& bits);
bool ParseLockBits(const std::string& text, LockBits& bits, std::string& error);

}  // namespace r5x
