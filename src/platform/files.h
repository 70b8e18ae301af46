#pragma once
// Files of bytes on the host, with every failure told as a code of the file error
// table (0 = success). Nothing here writes on the screen or ends the process.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// 0 when the operation succeeded, otherwise a code of the file error table.
using FileStatus = uint8_t;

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

// One open file. Closing is explicit so that its failure can be told; a file still
// open at destruction is closed quietly.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;

  // Opens an existing file for reading. A directory is refused with 5 (access denied).
  FileStatus OpenExisting(const std::string& name);
  // Creates the file, or empties an existing one, for writing.
  FileStatus Create(const std::string& name);

  // Reads up to block.size() bytes; a count of 0 with status 0 is the end of the file.
  FileTransfer ReadBlock(std::span<uint8_t> block);
  // Writes the whole block unless the device runs out of room: a full disk gives a
  // count below block.size() with status 0 (the short write), never an error.
  FileTransfer WriteBlock(std::span<const uint8_t> block);
  FileStatus Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  FileDirection direction_ = FileDirection::Input;
};
