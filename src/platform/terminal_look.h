#pragma once
// How a PC screen cell looks in a curses terminal: its code page 437 glyph and the
// colours of its attribute byte.

#include <array>

#include "platform/terminal_curses.h"
#include "platform/text_console.h"

namespace r5x {

// What the terminal can show of the 16 PC colours.
enum class ColourDepth {
  Mono,     // no colour: light backgrounds as reverse video, bright as bold
  Eight,    // 8 colours: bright foregrounds as bold
  Sixteen,  // 16 colours: bright foregrounds as colours 8 to 15
};

// Starts colour when the terminal has it and sets up one pair for every foreground and
// background; call once after the screen is open.
ColourDepth SetUpColours();

class CellLook {
 public:
  // `unicode`: the terminal shows every glyph (a UTF-8 locale); otherwise glyphs the
  // locale cannot encode fall back to the terminal's line drawing set or to ASCII.
  CellLook(ColourDepth depth, bool unicode);

  cchar_t Of(Cell cell) const;

 private:
  struct Colours {
    short pair;
    attr_t attrs;
  };
  Colours ColoursOf(uint8_t attr) const;

  ColourDepth depth_;
  std::array<wchar_t, 256> glyph_{};
  std::array<attr_t, 256> glyphAttrs_{};  // A_ALTCHARSET for line drawing fallbacks
};

}  // namespace r5x
