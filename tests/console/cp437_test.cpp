#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

using namespace r5x;

namespace {

struct GlyphCase {
  uint8_t code;
  char32_t glyph;
};

// Unicode's CP437 table (and the IBM glyphs of the control codes).
constexpr GlyphCase kGlyphs[] = {
    // Single and double box drawing, as the frames use them.
    {0xDA, U'\u250C'},
    {0xBF, U'\u2510'},
    {0xC0, U'\u2514'},
    {0xD9, U'\u2518'},
    {0xC4, U'\u2500'},
    {0xB3, U'\u2502'},
    {0xC9, U'\u2554'},
    {0xBB, U'\u2557'},
    {0xC8, U'\u255A'},
    {0xBC, U'\u255D'},
    {0xCD, U'\u2550'},
    {0xBA, U'\u2551'},
    {0xD5, U'\u2552'},
    {0xB8, U'\u2555'},
    {0xD4, U'\u2558'},
    {0xBE, U'\u255B'},
    {0xD6, U'\u2553'},
    {0xB7, U'\u2556'},
    {0xD3, U'\u2559'},
    {0xBD, U'\u255C'},
    {0xC5, U'\u253C'},
    {0xCE, U'\u256C'},
    {0xD8, U'\u256A'},
    {0xD7, U'\u256B'},
    // Shades and blocks.
    {0xB0, U'\u2591'},
    {0xB1, U'\u2592'},
    {0xB2, U'\u2593'},
    {0xDB, U'\u2588'},
    {0xDC, U'\u2584'},
    {0xDD, U'\u258C'},
    {0xDE, U'\u2590'},
    {0xDF, U'\u2580'},
    {0xFE, U'\u25A0'},
    // The graphic characters of codes 1 to 31 and 127.
    {1, U'\u263A'},
    {2, U'\u263B'},
    {3, U'\u2665'},
    {4, U'\u2666'},
    {5, U'\u2663'},
    {6, U'\u2660'},
    {7, U'\u2022'},
    {8, U'\u25D8'},
    {9, U'\u25CB'},
    {10, U'\u25D9'},
    {11, U'\u2642'},
    {12, U'\u2640'},
    {13, U'\u266A'},
    {14, U'\u266B'},
    {15, U'\u263C'},
    {16, U'\u25BA'},
    {17, U'\u25C4'},
    {18, U'\u2195'},
    {19, U'\u203C'},
    {20, U'\u00B6'},
    {21, U'\u00A7'},
    {22, U'\u25AC'},
    {23, U'\u21A8'},
    {24, U'\u2191'},
    {25, U'\u2193'},
    {26, U'\u2192'},
    {27, U'\u2190'},
    {28, U'\u221F'},
    {29, U'\u2194'},
    {30, U'\u25B2'},
    {31, U'\u25BC'},
    {127, U'\u2302'},
    // ASCII stands for itself.
    {' ', U' '},
    {'A', U'A'},
    {'z', U'z'},
    {'~', U'~'},
    {'0', U'0'},
    // Letters and signs of the upper half.
    {0x80, U'\u00C7'},
    {0x81, U'\u00FC'},
    {0x8E, U'\u00C4'},
    {0x9B, U'\u00A2'},
    {0x9E, U'\u20A7'},
    {0x9F, U'\u0192'},
    {0xA9, U'\u2310'},
    {0xE0, U'\u03B1'},
    {0xE1, U'\u00DF'},
    {0xE6, U'\u00B5'},
    {0xEC, U'\u221E'},
    {0xF0, U'\u2261'},
    {0xF8, U'\u00B0'},
    {0xF9, U'\u2219'},
    {0xFA, U'\u00B7'},
    {0xFB, U'\u221A'},
    {0xFC, U'\u207F'},
    {0xFD, U'\u00B2'},
    // Code 0 and 255 (no-break space) are shown blank.
    {0, U' '},
    {255, U' '},
};

TEST(Cp437, GlyphsMatchTheStandardTable) {
  for (const auto& c : kGlyphs) {
    EXPECT_EQ(Cp437Glyph(c.code), c.glyph) << "code " << int(c.code);
  }
}

TEST(Cp437, EveryCodeHasItsOwnPrintableGlyphExceptTheBlanks) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = Cp437Glyph(static_cast<uint8_t>(code));
    EXPECT_GE(glyph, U' ') << "code " << code;  // never a control character
    if (code != 0 && code != 32 && code != 255) {
      EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
    }
  }
}

TEST(Cp437, TypedCharactersMapBackToTheirCodes) {
  for (int code = 128; code < 255; ++code) {
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<uint8_t>(code))), code);
  }
  EXPECT_EQ(Cp437FromUnicode(U'\u00E4'), 0x84);  // ä
  EXPECT_EQ(Cp437FromUnicode(U'\u00A0'), 255);
  EXPECT_EQ(Cp437FromUnicode(U'a'), 'a');
  EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), -1);  // the euro sign is not in the code page
  EXPECT_EQ(Cp437FromUnicode(U'\u00C0'), -1);  // nor is À
}

}  // namespace
