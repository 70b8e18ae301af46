/*
 * Turns fault texts into settings on a simulated board and its chip. AddSimFault matches one text
 * against the known forms, and the small parsers check its operands before anything is stored, so
 * a refused text leaves the SimFaults as it was. Calls add up: board faults merge into one
 * BoardFaults, while byte faults are appended to lists. Nothing reaches the board until
 * ApplySimFaults copies the collected faults into it.
 */
#include "sim/sim_faults.h"

#include <cctype>
#include <cstdlib>

namespace r5x {

namespace {
// A pulse no programming run reaches: the driver widens up to 70 ms.
constexpr unsigned kNeverMs = 1000;
// The widest pulse the driver reaches; a chip that needed more would act like never-programs.
constexpr unsigned kMaxWidePulseMs = 70;
constexpr unsigned long kTopAddressLine = 12;
// How long a weak cell holds what was programmed: past the verify right after its pulse,
// not until a later read.
constexpr unsigned kWeakCellHoldMs = 1;

// On a mismatch `rest` stays untouched, so one string can serve a whole chain of prefix tests.
bool Starts(const std::string& text, const std::string& prefix, std::string& rest) {
  if (text.rfind(prefix, 0) != 0) return false;
  rest = text.substr(prefix.size());
  return true;
}

// "P0.3" -> 3.
bool ParseLine(const std::string& text, unsigned& line) {
  // The length is tested first, so text[3] exists when it is read.
  if (text.size() != 4 || text.rfind("P0.", 0) != 0 || text[3] < '0' || text[3] > '7') {
    return false;
  }
  line = static_cast<unsigned>(text[3] - '0');
  return true;
}

// "A5" -> 5: the address lines A0..A12.
bool ParseAddressLine(const std::string& text, unsigned& line) {
  unsigned long value = 0;
  if (text.size() < 2 || text.size() > 3 || text[0] != 'A' ||
      text.find_first_not_of("0123456789", 1) != std::string::npos) {
    return false;
  }
  value = std::strtoul(text.c_str() + 1, nullptr, 10);
  // A leading zero is refused, so each line has one spelling: "A5" and "A10" pass, "A05" and "A13"
  // do not.
  if (value > kTopAddressLine || (text.size() == 3 && text[1] == '0')) return false;
  line = static_cast<unsigned>(value);
  return true;
}

// Digits only: strtoul would skip a blank, a tab or a newline before them.
bool ParseNumber(const std::string& text, int base, unsigned long& value) {
  // Six characters hold at most FFFFFF in hexadecimal, so strtoul cannot overflow.
  if (text.empty() || text.size() > 6 || std::isspace(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, base);
  // strtoul also takes a sign, so without the second test "+5" would pass as 5. The first test
  // refuses trailing text such as "5ms".
  return *end == '\0' && text.find_first_of("+- ") == std::string::npos;
}

// stuck:A5=0, open:A5 (an open input floats high).
std::string AddressStuck(const std::string& line, bool high, BoardFaults& board) {
  // Unlike the functions below, this one returns "" for a line it cannot parse and "ok" for
  // success; callers must compare with "ok".
  unsigned n = 0;
  if (!ParseAddressLine(line, n)) return "";
  const auto bit = static_cast<uint16_t>(1u << n);
  // Setting a bit in one mask clears it in the other, so a line is never held both ways and the
  // latest fault wins. For A5 the bit is 0x20: A5=0 puts it in addressLow and takes it out of
  // addressHigh.
  board.addressHigh =
      static_cast<uint16_t>(high ? board.addressHigh | bit : board.addressHigh & ~bit);
  board.addressLow = static_cast<uint16_t>(high ? board.addressLow & ~bit : board.addressLow | bit);
  return "ok";
}

std::string Short(const std::string& spec, BoardFaults& board) {
  const size_t comma = spec.find(',');
  unsigned a = 0, b = 0;
  // The comma test must come first: the substr calls rely on a valid position. A third line, as in
  // "A3,A7,A9", fails because "A7,A9" is no address line.
  if (comma == std::string::npos || !ParseAddressLine(spec.substr(0, comma), a) ||
      !ParseAddressLine(spec.substr(comma + 1), b) || a == b) {
    return "short needs two different address lines, e.g. short:A3,A7";
  }
  board.addressShorts.push_back({a, b});
  return {};
}

// Tries an address line first. A text starting with 'A' that fails there falls through to the data
// line parser, which refuses it too, so both kinds share one message.
std::string Stuck(const std::string& spec, BoardFaults& board) {
  const size_t equals = spec.find('=');
  if (equals != std::string::npos && spec.rfind('A', 0) == 0 &&
      (spec.substr(equals + 1) == "0" || spec.substr(equals + 1) == "1") &&
      AddressStuck(spec.substr(0, equals), spec.substr(equals + 1) == "1", board) == "ok") {
    return {};
  }
  unsigned line = 0;
  if (equals == std::string::npos || !ParseLine(spec.substr(0, equals), line) ||
      (spec.substr(equals + 1) != "0" && spec.substr(equals + 1) != "1")) {
    return "stuck needs a data or address line and a level, e.g. stuck:P0.3=1 or stuck:A5=0";
  }
  const auto bit = static_cast<uint8_t>(1u << line);
  const bool high = spec.substr(equals + 1) == "1";
  // As with the address masks, the latest level wins: P0.3=1 and then P0.3=0 leaves 0x08 in
  // stuckLow only.
  board.stuckHigh = static_cast<uint8_t>(high ? board.stuckHigh | bit : board.stuckHigh & ~bit);
  board.stuckLow = static_cast<uint8_t>(high ? board.stuckLow & ~bit : board.stuckLow | bit);
  return {};
}

std::string Swap(const std::string& spec, BoardFaults& board) {
  const size_t comma = spec.find(',');
  unsigned a = 0, b = 0;
  // Equal lines must be refused, since swapA == swapB is how the board faults say that no swap is
  // set.
  if (comma == std::string::npos || !ParseLine(spec.substr(0, comma), a) ||
      !ParseLine(spec.substr(comma + 1), b) || a == b) {
    return "swap needs two different data lines, e.g. swap:P0.2,P0.5";
  }
  // A second swap is wired beside the first, not in its place.
  if (board.swapA == board.swapB) {
    board.swapA = a;
    board.swapB = b;
  } else {
    board.moreSwaps.push_back({a, b});
  }
  return {};
}
}  // namespace

// moreSwaps needs no test of its own: Swap fills it only once swapA and swapB differ.
bool SimFaults::Any() const {
  return board.noChip || board.unplugged || board.stuckHigh != 0 || board.stuckLow != 0 ||
         board.swapA != board.swapB || board.swappedNibbles || board.noVpp || !slowBytes.empty() ||
         remarked4k || board.AddressFaults() || !fadingBytes.empty();
}

std::string AddSimFault(const std::string& text, SimFaults& faults) {
  std::string rest;
  unsigned long value = 0;
  if (text == "no-adapter") {
    faults.board.unplugged = true;
  } else if (text == "empty-socket") {
    faults.board.noChip = true;
  } else if (text == "no-vpp") {
    faults.board.noVpp = true;
  } else if (text == "swap-nibbles") {
    faults.board.swappedNibbles = true;
  } else if (text == "remarked-4k") {
    faults.remarked4k = true;
  } else if (Starts(text, "stuck:", rest)) {
    return Stuck(rest, faults.board);
  } else if (Starts(text, "swap:", rest)) {
    return Swap(rest, faults.board);
  } else if (Starts(text, "never-programs:", rest)) {
    if (!ParseNumber(rest, 16, value) || value > LargestChip().lastAddress) {
      return "never-programs needs a chip address in hexadecimal, e.g. never-programs:0010";
    }
    // The minimum pulse lies beyond the driver's widest, so every write pulse leaves this byte as
    // it was.
    faults.slowBytes.push_back({static_cast<uint16_t>(value), kNeverMs});
  } else if (Starts(text, "open:", rest)) {
    // An open input reads as a line stuck high, so it shares the masks with stuck:AN=1.
    if (AddressStuck(rest, true, faults.board) != "ok") {
      return "open needs an address line, A0 to A12, e.g. open:A5";
    }
  } else if (Starts(text, "short:", rest)) {
    return Short(rest, faults.board);
  } else if (Starts(text, "weak-cell:", rest)) {
    if (!ParseNumber(rest, 16, value) || value > LargestChip().lastAddress) {
      return "weak-cell needs a chip address in hexadecimal, e.g. weak-cell:0123";
    }
    faults.fadingBytes.push_back({static_cast<uint16_t>(value), kWeakCellHoldMs});
  } else if (Starts(text, "wide-pulse:", rest)) {
    if (!ParseNumber(rest, 10, value) || value < 1 || value > kMaxWidePulseMs) {
      return "wide-pulse needs the pulse the chip needs, 1 to 70 ms, e.g. wide-pulse:5";
    }
    // No address means that every byte needs this pulse width.
    faults.slowBytes.push_back({std::nullopt, static_cast<unsigned>(value)});
  } else {
    return "unknown simulator fault '" + text +
           "' (no-adapter, empty-socket, no-vpp, swap-nibbles, stuck:P0.N=0|1, "
           "swap:P0.N,P0.M, never-programs:ADDR, wide-pulse:MS, stuck:AN=0|1, open:AN, "
           "short:AN,AM, weak-cell:ADDR, remarked-4k)";
  }
  return {};
}

// The board's faults are replaced but the chip's are appended, so a second call on the same chip
// would list its byte faults twice.
void ApplySimFaults(const SimFaults& faults, SimBoard& board) {
  board.faults = faults.board;
  if (faults.remarked4k) {
    // The chip must be exchanged before the byte faults are added, as the assignment drops the old
    // chip's faults. It also drops its contents, lock bits and store, so an image has to be
    // attached after this call.
    board.chip() = SimChip(DeviceType::AT89C51);
    board.chip().signature = std::array<uint8_t, 3>{0x1E, 0x52, 0xFF};
  }
  for (const SlowByte& slow : faults.slowBytes) board.chip().faults.slowBytes.push_back(slow);
  for (const FadingByte& fading : faults.fadingBytes) {
    board.chip().faults.fadingBytes.push_back(fading);
  }
}

}  // namespace r5x
