#pragma once
// The file formats r5x reads and writes, and the bytes a file gives. The formats
// themselves are rows of the format table (formats/format_table.h).

#include <cstdint>
#include <map>

namespace r5x {

enum class FileFormat { Binary, IntelHex, SRecord };

// One byte the file gives, and the line it is on (0 in a binary file).
struct GivenByte {
  uint8_t value = 0xFF;
  int line = 0;
};

struct FileContents {
  FileFormat format = FileFormat::Binary;
  std::map<uint32_t, GivenByte> bytes;  // by address
};

}  // namespace r5x
