#pragma once
// A record file read as text, line by line, from blocks of bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace r5x {

// The longest line a record takes: an Intel HEX record of 255 data bytes, ":" and two
// digits each for the count, the two address bytes, the type, the data and the
// checksum. No S-record is longer (at most 2 + 2 * 256 characters). A longer line is
// no record; only this much of it is kept.
constexpr size_t kMaxRecordLine = 1 + 2 * (1 + 2 + 1 + 255 + 1);

class RecordText {
 public:
  // Fills the block with the next bytes of the file and returns how many; 0 at its end.
  using BlockSource = std::function<size_t(std::span<uint8_t>)>;
  explicit RecordText(BlockSource source) : source_(std::move(source)) {}

  // The next line, without its end, cut to kMaxRecordLine characters. A line ends at a
  // carriage return (a line feed right after it belongs to it) or at a line feed alone.
  // False once the text has ended: at the end of the file or at a Ctrl-Z (1A hex).
  bool NextLine(std::string& line);
  // The last line was longer than kMaxRecordLine and was cut.
  bool LastLineCut() const { return cutLine_; }

 private:
  static constexpr int kEnd = -1;
  int Peek();
  void Advance() { ++pos_; }
  void SkipRestOfLine();
  bool TakeLineEnd(int ch);

  BlockSource source_;
  std::array<uint8_t, 512> block_{};
  size_t pos_ = 0;
  size_t size_ = 0;
  bool sourceEnded_ = false;
  bool cutLine_ = false;  // the last line was cut; its rest is still to skip
};

}  // namespace r5x
