// The binary loader's byte selection, block by block.

#include <gtest/gtest.h>

#include <vector>

#include "formats/binary.h"
#include "support/record_texts.h"

using namespace r5x;

namespace {

// Feeds byte vectors to the binary loader's block step, without files, and checks which bytes
// reach the buffer, where loading stops and when overflow is set. One BinaryLoadState goes through
// all blocks of a load, so the file position and the address run on from block to block. The
// buffer starts as 0xFF, which marks the places where nothing was stored.
struct BinaryResult {
  DataBuffer buffer{};
  BinaryLoadState state;
  int blocksRead = 0;
};

// Runs the block loop as the loader does: a block only while WantsNextBlock.
BinaryResult LoadBlocks(const std::vector<uint8_t>& file, uint8_t method, int64_t start,
                        size_t blockSize = kFileBlockSize) {
  BinaryResult result;
  result.buffer.fill(0xFF);
  result.state.loadMethod = method;
  result.state.address = start;
  // The state is asked before each block, so a full buffer ends the loop without an overflow;
  // overflow needs a block that is already being stored.
  for (size_t pos = 0; pos < file.size() && WantsNextBlock(result.state); pos += blockSize) {
    const size_t count = std::min(blockSize, file.size() - pos);
    StoreBinaryBlock(std::span(file).subspan(pos, count), result.buffer, result.state);
    ++result.blocksRead;
  }
  return result;
}

TEST(BinaryBlocks, SelectsOddEvenOrAllBytes) {
  const std::vector<uint8_t> file{0x00, 0x11, 0x22, 0x33, 0x44};
  struct Case {
    uint8_t method;
    std::vector<uint8_t> stored;
  } cases[] = {
      {kLoadOdd, {0x11, 0x33}},
      {kLoadEven, {0x00, 0x22, 0x44}},
      {kLoadAll, {0x00, 0x11, 0x22, 0x33, 0x44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    const BinaryResult got = LoadBlocks(file, c.method, 0);
    for (size_t i = 0; i < c.stored.size(); ++i) EXPECT_EQ(got.buffer[i], c.stored[i]);
    // The byte after the last stored one still holds the fill, so no extra byte was taken.
    EXPECT_EQ(got.buffer[c.stored.size()], 0xFF);
    EXPECT_FALSE(got.state.overflow);
  }
}

TEST(BinaryBlocks, TheFilePositionRunsOnAcrossBlocks) {
  // Any block split gives the bytes at odd (or even) file positions, never restarted.
  const std::vector<uint8_t> file = record_texts::PatternBytes(1537);
  for (const uint8_t method : {kLoadOdd, kLoadEven}) {
    // Odd block sizes make the blocks start at odd and even file positions in turn. With 511 the
    // second block starts at position 511, so its first byte belongs to the odd bytes.
    for (const size_t blockSize : {size_t{512}, size_t{511}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(testing::Message() << "method " << int{method} << " block " << blockSize);
      const BinaryResult got = LoadBlocks(file, method, 0x10, blockSize);
      const size_t first = method == kLoadOdd ? 1 : 0;
      size_t k = 0;
      for (size_t pos = first; pos < file.size(); pos += 2, ++k)
        ASSERT_EQ(got.buffer[0x10 + k], file[pos]) << "file position " << pos;
      EXPECT_EQ(got.buffer[0x10 + k], 0xFF);
      EXPECT_EQ(got.buffer[0x0F], 0xFF);
    }
  }
}

TEST(BinaryBlocks, BufferEndAndBlockBoundaries) {
  // A load that fills the buffer at a block edge just stops: 9000 bytes need 18 blocks, but 16
  // fill it. From start 1 the 16th block begins at 1 + 15 x 512 = 7681, where 511 bytes fit, so
  // its last byte overflows.
  struct Case {
    const char* name;
    size_t fileSize;
    uint8_t method;
    int64_t start;
    bool overflow;
    int blocksRead;
    int64_t stored;  // bytes expected from `start` on
  } cases[] = {
      {"All, 8192 bytes fill the buffer", 8192, kLoadAll, 0, false, 16, 8192},
      {"All, 9000 bytes: stops before block 17", 9000, kLoadAll, 0, false, 16, 8192},
      {"All, start 1: the 16th block overflows", 8192, kLoadAll, 1, true, 16, 8191},
      {"Odd, 16384 bytes fill the buffer", 16384, kLoadOdd, 0, false, 32, 8192},
      {"Even, 16384 bytes fill the buffer", 16384, kLoadEven, 0, false, 32, 8192},
      {"Even, 16385 bytes: stops at the block edge, no overflow", 16385, kLoadEven, 0, false, 32,
       8192},
      {"start 2000 reads nothing", 100, kLoadAll, 0x2000, false, 0, 0},
      {"start 1FFF takes one byte, then overflows", 100, kLoadAll, 0x1FFF, true, 1, 1},
      {"negative start overflows at once", 100, kLoadAll, -1, true, 1, 0},
      {"empty file", 0, kLoadAll, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = record_texts::PatternBytes(c.fileSize, 3);
    const BinaryResult got = LoadBlocks(file, c.method, c.start);
    EXPECT_EQ(got.state.overflow, c.overflow);
    EXPECT_EQ(got.blocksRead, c.blocksRead);
    // The stored byte k comes from file position first + step x k: for the odd bytes, k = 2 is
    // position 5.
    const size_t step = c.method == kLoadAll ? 1 : 2;
    const size_t first = c.method == kLoadOdd ? 1 : 0;
    int64_t changed = 0;
    for (int64_t k = 0; k < c.stored; ++k)
      if (got.buffer[static_cast<size_t>(c.start + k)] ==
          file[first + step * static_cast<size_t>(k)])
        ++changed;
    EXPECT_EQ(changed, c.stored);
    // Checked for starts inside the buffer that have a byte below them; that byte must keep the
    // fill.
    if (c.start > 0 && c.start <= kBufferTop) {
      EXPECT_EQ(got.buffer[static_cast<size_t>(c.start - 1)], 0xFF);
    }
  }
}

}  // namespace
