#include "adapter/loopback.h"

#include <array>
#include <optional>

#include "adapter/latch.h"
#include "adapter/signals.h"
#include "host/hex.h"

namespace r5x {

namespace {
constexpr int kDataLatch = 5;

bool Bit(uint8_t value, unsigned bit) { return ((value >> bit) & 1u) != 0; }

std::string Line(unsigned line) {
  return "P0." + std::to_string(line) + " (socket pin " + std::to_string(SocketPinOfP0(line)) + ")";
}

std::string HexByte(uint8_t value) { return HexText(value, 2); }

// What one read bit followed over all the samples.
enum class Follows { Itself, Constant, Other, AndOther, OrOther, Nothing };
struct BitFinding {
  Follows follows = Follows::Nothing;
  unsigned other = 0;  // the written line it follows (Other, AndOther, OrOther)
  bool level = false;  // Constant
};

BitFinding Examine(const std::vector<LoopbackSample>& samples, unsigned j) {
  const auto all = [&](auto predicate) {
    for (const LoopbackSample& s : samples)
      if (!predicate(s)) return false;
    return true;
  };
  const bool first = Bit(samples.front().read, j);
  if (all([&](const LoopbackSample& s) { return Bit(s.read, j) == first; })) {
    return {Follows::Constant, 0, first};
  }
  if (all([&](const LoopbackSample& s) { return Bit(s.read, j) == Bit(s.written, j); })) {
    return {Follows::Itself};
  }
  for (unsigned k = 0; k < 8; ++k) {
    if (k == j) continue;
    if (all([&](const LoopbackSample& s) { return Bit(s.read, j) == Bit(s.written, k); })) {
      return {Follows::Other, k};
    }
    if (all([&](const LoopbackSample& s) {
          return Bit(s.read, j) == (Bit(s.written, j) && Bit(s.written, k));
        })) {
      return {Follows::AndOther, k};
    }
    if (all([&](const LoopbackSample& s) {
          return Bit(s.read, j) == (Bit(s.written, j) || Bit(s.written, k));
        })) {
      return {Follows::OrOther, k};
    }
  }
  return {};
}

uint8_t SwapNibbles(uint8_t value) { return static_cast<uint8_t>((value << 4) | (value >> 4)); }

LoopbackVerdict Fail(std::string finding, std::string next) {
  return {false, std::move(finding), std::move(next), {}};
}

std::optional<LoopbackVerdict> WholeByteFault(const std::vector<LoopbackSample>& samples) {
  bool same = true, swapped = true;
  for (const LoopbackSample& s : samples) {
    same = same && s.read == samples.front().read;
    swapped = swapped && s.read == SwapNibbles(s.written);
  }
  if (same) {
    return Fail("no adapter answers: every read gives " + HexByte(samples.front().read) +
                    " whatever latch 5 holds",
                "check that the adapter is powered and plugged into this port with a plain "
                "parallel cable (a USB-to-parallel printer cable cannot drive it)");
  }
  if (swapped) {
    return Fail("the two status halves are swapped: P0.0-P0.3 read back as P0.4-P0.7",
                "check the read multiplexer's outputs to the status lines (connector pins "
                "10, 11, 12, 13) and its select line");
  }
  return std::nullopt;
}

LoopbackVerdict LineFault(unsigned j, const BitFinding& finding) {
  switch (finding.follows) {
    case Follows::Constant:
      return Fail(Line(j) + " is stuck " + (finding.level ? "high" : "low") + ": it reads " +
                      (finding.level ? "1" : "0") + " whatever latch 5 drives",
                  "look for a short to " + std::string(finding.level ? "VCC" : "ground") +
                      " or an open line between latch 5 and socket pin " +
                      std::to_string(SocketPinOfP0(j)));
    case Follows::Other:
      return Fail(Line(j) + " reads what latch 5 drives on " + Line(finding.other) +
                      ": the two lines are swapped",
                  "check the wiring of socket pins " + std::to_string(SocketPinOfP0(j)) + " and " +
                      std::to_string(SocketPinOfP0(finding.other)));
    case Follows::AndOther:
    case Follows::OrOther:
      return Fail(Line(j) + " and " + Line(finding.other) + " are shorted together",
                  "look for a solder bridge or a touching wire between socket pins " +
                      std::to_string(SocketPinOfP0(j)) + " and " +
                      std::to_string(SocketPinOfP0(finding.other)));
    default:
      return Fail(Line(j) + " reads back wrong values",
                  "check latch 5 and the line to socket pin " + std::to_string(SocketPinOfP0(j)));
  }
}
}  // namespace

int SocketPinOfP0(unsigned line) { return 39 - static_cast<int>(line); }

bool ReadsTheSameUnpowered(Adapter& adapter, uint8_t value) {
  constexpr int kReads = 3;
  SafeStopAdapter(adapter);
  bool same = true;
  for (int i = 0; i < kReads; ++i) same = same && ReadDataByte(adapter) == value;
  return same;
}

std::vector<uint8_t> LoopbackPatterns() {
  std::vector<uint8_t> patterns{0x00, 0xFF, 0x55, 0xAA};
  for (unsigned bit = 0; bit < 8; ++bit) patterns.push_back(static_cast<uint8_t>(1u << bit));
  for (unsigned bit = 0; bit < 8; ++bit) patterns.push_back(static_cast<uint8_t>(~(1u << bit)));
  return patterns;
}

std::vector<LoopbackSample> RunLoopback(Adapter& adapter) {
  SetVpp(adapter, false);
  SetProg(adapter, true);
  SetEnableB(adapter, false);
  DriveData(adapter, true);
  std::vector<LoopbackSample> samples;
  for (uint8_t pattern : LoopbackPatterns()) {
    WriteLatch(adapter, kDataLatch, pattern);
    samples.push_back({pattern, ReadDataByte(adapter)});
  }
  WriteLatch(adapter, kDataLatch, 0xFF);
  SafeStopAdapter(adapter);
  return samples;
}

LoopbackVerdict DiagnoseLoopback(const std::vector<LoopbackSample>& samples) {
  if (samples.empty()) return Fail("nothing was read back", "run the check again");
  if (std::optional<LoopbackVerdict> whole = WholeByteFault(samples)) return *whole;
  std::array<BitFinding, 8> bits{};
  for (unsigned j = 0; j < 8; ++j) bits[j] = Examine(samples, j);
  std::vector<LoopbackVerdict> found;
  // Most bits read from the other half: the status halves are swapped, and a bit that
  // does not is a fault of the line it reads, not a swap of its own.
  unsigned halves = 0;
  for (unsigned j = 0; j < 8; ++j) {
    halves += bits[j].follows == Follows::Other && bits[j].other == (j ^ 4u) ? 1 : 0;
  }
  const bool swappedHalves = halves >= 4;
  if (swappedHalves) {
    found.push_back(Fail("the two status halves are swapped: P0.0-P0.3 read back as P0.4-P0.7",
                         "check the read multiplexer's outputs to the status lines (connector "
                         "pins 10, 11, 12, 13) and its select line"));
  }
  bool unexplained = false;
  for (unsigned j = 0; j < 8; ++j) {
    BitFinding bit = bits[j];
    unsigned line = j;
    if (swappedHalves) {
      if (bit.follows == Follows::Other && bit.other == (j ^ 4u)) continue;
      line = j ^ 4u;  // the status bit shows the other half's line
      if (bit.follows == Follows::Other && bit.other == j) continue;  // itself, as swapped
    } else if (bit.follows == Follows::Itself) {
      continue;
    }
    // A swapped pair is told once, at its lower line.
    if (bit.follows == Follows::Other && bits[bit.other].follows == Follows::Other &&
        bits[bit.other].other == j && bit.other < j) {
      continue;
    }
    unexplained = unexplained || bit.follows == Follows::Nothing;
    found.push_back(LineFault(line, bit));
  }
  if (found.empty()) return {true, "", "", {}};
  LoopbackVerdict verdict = found.front();
  for (size_t i = 1; i < found.size(); ++i) verdict.more.push_back(found[i].finding);
  if (unexplained) {
    verdict.more.push_back("the reads fit no single explanation; what latch 5 wrote and P0 read:");
    for (const LoopbackSample& s : samples) {
      verdict.more.push_back("  wrote " + HexByte(s.written) + " read " + HexByte(s.read));
    }
  }
  return verdict;
}

}  // namespace r5x
