/*
 * Gives the File menu tests real files to work on: bytes or text go into a scratch directory, and
 * results are read back from disk or looked up in the recorded screens.
 */
#include "file_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace r5x;

namespace files_test {

ScratchDir::ScratchDir() {
  // A writable array, because mkdtemp replaces the six X's in place; the path is 14 characters
  // long.
  char name[] = "/tmp/r5xXXXXXX";
  const char* made = ::mkdtemp(name);
  dir_ = made != nullptr ? made : "/tmp";
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The fallback /tmp is shared, so it must never be removed.
  if (dir_ != "/tmp") std::filesystem::remove_all(dir_, ignored);
}

std::string ScratchDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::string path = Path(name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ScratchDir::WriteText(const std::string& name, const std::string& text) const {
  return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like an empty file; Exists tells them
  // apart.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool FileAppTest::SomeScreenHas(int row, const std::string& text) const {
  for (const Screen& shown : keys.screens())
    if (RowText(shown, row).find(text) != std::string::npos) return true;
  // The current screen may hold output drawn since the last recorded one.
  return RowText(con.screen(), row).find(text) != std::string::npos;
}

}  // namespace files_test
