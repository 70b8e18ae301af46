#pragma once
// A front end for tests: keys come from a script, the screen is read back as text and
// attributes, beeps are counted. A script that runs dry ends the input.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_console.h"

namespace r5x {

class HeadlessConsole : public ConsoleDevice {
 public:
  // Appends keys. Plain characters stand for themselves; names in angle brackets for
  // the others: <Enter> <Esc> <BS> <Tab> <Up> <Down> <Left> <Right> <Home> <End> <PgUp>
  // <PgDn> <CtrlHome> <CtrlEnd> <AltA>..<AltZ> <F1>..<F10> <lt> (a literal '<').
  void Type(std::string_view script);
  void TypeByte(int byte) { keys_.push_back(byte); }
  size_t KeysLeft() const { return keys_.size(); }

  int ReadByte() override;
  void Beep() override { ++beeps_; }
  void Show(const Screen& screen) override;
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }

  int beeps() const { return beeps_; }
  void ResetBeeps() { beeps_ = 0; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  int keysRead() const { return keysRead_; }

  // With recording on, the screen as shown before each key is kept (once per key: the
  // scan code of an extended key does not count again).
  void RecordScreens(bool on) { record_ = on; }
  const std::vector<Screen>& screens() const { return screens_; }

 private:
  std::deque<int> keys_;
  int beeps_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  int keysRead_ = 0;
  bool record_ = false;
  bool midExtended_ = false;
  std::vector<Screen> screens_;
};

// The characters of `length` cells from (column, row), 1-based screen positions.
std::string TextAt(const Screen& screen, int column, int row, int length);
std::string RowText(const Screen& screen, int row);
uint8_t AttrAt(const Screen& screen, int column, int row);
// True when every cell of the run is on the screen and has this attribute.
bool RunHasAttr(const Screen& screen, int column, int row, int length, uint8_t attr);
// All 25 rows as text, for failure messages.
std::string ScreenText(const Screen& screen);

}  // namespace r5x
