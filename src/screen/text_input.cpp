#include "screen/text_input.h"

#include "screen/primitives.h"

namespace r5x {

CharSet MakeCharSet(std::string_view chars) {
  CharSet set;
  for (char c : chars) set.set(static_cast<uint8_t>(c));
  return set;
}

void ReadLine(TextConsole& con, std::string& text, int maxLength) {
  text.clear();
  for (;;) {
    const uint8_t ch = con.ReadKey();
    if (ch == Key::Enter) return;
    if (ch == Key::Esc) {
      text = EscText;
      return;
    }
    if (ch == Key::Backspace) {
      if (text.empty()) {
        con.WriteChar(Control::Beep);
      } else {
        con.WriteChar(Control::Back);
        text.pop_back();
        con.WriteChar(' ');
        con.WriteChar(Control::Back);
      }
    } else if (ch >= 32 && ch <= 127 && static_cast<int>(text.size()) < maxLength) {
      con.WriteChar(ch);
      text.push_back(static_cast<char>(ch));
    } else if (ch == 0) {
      con.WriteChar(Control::Beep);
      con.ReadKey();  // the extended key's scan code is dropped
    } else {
      con.WriteChar(Control::Beep);
    }
  }
}

uint8_t AskChoice(TextConsole& con, uint8_t& result, const CharSet& allowed, int x, int y) {
  result = 255;
  for (;;) {
    const uint8_t ch = UpCase(con.ReadKey());
    if (con.InputEnded()) {  // nobody is left to answer
      result = Key::Esc;
      return result;
    }
    if (ch == Key::Esc && allowed.test(Key::Esc)) {
      result = Key::Esc;
      return result;
    }
    if (ch == 0) {
      con.ReadKey();
      con.WriteChar(Control::Beep);
      continue;
    }
    if (ch == Key::Enter) continue;
    con.GotoXY(x, y);
    con.WriteChar(ch);
    con.GotoXY(x, y);
    if (allowed.test(ch)) {
      result = ch;
      return result;
    }
    result = 255;
    con.WriteChar(Control::Beep);
  }
}

uint8_t UpCase(uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<uint8_t>(ch - 32) : ch; }

}  // namespace r5x
