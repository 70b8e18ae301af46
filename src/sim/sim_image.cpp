#include "sim/sim_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {
std::string LockPath(const std::string& path) { return path + ".lock"; }

ImageResult Failure(const std::string& path, const std::string& what) {
  return {false, path + ": " + what};
}

std::string SystemError() { return std::strerror(errno); }

// Anything but "no such file" counts as there: a file that cannot be opened is then reported
// when it is read, not replaced by an erased one.
bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool ReadWhole(const std::string& path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes next to the target and renames over it, so a failure never leaves half a file.
ImageResult WriteWhole(const std::string& path, const char* bytes, size_t count) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return Failure(temporary, "cannot create: " + SystemError());
    out.write(bytes, static_cast<std::streamsize>(count));
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return Failure(temporary, "write failed");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = SystemError();
    std::remove(temporary.c_str());
    return Failure(path, "cannot replace: " + error);
  }
  return {};
}

ImageResult LoadLockBits(const std::string& path, LockBits& bits) {
  std::vector<char> text;
  if (!FileExists(path)) {
    bits = LockBits{};
    return {};
  }
  if (!ReadWhole(path, text)) return Failure(path, "cannot read: " + SystemError());
  std::string error;
  if (!ParseLockBits(std::string(text.begin(), text.end()), bits, error)) {
    return Failure(path, error);
  }
  return {};
}
}  // namespace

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

ImageResult LoadImage(const std::string& path, SimChip& chip) {
  if (!FileExists(path)) {
    std::fill(chip.flash().begin(), chip.flash().end(), 0xFF);
    chip.lockBits() = LockBits{};
    return SaveImage(path, chip);
  }
  std::vector<char> bytes;
  if (!ReadWhole(path, bytes)) return Failure(path, "cannot read: " + SystemError());
  if (bytes.size() != chip.size()) {
    return Failure(path, std::to_string(bytes.size()) + " bytes, but the " +
                             (chip.type() == DeviceType::AT89C51 ? "AT89C51" : "AT89C52") +
                             " image has " + std::to_string(chip.size()));
  }
  LockBits bits{};
  if (ImageResult lock = LoadLockBits(LockPath(path), bits); !lock.ok) return lock;
  std::copy(bytes.begin(), bytes.end(), chip.flash().begin());
  chip.lockBits() = bits;
  return {};
}

ImageResult SaveImage(const std::string& path, const SimChip& chip) {
  const auto flash = chip.flash();
  ImageResult image = WriteWhole(path, reinterpret_cast<const char*>(flash.data()), flash.size());
  if (!image.ok) return image;
  const std::string line = LockBitsText(chip.lockBits()) + "\n";
  return WriteWhole(LockPath(path), line.data(), line.size());
}
