#pragma once
// Files of bytes on the host, with every failure told as a code of the file error
// table (0 = success). Nothing here writes on the screen. A stop signal that arrives
// while a read or a write waits ends the process through the safe stop.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct stat;  // the host's file status, <sys/stat.h>

namespace r5x {

// A system error number in plain words, as strerror gives it, but for EFBIG (a write past
// the file size limit, ulimit -f), which strerror calls "File too large": that is said
// as what it is, the limit.
std::string SystemErrorText(int error);
// Why a write to `fd` came up short: EFBIG when the file has reached the file size limit,
// else ENOSPC (the disk is full). A short write carries no error number of its own.
int ShortWriteError(int fd);

// 0 when the operation succeeded, otherwise a code of the file error table.
using FileStatus = uint8_t;

// Not a code of the table: the disk filled up while a written file was flushed. Shown
// as a full disk, like a short write.
constexpr FileStatus kNoRoom = 0xFF;

// The side of a file an error came from: the same host error reads as a read error on
// an input file and as a write error on an output file.
enum class FileDirection { Input, Output };

// The code of the file error table for a host error number (errno). The table is in
// files.cpp; errors it does not list give 100 (input) or 101 (output).
FileStatus FileErrorCode(int hostError, FileDirection direction);

struct FileTransfer {
  size_t count = 0;       // bytes read or written
  FileStatus status = 0;  // 0, or the code of a reported failure
};

// One open file, read or written in blocks.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Reads up to block.size() bytes; a count of 0 with status 0 is the end of the file.
  virtual FileTransfer ReadBlock(std::span<uint8_t> block) = 0;
  // Writes the whole block unless the device runs out of room: a full disk gives a
  // count below block.size() with status 0 (the short write), never an error.
  virtual FileTransfer WriteBlock(std::span<const uint8_t> block) = 0;
  // Ends the file. A created file takes the place of the old file of its name only
  // here, once every byte is on the disk; on any failure (kNoRoom for a disk that
  // filled up) the old file stays as it was and nothing new is left behind.
  virtual FileStatus Close() = 0;
  // Ends a file without keeping what was written: the old file of a created file's
  // name stays as it was, and a new name is not left behind.
  virtual void Discard() = 0;
};

struct OpenedFile {
  FileStatus status = 0;           // 0, or why there is no file
  std::unique_ptr<OpenFile> file;  // set when status is 0
};

// How the program reaches files: the host's, or a test's stand-in.
class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // Opens an existing file for reading. A directory is refused with 5 (access denied);
  // a name in a folder that does not exist gives 3 (path not found).
  virtual OpenedFile OpenExisting(const std::string& name) = 0;
  // Opens a file to be written under the name: the old file of that name is replaced
  // only when the new one is complete (see OpenFile::Close).
  virtual OpenedFile Create(const std::string& name) = 0;
};

// The host's files.
FileAccess& HostFiles();

// One file of the host. Closing is explicit so that its failure can be told; a file
// still open at destruction is discarded quietly.
class BinaryFile : public OpenFile {
 public:
  BinaryFile() = default;
  ~BinaryFile() override;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;

  // Opens an existing file for reading, as FileAccess::OpenExisting.
  FileStatus OpenExisting(const std::string& name);
  // A regular file (or a new name) is written as a new file in the same folder, which
  // Close renames over the old one, with the old one's permissions and owner. Devices,
  // FIFOs and sockets are written in place.
  FileStatus Create(const std::string& name);

  FileTransfer ReadBlock(std::span<uint8_t> block) override;
  FileTransfer WriteBlock(std::span<const uint8_t> block) override;
  FileStatus Close() override;
  void Discard() override;
  bool IsOpen() const { return fd_ >= 0; }

 private:
  FileStatus CreateInPlace(const std::string& name);
  FileStatus CreateReplacement(const std::string& target, const struct stat* old);
  FileStatus FinishReplacement(int fd);
  void Release();

  int fd_ = -1;
  FileDirection direction_ = FileDirection::Input;
  std::string temporary_;  // the new file being written, renamed to target_ on Close
  std::string target_;
};

}  // namespace r5x
