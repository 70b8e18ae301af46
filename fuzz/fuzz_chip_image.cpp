// The simulated chip's image and lock file as --image reads them, with the fuzzer's bytes
// as their contents: the first byte picks the chip and which files exist, the second the
// length of the lock file's text, which comes next; the rest is the image. A read that
// succeeds gives exactly the files' contents and leaves them as they were; one that fails
// names a file and leaves the chip as it was.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_files.h"
#include "sim/sim_image.h"

using namespace r5x;

namespace {
std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const DeviceType type = (flags & 1) ? DeviceType::AT89C52 : DeviceType::AT89C51;
  const bool withLock = (flags & 2) != 0;
  const bool chipSized = (flags & 4) != 0;  // most images have the right size
  const bool noImage = (flags & 8) != 0;
  std::span<const uint8_t> rest(data + 2, size - 2);
  const std::span<const uint8_t> lock = rest.first(std::min<size_t>(data[1], rest.size()));
  std::vector<uint8_t> image(rest.begin() + static_cast<std::ptrdiff_t>(lock.size()), rest.end());

  const std::string path = FuzzFile("chip.bin");
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".lock");
  SimChip chip(type);
  if (chipSized) image.resize(chip.size(), 0xFF);
  if (!noImage) PutFuzzFile(path, image);
  if (withLock) PutFuzzFile(path + ".lock", lock);

  std::fill(chip.flash().begin(), chip.flash().end(), 0x5A);
  const ImageResult result = LoadImage(path, chip);
  if (!result.ok) {
    if (result.message.rfind(path, 0) != 0) std::abort();  // names the file
    if (std::any_of(chip.flash().begin(), chip.flash().end(), [](uint8_t b) { return b != 0x5A; }))
      std::abort();
    return 0;
  }
  if (noImage) image.assign(chip.size(), 0xFF);  // created erased
  if (!std::equal(image.begin(), image.end(), chip.flash().begin(), chip.flash().end()))
    std::abort();
  if (Slurp(path) != image) std::abort();
  LockBits expected{};
  std::string error;
  const std::string text(lock.begin(), lock.end());
  if (withLock && !noImage && !ParseLockBits(text, expected, error)) std::abort();
  if (chip.lockBits() != expected) std::abort();
  if (withLock && !noImage &&
      Slurp(path + ".lock") != std::vector<uint8_t>(lock.begin(), lock.end()))
    std::abort();
  return 0;
}
