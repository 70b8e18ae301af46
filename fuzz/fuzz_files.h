#pragma once
// A scratch folder for the fuzz targets that read real files: made once, removed when the
// fuzzer exits.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

// Never destroyed: the removal at exit runs after the static objects are gone.
inline const std::string& FuzzScratchDir() {
  static const std::string* const dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "r5x-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return new std::string(pattern);
  }();
  static const bool removedAtExit = [] {
    return std::atexit([] {
             std::error_code ec;
             std::filesystem::remove_all(*dir, ec);
           }) == 0;
  }();
  (void)removedAtExit;
  return *dir;
}

inline std::string FuzzFile(const std::string& name) { return FuzzScratchDir() + "/" + name; }

inline void PutFuzzFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}
