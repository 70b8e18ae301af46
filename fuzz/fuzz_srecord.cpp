#include "files/record_readers.h"
#include "fuzz_record_reader.h"

using namespace r5x;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzRecordReader(data, size, StoreSRecord);
}
