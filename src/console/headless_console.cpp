#include "console/headless_console.h"

#include <algorithm>
#include <map>

#include "console/keys.h"

namespace r5x {

namespace {
// Extended keys by name, with their PC scan codes.
const std::map<std::string, int, std::less<>>& ScanCodes() {
  static const std::map<std::string, int, std::less<>> codes = [] {
    std::map<std::string, int, std::less<>> m{{"Up", 72},    {"Down", 80},      {"Left", 75},
                                              {"Right", 77}, {"Home", 71},      {"End", 79},
                                              {"PgUp", 73},  {"PgDn", 81},      {"Ins", 82},
                                              {"Del", 83},   {"CtrlHome", 119}, {"CtrlEnd", 117}};
    const std::string_view altRow[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int altFirst[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
      for (size_t i = 0; i < altRow[r].size(); ++i)
        m[std::string("Alt") + altRow[r][i]] = altFirst[r] + static_cast<int>(i);
    for (int f = 1; f <= 10; ++f) {
      std::string name = "F";  // appended, not prepended: no copy of the number within itself
      name += std::to_string(f);
      m[name] = 58 + f;
    }
    return m;
  }();
  return codes;
}

const std::map<std::string, int, std::less<>>& PlainKeys() {
  static const std::map<std::string, int, std::less<>> keys{
      {"Enter", Key::Enter}, {"Esc", Key::Esc}, {"BS", Key::Backspace}, {"Tab", 9}, {"lt", '<'}};
  return keys;
}
}  // namespace

void HeadlessConsole::Type(std::string_view script) {
  for (size_t i = 0; i < script.size(); ++i) {
    const size_t close = script[i] == '<' ? script.find('>', i) : std::string_view::npos;
    if (close != std::string_view::npos) {
      const std::string_view name = script.substr(i + 1, close - i - 1);
      if (auto plain = PlainKeys().find(name); plain != PlainKeys().end()) {
        keys_.push_back(plain->second);
        i = close;
        continue;
      }
      if (auto scan = ScanCodes().find(name); scan != ScanCodes().end()) {
        keys_.push_back(0);
        keys_.push_back(scan->second);
        i = close;
        continue;
      }
    }
    keys_.push_back(static_cast<uint8_t>(script[i]));
  }
}

int HeadlessConsole::ReadByte() {
  if (keys_.empty()) return kInputEnded;
  const int key = keys_.front();
  keys_.pop_front();
  ++keysRead_;
  midExtended_ = key == 0 && !midExtended_;
  return key;
}

void HeadlessConsole::Show(const Screen& screen) {
  if (record_ && !midExtended_) screens_.push_back(screen);
}

std::string TextAt(const Screen& screen, int column, int row, int length) {
  std::string text;
  if (row < 1 || row > kScreenRows) return text;
  for (int c = std::max(column, 1); c < column + length && c <= kScreenColumns; ++c)
    text.push_back(static_cast<char>(screen.at(c, row).ch));
  return text;
}

std::string RowText(const Screen& screen, int row) {
  return TextAt(screen, 1, row, kScreenColumns);
}

uint8_t AttrAt(const Screen& screen, int column, int row) { return screen.at(column, row).attr; }

bool RunHasAttr(const Screen& screen, int column, int row, int length, uint8_t attr) {
  if (row < 1 || row > kScreenRows || column < 1 || column + length - 1 > kScreenColumns)
    return false;  // part of the run is off the screen
  for (int c = column; c < column + length; ++c)
    if (screen.at(c, row).attr != attr) return false;
  return true;
}

std::string ScreenText(const Screen& screen) {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    text += RowText(screen, row);
    text += '\n';
  }
  return text;
}

}  // namespace r5x
