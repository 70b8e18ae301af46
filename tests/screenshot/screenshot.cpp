// Writes a picture of the real full-screen program as SVG: r5x runs on the simulated board
// in tmux, the keys given open a menu, and each cell of the pane becomes a coloured
// rectangle and its character. scripts/screenshot makes doc/screenshot.svg with it.
//
// usage: r5x_screenshot R5X_BINARY OUTPUT.svg [KEYS...]   (keys: Enter, Left, Right, Up,
// Down, Esc, or text typed as it is)

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.h"

namespace {

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kFontSize = 17;  // DejaVu Sans Mono: 10.2 wide, box lines 19.8 high

// The PC's 16 text colours, in the terminal's order (0 black, 1 red, ... 8-15 bright).
constexpr const char* kPalette[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};

std::string Colour(int index, int fallback) {
  if (index < 0 || index > 15) index = fallback;
  return kPalette[index];
}

struct Look {
  std::string fg, bg;
};

Look LookOf(const PaneCell& cell) {
  int fg = cell.fg < 0 ? 7 : cell.fg;
  int bg = cell.bg < 0 ? 0 : cell.bg;
  if (cell.bold && fg < 8) fg += 8;
  if (cell.reverse) std::swap(fg, bg);
  return {Colour(fg, 7), Colour(bg, 0)};
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Key(const std::string& name) {
  static const std::map<std::string, std::string> keys = {{"Enter", "\r"},     {"Esc", "\x1b"},
                                                          {"Up", "\x1b[A"},    {"Down", "\x1b[B"},
                                                          {"Right", "\x1b[C"}, {"Left", "\x1b[D"}};
  const auto it = keys.find(name);
  return it == keys.end() ? name : it->second;
}

// Background runs first, then the text of each cell at its own place, so that every
// glyph stands in its cell whatever the font's widths.
std::string Svg(const std::vector<PaneRow>& rows) {
  const int columns = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << columns * kCellWidth
      << "\" height=\"" << rows.size() * kCellHeight << "\" viewBox=\"0 0 " << columns * kCellWidth
      << ' ' << rows.size() * kCellHeight << "\">\n"
      << "<!-- made by scripts/screenshot from the running program; do not edit -->\n"
      << "<g shape-rendering=\"crispEdges\">\n";
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size();) {
      const std::string bg = LookOf(rows[y][x]).bg;
      size_t end = x + 1;
      while (end < rows[y].size() && LookOf(rows[y][end]).bg == bg) ++end;
      svg << "<rect x=\"" << x * kCellWidth << "\" y=\"" << y * kCellHeight << "\" width=\""
          << (end - x) * kCellWidth << "\" height=\"" << kCellHeight << "\" fill=\"" << bg
          << "\"/>\n";
      x = end;
    }
  }
  svg << "</g>\n<g font-family=\"DejaVu Sans Mono, Liberation Mono, monospace\" font-size=\""
      << kFontSize << "\" text-anchor=\"middle\">\n";
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const PaneCell& cell = rows[y][x];
      if (cell.text == " " || cell.text.empty()) continue;
      svg << "<text x=\"" << x * kCellWidth + kCellWidth / 2 << "\" y=\"" << y * kCellHeight + 16
          << "\" fill=\"" << LookOf(cell).fg << "\">" << Escaped(cell.text) << "</text>\n";
    }
  }
  svg << "</g>\n</svg>\n";
  return svg.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: r5x_screenshot R5X_BINARY OUTPUT.svg [KEYS...]\n";
    return 2;
  }
  TmuxSession session({argv[1], "--simulate", "--instant"}, {});
  if (!session.started()) {
    std::cerr << "r5x_screenshot: " << session.error() << '\n';
    return 1;
  }
  if (!session.WaitForText("Programmer with adapter R5X")) {
    std::cerr << "r5x_screenshot: the screen did not come:\n" << session.TextAll() << '\n';
    return 1;
  }
  std::string last;
  for (int i = 3; i < argc; ++i) session.SendBytes(Key(argv[i]));
  // The screen is settled once two captures a little apart are the same.
  session.WaitUntil([&] {
    const std::string now = session.TextAll();
    const bool same = now == last;
    last = now;
    return same;
  });
  const std::vector<PaneRow> rows = session.Cells();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << Svg(rows);
  if (!out.flush()) {
    std::cerr << "r5x_screenshot: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
