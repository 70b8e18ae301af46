// The key decoder on the fuzzer's bytes as a terminal's input: the first byte picks UTF-8
// or not and where the escape delay runs out, the rest are the bytes typed. Whole or byte by
// byte, the decoder never gives more keys than bytes came, and once the delay has run out
// with nothing more to come, nothing is left waiting.

#include <cstdlib>
#include <string_view>

#include "console/key_decoder.h"

using namespace r5x;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  const unsigned timeoutEvery = data[0] >> 1;  // 0: the delay runs out only at the end
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  if (DecodeKeys(bytes, utf8).size() > bytes.size()) std::abort();

  KeyDecoder decoder(utf8);
  size_t keys = 0;
  const auto drain = [&](bool timedOut) {
    while (decoder.Next(timedOut)) {
      if (++keys > bytes.size()) std::abort();
    }
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    decoder.Push(static_cast<uint8_t>(bytes[i]));
    drain(timeoutEvery != 0 && i % timeoutEvery == 0);
  }
  drain(true);
  if (decoder.Pending()) std::abort();
  return 0;
}
