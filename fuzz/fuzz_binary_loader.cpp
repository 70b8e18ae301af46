// The binary loader as the Load dialog calls it, on a file with the fuzzer's bytes: the
// first byte picks the load method, the next four the start address, the rest is the
// file. The buffer must end up as the method's byte selection from the start address on,
// up to the first byte that falls outside it, and nothing else.

#include <algorithm>
#include <cstdlib>

#include "console/headless_console.h"
#include "files/load_dialog.h"
#include "fuzz_files.h"
#include "fuzz_input.h"

using namespace r5x;

namespace {

// The bytes the method takes from the file, in order.
bool Taken(uint8_t method, size_t position) {
  if (method == kLoadOdd) return position % 2 == 1;
  if (method == kLoadEven) return position % 2 == 0;
  return true;
}

DataBuffer Expected(uint8_t method, int32_t start, std::span<const uint8_t> file) {
  DataBuffer buffer;
  buffer.fill(0xFF);
  int64_t address = start;
  for (size_t position = 0; position < file.size(); ++position) {
    if (!Taken(method, position)) continue;
    if (address < 0 || address > kBufferTop) break;
    buffer[static_cast<size_t>(address++)] = file[position];
  }
  return buffer;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t method = static_cast<uint8_t>(data[0] % 4);  // 0 is not a method: as All
  const FuzzInput input = SplitFuzzInput(data + 1, size - 1);
  const std::string path = FuzzFile("load.bin");
  PutFuzzFile(path, input.file);

  HeadlessConsole device;  // no keys: the overflow message's key wait ends at once
  TextConsole console(device);
  console.Start();
  const std::unique_ptr<DataBuffer> buffer = ErasedBuffer();
  int32_t editorStart = 0;
  bool loadErrorFlag = false;
  const LoadTarget target{console, *buffer, editorStart, loadErrorFlag};
  if (LoadBinaryFile(target, method, path, input.number) != 0) std::abort();
  if (editorStart != input.number) std::abort();
  if (*buffer != Expected(method, input.number, input.file)) std::abort();
  return 0;
}
