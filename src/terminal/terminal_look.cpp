#include "terminal/terminal_look.h"

#include <climits>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "console/cp437.h"

namespace r5x {

namespace {
// The PC numbers its colours blue-green-red, curses red-green-blue.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

constexpr int kSixteenPairs = 16 * 8;
constexpr int kEightPairs = 8 * 8;
constexpr int kWhiteOnBlack = 7;  // the combination curses keeps in pair 0

short SixteenPair(int fg, int bg) { return static_cast<short>(1 + bg * 16 + fg); }

// With only 64 pairs, pair 0 (white on black) must carry one combination: the
// white-on-black one, whose own slot then holds black on black.
short EightPair(int fg, int bg) {
  const int k = bg * 8 + (fg & 7);
  if (k == kWhiteOnBlack) return 0;
  return static_cast<short>(k == 0 ? kWhiteOnBlack : k);
}

short Colour16(int pc) { return static_cast<short>(kCursesColour[pc & 7] + (pc & 8)); }

bool Encodable(wchar_t ch) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, ch, &state) != static_cast<size_t>(-1);
}

// How the box, shade and arrow glyphs look without Unicode (each entry: the codes it
// stands for): the terminal's line drawing set, and the plain ASCII character for
// terminals without one (curses itself shows that one where the set lacks the glyph).
struct Fallback {
  std::string_view codes;
  const cchar_t* lineDrawing;
  char ascii;
};

// Built at each call: curses makes its line drawing set when the screen opens.
std::optional<Fallback> FallbackOf(uint8_t code) {
  const Fallback table[] = {
      {"\xC4", WACS_HLINE, '-'},
      {"\xCD", WACS_HLINE, '='},
      {"\xB3\xBA", WACS_VLINE, '|'},
      {"\xDA\xC9\xD5\xD6", WACS_ULCORNER, '+'},
      {"\xBF\xBB\xB8\xB7", WACS_URCORNER, '+'},
      {"\xC0\xC8\xD4\xD3", WACS_LLCORNER, '+'},
      {"\xD9\xBC\xBE\xBD", WACS_LRCORNER, '+'},
      {"\xC3\xCC\xC6\xC7", WACS_LTEE, '+'},
      {"\xB4\xB9\xB5\xB6", WACS_RTEE, '+'},
      {"\xC2\xCB\xD1\xD2", WACS_TTEE, '+'},
      {"\xC1\xCA\xCF\xD0", WACS_BTEE, '+'},
      {"\xC5\xCE\xD8\xD7", WACS_PLUS, '+'},
      {"\xB0", WACS_CKBOARD, '.'},
      {"\xB1", WACS_CKBOARD, ':'},
      {"\xB2", WACS_CKBOARD, '%'},
      {"\xDB\xDC\xDD\xDE\xDF\xFE", WACS_BLOCK, '#'},
      {"\x18\x1E", WACS_UARROW, '^'},
      {"\x19\x1F", WACS_DARROW, 'v'},
      {"\x1A\x10", WACS_RARROW, '>'},
      {"\x1B\x11", WACS_LARROW, '<'},
      {"\x04", WACS_DIAMOND, '+'},
      {"\x07\xF9\xFA", WACS_BULLET, 'o'},
      {"\xF8", WACS_DEGREE, '\''},
      {"\xF1", WACS_PLMINUS, '#'},
      {"\xF2", WACS_GEQUAL, '>'},
      {"\xF3", WACS_LEQUAL, '<'},
      {"\xE3", WACS_PI, '*'},
      {"\x9C", WACS_STERLING, 'f'},
  };
  for (const Fallback& entry : table) {
    if (entry.codes.find(static_cast<char>(code)) != std::string_view::npos) return entry;
  }
  return std::nullopt;
}
}  // namespace

ColourDepth SetUpColours() {
  if (!has_colors() || start_color() == ERR) return ColourDepth::Mono;
  if (COLORS >= 16 && COLOR_PAIRS > kSixteenPairs) {
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) init_pair(SixteenPair(fg, bg), Colour16(fg), Colour16(bg));
    }
    return ColourDepth::Sixteen;
  }
  if (COLORS >= 8 && COLOR_PAIRS >= kEightPairs) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        if (const short pair = EightPair(fg, bg); pair != 0) {
          init_pair(pair, kCursesColour[fg], kCursesColour[bg]);
        }
      }
    }
    return ColourDepth::Eight;
  }
  return ColourDepth::Mono;
}

GlyphSet ChooseGlyphSet(const GlyphSetHints& hints) {
  if (hints.utf8Locale) return GlyphSet::Unicode;
  // The Linux console, in the UTF-8 mode Debian starts it in, ignores the switch to the
  // line drawing set and shows "lqqqk" (curses takes it as broken too); so does a
  // terminal the user marks with NCURSES_NO_UTF8_ACS.
  const bool setIgnored = hints.term.starts_with("linux") || hints.noUtf8Acs;
  if (hints.terminalHasLineDrawing && !setIgnored) return GlyphSet::LineDrawing;
  return GlyphSet::Ascii;
}

std::string GlyphSetNotice(GlyphSet set, std::string_view codeset) {
  const std::string start = "r5x: the locale's character set is " + std::string(codeset) +
                            ", not UTF-8, so lines, shades and arrows are drawn ";
  const std::string hint = " (LANG=C.UTF-8 shows the PC's own glyphs)";
  switch (set) {
    case GlyphSet::Unicode:
      break;
    case GlyphSet::LineDrawing:
      return start + "with the terminal's line drawing set" + hint;
    case GlyphSet::Ascii:
      return start + "in plain ASCII (+ - = | # < > ^ v)" + hint;
  }
  return "";
}

CellLook::CellLook(ColourDepth depth, GlyphSet set) : depth_(depth) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    const auto glyph = static_cast<wchar_t>(Cp437Glyph(c));
    const std::optional<Fallback> fallback = FallbackOf(c);
    if (set == GlyphSet::Unicode || Encodable(glyph)) {
      glyph_[c] = glyph;
    } else if (fallback && set == GlyphSet::LineDrawing) {
      wchar_t text[CCHARW_MAX + 1] = {};
      short pair = 0;
      getcchar(fallback->lineDrawing, text, &glyphAttrs_[c], &pair, nullptr);
      glyph_[c] = text[0];
    } else if (fallback) {
      glyph_[c] = static_cast<wchar_t>(fallback->ascii);
    } else {
      glyph_[c] = L'?';
    }
  }
}

CellLook::Colours CellLook::ColoursOf(uint8_t attr) const {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 7;
  const attr_t blink = (attr & 0x80) ? A_BLINK : A_NORMAL;
  switch (depth_) {
    case ColourDepth::Sixteen:
      return {SixteenPair(fg, bg), blink};
    case ColourDepth::Eight:
      return {EightPair(fg, bg), blink | ((fg & 8) ? A_BOLD : A_NORMAL)};
    case ColourDepth::Mono:
      break;
  }
  // Black on a colour, and anything on light grey, is dark on light: reverse video.
  const bool light = bg == 7 || (bg != 0 && (fg & 7) == 0);
  return {0, blink | (light ? A_REVERSE : A_NORMAL) | ((fg & 8) ? A_BOLD : A_NORMAL)};
}

cchar_t CellLook::Of(Cell cell) const {
  const Colours colours = ColoursOf(cell.attr);
  const wchar_t text[2] = {glyph_[cell.ch], L'\0'};
  cchar_t out{};
  setcchar(&out, text, colours.attrs | glyphAttrs_[cell.ch], colours.pair, nullptr);
  return out;
}

}  // namespace r5x
