#include "formats/record_text.h"

namespace r5x {

namespace {
constexpr int kCarriageReturn = 0x0D, kLineFeed = 0x0A, kCtrlZ = 0x1A;
}

int RecordText::Peek() {
  if (pos_ == size_ && !sourceEnded_) {
    pos_ = 0;
    size_ = source_(block_);
    if (size_ > block_.size()) size_ = block_.size();  // never trust a count past the block
    sourceEnded_ = size_ == 0;
  }
  if (pos_ == size_) return kEnd;
  const int ch = block_[pos_];
  return ch == kCtrlZ ? kEnd : ch;  // a Ctrl-Z ends the text and is never passed
}

// Consumes a line end starting with `ch` (already peeked); false when ch ends no line.
bool RecordText::TakeLineEnd(int ch) {
  if (ch != kCarriageReturn && ch != kLineFeed) return false;
  Advance();
  if (ch == kCarriageReturn && Peek() == kLineFeed) Advance();
  return true;
}

void RecordText::SkipRestOfLine() {
  for (int ch = Peek(); ch != kEnd && !TakeLineEnd(ch); ch = Peek()) Advance();
}

bool RecordText::NextLine(std::string& line) {
  if (cutLine_) SkipRestOfLine();
  cutLine_ = false;
  line.clear();
  if (Peek() == kEnd) return false;
  for (int ch = Peek(); ch != kEnd && !TakeLineEnd(ch); ch = Peek()) {
    if (line.size() == kMaxRecordLine) {
      // The rest is skipped only when the next line is asked for, so a load that stops
      // on this line reads no further.
      cutLine_ = true;
      break;
    }
    line.push_back(static_cast<char>(ch));
    Advance();
  }
  return true;
}

}  // namespace r5x
