#pragma once
// Runs a record handler over the fuzzer's bytes as a record file, in blocks of 512.

#include <algorithm>
#include <cstdlib>

#include "formats/format_table.h"
#include "fuzz_input.h"

using namespace r5x;

inline int FuzzRecordReader(const uint8_t* data, size_t size, RecordHandler handler) {
  const FuzzInput input = SplitFuzzInput(data, size);
  auto buffer = ErasedBuffer();
  int32_t editorStart = 0;
  size_t pos = 0;
  RecordText text([&](std::span<uint8_t> block) {
    const size_t count = std::min(block.size(), input.file.size() - pos);
    std::copy_n(input.file.begin() + static_cast<std::ptrdiff_t>(pos), count, block.begin());
    pos += count;
    return count;
  });
  RecordState state(*buffer, editorStart, input.number);
  const RecordError error = StoreRecordLines(text, handler, state);
  // Without an error the load reads the whole text: the file, or up to a Ctrl-Z.
  const bool ctrlZ = std::find(input.file.begin(), input.file.end(), 0x1A) != input.file.end();
  if (error == RecordError::None && !ctrlZ && pos != input.file.size()) std::abort();
  return 0;
}
