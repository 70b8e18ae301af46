#pragma once
// A record file read as text, line by line, from blocks of bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// Lines are kept to this many characters; the rest of a longer line is skipped.
constexpr size_t kMaxRecordLine = 255;

class RecordText {
 public:
  // Fills the block with the next bytes of the file and returns how many; 0 at its end.
  using BlockSource = std::function<size_t(std::span<uint8_t>)>;
  explicit RecordText(BlockSource source) : source_(std::move(source)) {}

  // The next line, without its end, cut to kMaxRecordLine characters. A line ends at a
  // carriage return (a line feed right after it belongs to it) or at a line feed alone.
  // False once the text has ended: at the end of the file or at a Ctrl-Z (1A hex).
  bool NextLine(std::string& line);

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
