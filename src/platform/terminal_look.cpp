#include "platform/terminal_look.h"

#include <climits>
#include <cwchar>

#include "platform/cp437.h"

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

// The terminal's line drawing set for the box, shade and arrow glyphs; nullptr for the
// others.
const cchar_t* LineDrawing(uint8_t code) {
  switch (code) {
    case 0xC4:
    case 0xCD:
      return WACS_HLINE;
    case 0xB3:
    case 0xBA:
      return WACS_VLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return WACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7:
      return WACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3:
      return WACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD:
      return WACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return WACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return WACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return WACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return WACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD8:
    case 0xD7:
      return WACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return WACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return WACS_BLOCK;
    case 24:
    case 30:
      return WACS_UARROW;
    case 25:
    case 31:
      return WACS_DARROW;
    case 26:
    case 16:
      return WACS_RARROW;
    case 27:
    case 17:
      return WACS_LARROW;
    case 4:
      return WACS_DIAMOND;
    case 7:
    case 0xF9:
    case 0xFA:
      return WACS_BULLET;
    case 0xF8:
      return WACS_DEGREE;
    case 0xF1:
      return WACS_PLMINUS;
    case 0xF2:
      return WACS_GEQUAL;
    case 0xF3:
      return WACS_LEQUAL;
    case 0xE3:
      return WACS_PI;
    case 0x9C:
      return WACS_STERLING;
    default:
      return nullptr;
  }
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

CellLook::CellLook(ColourDepth depth, bool unicode) : depth_(depth) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    const auto glyph = static_cast<wchar_t>(Cp437Glyph(c));
    if (unicode || Encodable(glyph)) {
      glyph_[c] = glyph;
    } else if (const cchar_t* line = LineDrawing(c)) {
      wchar_t text[CCHARW_MAX + 1] = {};
      short pair = 0;
      getcchar(line, text, &glyphAttrs_[c], &pair, nullptr);
      glyph_[c] = text[0];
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
