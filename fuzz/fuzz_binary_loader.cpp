// The binary loader's block loop over the fuzzer's bytes: the first byte picks the load
// method, the next four the start address, the rest is the file.

#include <algorithm>
#include <cstdlib>

#include "files/binary_blocks.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t method = static_cast<uint8_t>(data[0] % 4);  // 0 is not a method: as All
  const FuzzInput input = SplitFuzzInput(data + 1, size - 1);
  auto buffer = ErasedBuffer();
  BinaryLoadState state{method, input.number};
  size_t pos = 0;
  while (WantsNextBlock(state) && pos < input.file.size()) {
    const size_t count = std::min(kFileBlockSize, input.file.size() - pos);
    StoreBinaryBlock(input.file.subspan(pos, count), *buffer, state);
    pos += count;
  }
  if (!state.overflow && state.address < input.number) std::abort();  // never moves back
  return 0;
}
