// The guard of the tests that use /dev/full and /dev/zero: only a character device will do.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/device_files.h"

namespace {

TEST(CharacterDeviceGuard, OnlyACharacterDeviceWillDo) {
  const std::string regular = ::testing::TempDir() + "r5x-not-a-device";
  std::ofstream(regular) << "x";
  EXPECT_EQ(NotACharacterDevice(regular), regular + " is not a character device");
  std::remove(regular.c_str());
  EXPECT_EQ(NotACharacterDevice(regular), regular + " is missing");
  EXPECT_EQ(NotACharacterDevice("/dev/null"), "");
}

}  // namespace
