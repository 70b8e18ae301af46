#pragma once
// How a PC screen cell looks in a curses terminal: its code page 437 glyph and the
// colours of its attribute byte.

#include <array>
#include <string>
#include <string_view>

#include "console/text_console.h"
#include "terminal/terminal_curses.h"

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

// What shows the glyphs that the locale cannot encode (box lines, shades, arrows).
enum class GlyphSet {
  Unicode,      // a UTF-8 locale: every glyph as itself
  LineDrawing,  // the terminal's alternate character set
  Ascii,        // plain ASCII: + - = | # < > ^ v
};

struct GlyphSetHints {
  bool utf8Locale = false;
  std::string_view term;                // $TERM
  bool terminalHasLineDrawing = false;  // terminfo describes a line drawing set
  bool noUtf8Acs = false;               // NCURSES_NO_UTF8_ACS is set and not 0
};

GlyphSet ChooseGlyphSet(const GlyphSetHints& hints);

// The line said once at the start when the locale is not UTF-8; empty for Unicode.
std::string GlyphSetNotice(GlyphSet set, std::string_view codeset);

class CellLook {
 public:
  // Glyphs the locale can encode are shown as themselves; the others as `set` gives.
  CellLook(ColourDepth depth, GlyphSet set);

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
