/*
 * Hands the fuzzer's bytes, unchanged, to the shared FuzzRecordReader with StoreIntelHexRecord
 * plugged in.
 */
#include "formats/format_table.h"
#include "fuzz_record_reader.h"

using namespace r5x;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzRecordReader(data, size, StoreIntelHexRecord);
}
