// Draws the chip's 40-pin socket from the adapter's latch table: `svg` gives the picture
// for the README and the package's docs, `man` the same facts as manual-page text.

#include <cstdio>
#include <string>
#include <string_view>

#include "adapter/socket_pins.h"

namespace {
using namespace r5x;

// An empty signal means no name has been found yet; LabelOf tests for that while it fills the
// label.
struct PinLabel {
  std::string signal;
  std::string source;  // "latch 2 bit 0", "adapter"
  // True once at least one latch bit drives the pin. Svg takes the text colour from it, and Man
  // the "adapter's own" wording.
  bool driven = false;
};

// Index of the lowest set bit, so 0x0C gives 2. A zero mask stops the loop at 8, one past the last
// valid bit.
int BitNumber(uint8_t mask) {
  int bit = 0;
  while (bit < 8 && ((mask >> bit) & 1) == 0) ++bit;
  return bit;
}

// Describes the lowest run of adjacent set bits: mask 0x0C on latch 1 reads "latch 1 bits 2-3",
// and 0x04 reads "latch 1 bit 2".
std::string Source(const LatchBit& bit) {
  const int low = BitNumber(bit.mask);
  int high = low;
  while (high < 7 && ((bit.mask >> (high + 1)) & 1) != 0) ++high;
  std::string text = "latch " + std::to_string(bit.latch) +
                     (high == low ? " bit " + std::to_string(low)
                                  : " bits " + std::to_string(low) + "-" + std::to_string(high));
  return bit.activeLow ? text + " inv." : text;
}

// A pin's name and what drives it: its latch bits (several for EA/VPP and VCC, a switch
// and a level), or the adapter itself.
PinLabel LabelOf(int pin) {
  PinLabel label;
  // The adapter's own pins go first, so a name found here stays even if latch bits also drive the
  // pin.
  for (const OwnPin& own : kAdapterOwnPins) {
    if (own.pin == pin) label = {std::string(own.signal), std::string(own.note), false};
  }
  std::string sources;
  for (const LatchBit& bit : kLatchBits) {
    if (bit.socketPin != pin) continue;
    // Only the bit that supplies the pin's name is listed without its signal. Later bits, or all
    // bits on a pin already named above, carry their own signal name so that the reader can tell
    // them apart.
    const bool alone = label.signal.empty();
    if (alone) label.signal = std::string(bit.signal);
    sources += (sources.empty() ? "" : ", ") +
               (alone ? Source(bit) : std::string(bit.signal) + " " + Source(bit));
  }
  // Latch sources replace the adapter's note and mark the pin as driven.
  if (!sources.empty()) label = {label.signal, sources, true};
  return label;
}

// Works in one pass over the input, so the ampersands it writes are not escaped again. Quotes stay
// as they are, which suits element text but not attribute values.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

void Svg() {
  constexpr int kRow = 22, kTop = 60, kBodyLeft = 220, kBodyWidth = 140, kWidth = 860;
  // Twenty rows, one for each pair of facing pins, plus 40 below for the legend: 60 + 440 + 40 =
  // 540.
  const int height = kTop + 20 * kRow + 40;
  std::printf(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
      "font-family=\"monospace\" font-size=\"12\">\n",
      kWidth, height);
  std::printf("<title>The chip socket of the R5X adapter: 40-pin DIP, top view</title>\n");
  std::printf("<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", kWidth, height);
  std::printf(
      "<text x=\"430\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">"
      "AT89C51/AT89C52 socket, top view (pin 1 toward the lever)</text>\n");
  std::printf("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#333\" rx=\"6\"/>\n",
              kBodyLeft, kTop - 14, kBodyWidth, 20 * kRow + 6);
  // The half circle bulges down into the body from its top edge, forming the notch.
  std::printf("<path d=\"M %d %d a 14 14 0 0 0 28 0\" fill=\"white\"/>\n",
              kBodyLeft + kBodyWidth / 2 - 14, kTop - 14);
  std::printf("<circle cx=\"%d\" cy=\"%d\" r=\"5\" fill=\"white\"/>\n", kBodyLeft + 16, kTop);
  for (int pin = 1; pin <= 40; ++pin) {
    const bool left = pin <= 20;
    // Numbering runs down the left side and back up the right: pins 20 and 21 share row 19, pins 1
    // and 40 row 0.
    const int row = left ? pin - 1 : 40 - pin;
    const int y = kTop + row * kRow;
    const PinLabel label = LabelOf(pin);
    const char* colour = label.driven ? "#1f4fbf" : "#777";
    // Each pin is 12 wide and touches the body, spanning x 208 to 220 on the left and starting at
    // 360 on the right.
    const int pinX = left ? kBodyLeft - 12 : kBodyLeft + kBodyWidth;
    std::printf("<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"10\" fill=\"#bbb\"/>\n", pinX,
                y - 5);
    const int numberX = left ? kBodyLeft + 30 : kBodyLeft + kBodyWidth - 30;
    std::printf("<text x=\"%d\" y=\"%d\" fill=\"white\" text-anchor=\"%s\">%d</text>\n", numberX,
                y + 4, left ? "start" : "end", pin);
    // Labels are anchored on the side nearest the body, so long ones grow outward.
    const int textX = left ? kBodyLeft - 18 : kBodyLeft + kBodyWidth + 18;
    std::printf("<text x=\"%d\" y=\"%d\" fill=\"%s\" text-anchor=\"%s\">%s %s</text>\n", textX,
                y + 4, colour, left ? "end" : "start", Escaped(label.signal).c_str(),
                Escaped("(" + label.source + ")").c_str());
  }
  std::printf("<text x=\"20\" y=\"%d\" fill=\"#1f4fbf\">blue: driven by a latch bit</text>\n",
              height - 14);
  std::printf(
      "<text x=\"840\" y=\"%d\" fill=\"#777\" text-anchor=\"end\">grey: the adapter's "
      "own</text>\n</svg>\n",
      height - 14);
}

void Man() {
  for (int pin = 1; pin <= 40; ++pin) {
    const PinLabel label = LabelOf(pin);
    // The pin number is the tag of the .TP paragraph, and the line after it the indented text.
    std::printf(".TP 8\n%d\n%s: %s%s\n", pin, label.signal.c_str(),
                label.driven ? "" : "the adapter's own; ", label.source.c_str());
  }
}
}  // namespace

int main(int argc, char** argv) {
  // Without an argument, or with one other than "man", the output is the SVG.
  const std::string_view mode = argc > 1 ? argv[1] : "svg";
  if (mode == "man") {
    Man();
  } else {
    Svg();
  }
  return 0;
}
