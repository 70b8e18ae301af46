// The machine's /dev/full and /dev/zero, which some tests write to or read from: a test
// uses one only where it is a character device, since on a machine where it is a
// regular file a test would write into that file (or read it as a short one).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

// Why `path` cannot stand for the device: "" when it is a character device.
inline std::string NotACharacterDevice(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path + " is missing";
  if (!S_ISCHR(st.st_mode)) return path + " is not a character device";
  return "";
}

#define SKIP_UNLESS_CHARACTER_DEVICE(path)                             \
  if (const std::string why = NotACharacterDevice(path); !why.empty()) \
  GTEST_SKIP() << why << ", so this test does not use it"
