/*
 * Runs a destructive test on the chip in the socket and turns its readings into findings a person
 * can act on. RunSelfTest works the hardware: erase and read, probe, a whole-chip pattern after a
 * clean probe, then a last erase, with all readings gathered in a SelfTestRun. DiagnoseSelfTest
 * takes that record alone and touches no port. The diagnosis goes from data lines to address lines
 * to single cells, since each step judges a byte by what the step before has learned. The probe's
 * address order and byte order belong together: both go by the same index.
 */
#include "adapter/chip_self_test.h"

#include <bit>
#include <optional>

#include "adapter/device_access.h"
#include "adapter/loopback.h"
#include "adapter/signals.h"
#include "adapter/socket_pins.h"
#include "host/delay.h"
#include "host/hex.h"

namespace r5x {

namespace {
constexpr unsigned kMaxPulseMs = 70;  // the widest pulse the write engine tries
// Limits the rows kept for the report; patternFailed goes on counting past it.
constexpr unsigned kPatternFailuresKept = 8;
constexpr unsigned kPatternFailuresTried = 16;  // then the pattern stops: the chip is bad
constexpr size_t kNothingTookAfter = 2;         // probe bytes that took no pulse at all
constexpr size_t kTableRows = 32;

// ReadRange needs a sink for its progress marks, and the self-test shows no bar.
class NoTicks : public TickSink {
 public:
  void Tick() override {}
};

// The number of bits in the top address: 0FFF gives 12 lines, 1FFF gives 13.
unsigned AddressLines(uint16_t top) { return static_cast<unsigned>(std::bit_width(top)); }

// The whole chip as it reads now.
DataBuffer ReadChipBytes(Adapter& adapter, uint16_t top) {
  DataBuffer buffer{};
  NoTicks ticks;
  // The range starts at buffer index 0, so an index into the result is the chip address itself.
  ReadRange(adapter, buffer, ticks, 0, top, 0);
  // ReadRange returns with Enable B still on; going idle here ends the read before the next phase
  // or a betweenPhases call.
  IdleAdapter(adapter);
  return buffer;
}

// Programs bytes one at a time as the write engine does, the pulse widened until the byte
// verifies or the widest has failed; the width is carried from byte to byte. Unlike a
// programming run, a byte that fails does not end it.
class ByteProgrammer {
 public:
  // Follows the opening of ProgramRange: 100 ms for the lines to settle, then the enables and 1000
  // ms for the supply, and after that PROG and the write mode.
  explicit ByteProgrammer(Adapter& adapter) : adapter_(adapter), timed_(adapter.delay()) {
    adapter_.delay().DelayMs(100);
    SetAddress(adapter_, 0);
    SetVpp(adapter_, false);
    SetEnableB(adapter_, true);
    SetEnableA(adapter_, true);
    adapter_.delay().DelayMs(1000);
    SetProg(adapter_, true);
    SelectMode(adapter_, ProgMode::WriteCode);
  }
  // Switches the chip off when the object leaves its scope. A read-back must therefore come after
  // that scope has closed, which is why the callers keep the programmer in a function or block of
  // its own.
  ~ByteProgrammer() {
    SetVpp(adapter_, false);
    SetEnableA(adapter_, false);
    SetEnableB(adapter_, false);
    adapter_.delay().DelayMs(10);
    IdleAdapter(adapter_);
  }
  ByteProgrammer(const ByteProgrammer&) = delete;
  ByteProgrammer& operator=(const ByteProgrammer&) = delete;

  // Returns whether the byte verified. If pulses of 1 and 2 ms fail and 3 ms works, the next byte
  // starts at 3 ms. Once a byte has failed at 70 ms, the width stays there and later bytes get one
  // attempt each.
  bool Program(uint16_t address, uint8_t data) {
    SetVpp(adapter_, true);
    SetAddress(adapter_, address);
    bool ok = ProgramByte(adapter_, data, width_);
    while (!ok && width_ < kMaxPulseMs) {
      ++width_;
      // ProgramByte switches VPP off after its pulse, so it has to be raised again, and the
      // address set again, before another attempt.
      SetVpp(adapter_, true);
      SetAddress(adapter_, address);
      ok = ProgramByte(adapter_, data, width_);
    }
    RestoreAddressLine12(adapter_);
    if (!ok) failed_ = true;
    // After a failure the width stands at the maximum whatever later bytes need, so the record
    // stops at the last width reached before it.
    if (ok && !failed_) widest_ = width_;
    return ok;
  }
  unsigned widest() const { return widest_; }

 private:
  Adapter& adapter_;
  // As a member it lasts from before the constructor's body until after the destructor's, so all
  // the waits of the programmer fall inside it.
  TimedWork timed_;
  unsigned width_ = 1;
  unsigned widest_ = 1;
  bool failed_ = false;
};

void Erase(Adapter& adapter) {
  EraseChip(adapter);
  IdleAdapter(adapter);
}

// Compares the erased bytes with their common OR instead of FF, to tell a bad data line from a bad
// erase. With P0.3 stuck low all bytes read F7, the OR is F7 and notErased stays 0; a lone 7F
// among FF bytes gives an OR of FF and a count of 1.
void EraseAndLook(Adapter& adapter, SelfTestRun& run) {
  Erase(adapter);
  const DataBuffer erased = ReadChipBytes(adapter, run.top);
  uint8_t seen = 0x00;
  for (uint32_t a = 0; a <= run.top; ++a) seen = static_cast<uint8_t>(seen | erased[a]);
  run.erasedOr = seen;
  for (uint32_t a = 0; a <= run.top; ++a) {
    if (erased[a] != seen) ++run.notErased;
  }
}

// Programs probe bytes first..end-1; the widest pulse they needed goes into the run.
void ProgramProbe(Adapter& adapter, const std::vector<uint16_t>& addresses, size_t first,
                  size_t end, SelfTestRun& run) {
  // A new programmer starts again at a 1 ms pulse and is switched off when this function returns,
  // so the caller can read the chip straight away.
  ByteProgrammer programmer(adapter);
  for (size_t i = first; i < end; ++i) programmer.Program(addresses[i], SelfTestProbeByte(i));
  run.widestPulseMs = std::max(run.widestPulseMs, programmer.widest());
}

void Probe(Adapter& adapter, SelfTestRun& run) {
  const std::vector<uint16_t> addresses = SelfTestProbeAddresses(run.top);
  ProgramProbe(adapter, addresses, 0, kNothingTookAfter, run);
  // Not a bit of the first bytes changed from the erased chip: no pulse reaches it, and
  // the rest would only take the widest pulse each.
  const DataBuffer first = ReadChipBytes(adapter, run.top);
  // The comparison is with erasedOr, not FF, so that a data line stuck low does not pass for a
  // programmed bit.
  run.nothingTook = true;
  for (size_t i = 0; i < kNothingTookAfter; ++i) {
    run.nothingTook = run.nothingTook && first[addresses[i]] == run.erasedOr;
  }
  if (!run.nothingTook) ProgramProbe(adapter, addresses, kNothingTookAfter, addresses.size(), run);
  // Read after the whole probe, not byte by byte: programming can only clear bits, so a second
  // byte written to a shared cell spoils the first. 0F followed by F0 leaves 00, and both
  // addresses then show it.
  const DataBuffer read = ReadChipBytes(adapter, run.top);
  // All addresses get a row even when the probe stopped early; the diagnosis returns on
  // nothingTook before it looks at them.
  for (size_t i = 0; i < addresses.size(); ++i) {
    run.probe.push_back({addresses[i], SelfTestProbeByte(i), read[addresses[i]]});
  }
}

// Erases first, because the probe has left its own bytes in the chip and programming cannot set a
// bit back to 1.
void Pattern(Adapter& adapter, SelfTestRun& run) {
  run.patternRan = true;
  Erase(adapter);
  // Declared outside the block because the read-back needs to know how far programming went.
  uint32_t tried = 0;
  {
    // The block ends the programmer, and with it the 12 V and the enables, before the chip is
    // read.
    ByteProgrammer programmer(adapter);
    unsigned failures = 0;
    for (; tried <= run.top && failures < kPatternFailuresTried; ++tried) {
      const uint8_t byte = SelfTestPatternByte(static_cast<uint16_t>(tried));
      // A pattern byte of FF, as at address 00A5, needs no pulse: the erased cell already holds
      // it. It is still compared in the read-back.
      if (byte != 0xFF && !programmer.Program(static_cast<uint16_t>(tried), byte)) ++failures;
    }
    run.widestPulseMs = std::max(run.widestPulseMs, programmer.widest());
  }
  const DataBuffer read = ReadChipBytes(adapter, run.top);
  // Addresses from `tried` on were not programmed after an early stop and would count as false
  // failures. The count comes from this read-back, not from what Program returned.
  for (uint32_t a = 0; a < tried; ++a) {
    const uint8_t byte = SelfTestPatternByte(static_cast<uint16_t>(a));
    if (read[a] == byte) continue;
    ++run.patternFailed;
    if (run.patternFailures.size() < kPatternFailuresKept) {
      run.patternFailures.push_back({static_cast<uint16_t>(a), byte, read[a]});
    }
  }
}

// Decides whether the pattern is worth running. erasedOr must be FF too, since a data bit that is
// never 1 would fail all over the chip.
bool ProbeClean(const SelfTestRun& run) {
  if (run.nothingTook || run.notErased != 0 || run.erasedOr != 0xFF) return false;
  for (const SelfTestByte& b : run.probe) {
    if (b.read != b.written) return false;
  }
  return true;
}

// ---- the diagnosis ----

bool Bit(uint8_t value, unsigned bit) { return ((value >> bit) & 1u) != 0; }

std::string DataLine(unsigned line) {
  return "P0." + std::to_string(line) + " (socket pin " + std::to_string(SocketPinOfP0(line)) + ")";
}

// "A5", and its socket pin as text (appended, not added: GCC 12 misreads a short literal
// plus a string in a Release build as an overlapping copy).
std::string LineName(unsigned line) {
  std::string name = "A";
  name += std::to_string(line);
  return name;
}
std::string LinePin(unsigned line) { return std::to_string(LatchBitOf(LineName(line)).socketPin); }

std::string AddressLine(unsigned line) {
  std::string text = LineName(line);
  text.append(" (socket pin ").append(LinePin(line)).append(")");
  return text;
}

// What one read bit does over the probe: follows its own written bit, is held at a level,
// or follows another written bit. Most of the bytes decide, so that a few bytes spoiled
// by an address fault do not hide a data line's fault or invent one.
struct DataBit {
  enum Kind { Itself, Low, High, Other, Unknown } kind = Unknown;
  unsigned other = 0;
};

// The order of the tests matters: the line's own bit first, then a fixed level, then another
// line's bit. The probe consists of bytes paired with their complements, so a stuck line agrees
// with its own written bit in just half the rows and cannot pass the first test.
DataBit ExamineBit(const std::vector<SelfTestByte>& samples, unsigned j) {
  const auto share = [&](auto predicate) {
    size_t n = 0;
    for (const SelfTestByte& s : samples) n += predicate(s) ? 1 : 0;
    // Whole-number form of n / size >= 4/5. For the 26 probe bytes of a 12-line chip 21 are enough
    // (105 >= 104) and 20 are not (100 < 104).
    return n * 5 >= samples.size() * 4;  // four in five
  };
  if (share([&](const SelfTestByte& s) { return Bit(s.read, j) == Bit(s.written, j); })) {
    return {DataBit::Itself};
  }
  if (share([&](const SelfTestByte& s) { return !Bit(s.read, j); })) return {DataBit::Low};
  if (share([&](const SelfTestByte& s) { return Bit(s.read, j); })) return {DataBit::High};
  for (unsigned k = 0; k < 8; ++k) {
    if (k != j &&
        share([&](const SelfTestByte& s) { return Bit(s.read, j) == Bit(s.written, k); })) {
      return {DataBit::Other, k};
    }
  }
  return {};
}

// Works on one run, held by reference, so the run must outlive it. DataLines fills bits_ and
// known_, AddressLines uses them through Mismatch and Same and fills explained_, and Cells reports
// what neither accounts for.
class Diagnosis {
 public:
  explicit Diagnosis(const SelfTestRun& run) : run_(run) {}
  SelfTestVerdict Work();

 private:
  void DataLines();
  void AddressLines();
  void Cells();
  bool Mismatch(uint16_t address) const;
  bool Same(uint16_t a, uint16_t b) const;
  const SelfTestByte* At(uint16_t address) const;
  uint8_t Expected(uint8_t written) const;
  // The first finding to bring a next step sets it and later ones are dropped, so the order of the
  // checks decides which advice is given.
  void Find(std::string finding, std::string next) {
    verdict_.findings.push_back(std::move(finding));
    if (verdict_.next.empty()) verdict_.next = std::move(next);
  }

  const SelfTestRun& run_;
  SelfTestVerdict verdict_;
  std::array<DataBit, 8> bits_{};
  // Mismatch and Same look at these bits alone; DataLines clears the bit of a line that follows no
  // rule.
  uint8_t known_ = 0xFF;  // the data bits whose behaviour is known
  // Probe addresses whose failures an address-line finding already accounts for; it may hold
  // duplicates.
  std::vector<uint16_t> explained_;
};

// What a written byte should read as through the data lines as diagnosed, so that a data fault is
// not blamed on an address line too. With P0.3 stuck low, a written 0F is expected as 07. Low and
// Unknown both give 0; the Unknown bit is masked out by known_.
uint8_t Diagnosis::Expected(uint8_t written) const {
  uint8_t value = 0;
  for (unsigned j = 0; j < 8; ++j) {
    bool bit = false;
    switch (bits_[j].kind) {
      case DataBit::Itself:
        bit = Bit(written, j);
        break;
      case DataBit::High:
        bit = true;
        break;
      case DataBit::Other:
        bit = Bit(written, bits_[j].other);
        break;
      default:
        break;
    }
    if (bit) value = static_cast<uint8_t>(value | (1u << j));
  }
  return value;
}

// Null when the address is not in the probe; Mismatch and Same then answer false.
const SelfTestByte* Diagnosis::At(uint16_t address) const {
  for (const SelfTestByte& b : run_.probe) {
    if (b.address == address) return &b;
  }
  return nullptr;
}

bool Diagnosis::Mismatch(uint16_t address) const {
  const SelfTestByte* b = At(address);
  return b != nullptr && ((b->read ^ Expected(b->written)) & known_) != 0;
}

// Whether two probe addresses read alike in the known bits, the sign that they reach one cell.
bool Diagnosis::Same(uint16_t a, uint16_t b) const {
  const SelfTestByte* x = At(a);
  const SelfTestByte* y = At(b);
  return x != nullptr && y != nullptr && ((x->read ^ y->read) & known_) == 0;
}

void Diagnosis::DataLines() {
  const std::string pins = "check it at its step of r5x pins";
  // Every byte back with its halves exchanged: the read path, not eight lines.
  size_t swapped = 0;
  for (const SelfTestByte& b : run_.probe) {
    // The cast drops the bits shifted above the low byte: 17 written is counted when it reads 71.
    swapped += b.read == static_cast<uint8_t>((b.written << 4) | (b.written >> 4)) ? 1 : 0;
  }
  if (swapped * 5 >= run_.probe.size() * 4) {
    // j ^ 4 pairs 0 with 4, 1 with 5 and so on, so Expected exchanges the halves and the address
    // checks still work.
    for (unsigned j = 0; j < 8; ++j) bits_[j] = {DataBit::Other, j ^ 4u};
    Find("the two status halves are swapped: P0.0-P0.3 read back as P0.4-P0.7",
         "check the read multiplexer's outputs to the status lines (connector pins 10, 11, 12, "
         "13) and its select line");
    return;
  }
  // All eight are examined before any is reported, because the test for a swapped pair looks at
  // the partner's entry.
  for (unsigned j = 0; j < 8; ++j) bits_[j] = ExamineBit(run_.probe, j);
  for (unsigned j = 0; j < 8; ++j) {
    const DataBit& bit = bits_[j];
    switch (bit.kind) {
      case DataBit::Low:
        Find(DataLine(j) + " is stuck low: the chip never reads 1 there",
             "look for a short to ground or an open line at socket pin " +
                 std::to_string(SocketPinOfP0(j)) + "; " + pins);
        break;
      case DataBit::High:
        Find(DataLine(j) + " is stuck high: it never programs to 0",
             "look for a short to VCC or an open line at socket pin " +
                 std::to_string(SocketPinOfP0(j)) + "; " + pins);
        break;
      case DataBit::Other:
        // A swapped pair is told once, at its lower line.
        if (bits_[bit.other].kind == DataBit::Other && bits_[bit.other].other == j &&
            bit.other < j) {
          break;
        }
        Find(DataLine(j) + " holds what latch 5 drives on " + DataLine(bit.other) +
                 ": the two lines are swapped on the way to the socket",
             "check the wiring of socket pins " + std::to_string(SocketPinOfP0(j)) + " and " +
                 std::to_string(SocketPinOfP0(bit.other)));
        break;
      case DataBit::Unknown:
        // An unpredictable bit would make bytes look wrong or different at random, so the later
        // checks leave it out.
        known_ = static_cast<uint8_t>(known_ & ~(1u << j));
        Find(DataLine(j) + " reads back wrong values",
             "check latch 5 and the line to socket pin " + std::to_string(SocketPinOfP0(j)));
        break;
      default:
        break;
    }
  }
}

void Diagnosis::AddressLines() {
  // The r5x:: is needed: inside the class, the plain name finds the member function of the same
  // name.
  const unsigned lines = r5x::AddressLines(run_.top);
  const uint16_t top = run_.top;
  const auto one = [](unsigned n) { return static_cast<uint16_t>(1u << n); };
  // The top address with line n low: for a top of 0FFF and n = 3 this is 0FF7.
  const auto below = [&](unsigned n) { return static_cast<uint16_t>(top ^ one(n)); };
  std::vector<bool> stuck(lines, false);
  for (unsigned n = 0; n < lines; ++n) {
    // The chip sees the line at one level: each probe address shares its cell with the
    // one that differs from it in that line only.
    stuck[n] = (Mismatch(0) || Mismatch(one(n))) && Same(0, one(n)) &&
               (Mismatch(top) || Mismatch(below(n))) && Same(top, below(n));
    if (!stuck[n]) continue;
    for (uint16_t a : {uint16_t{0}, one(n), top, below(n)}) explained_.push_back(a);
    std::string next = "measure socket pin ";
    next.append(LinePin(n)).append(" at the ").append(LineName(n));
    next += " step of r5x pins (its blink mode tells a stuck line from an open one)";
    Find(AddressLine(n) +
             " does not reach the chip: it sees one level there whatever is "
             "driven (stuck high or low, or open)",
         next);
  }
  for (unsigned n = 0; n < lines; ++n) {
    for (unsigned m = n + 1; m < lines; ++m) {
      // Two stuck lines would look like a short: neither level reaches the chip, so the two
      // one-line addresses share a cell anyway.
      if (stuck[n] || stuck[m]) continue;
      const bool low = Mismatch(one(n)) && Same(one(n), one(m));
      const bool high = Mismatch(below(n)) && Same(below(n), below(m));
      if (!low && !high) continue;
      // Address 0 and the top are included because the joined lines can bring the other addresses
      // onto their cells and spoil them.
      for (uint16_t a : {uint16_t{0}, one(n), one(m), top, below(n), below(m)}) {
        explained_.push_back(a);
      }
      const std::string pinN = LinePin(n);
      const std::string pinM = LinePin(m);
      std::string what = AddressLine(n);
      what.append(" and ").append(AddressLine(m));
      what += " are shorted together: addresses that differ in them reach one cell";
      std::string next = "look for a solder bridge or a touching wire between socket pins ";
      next.append(pinN).append(" and ").append(pinM);
      Find(what, next);
    }
  }
}

std::string Row(const SelfTestByte& b) {
  return HexText(b.address, 4) + " wrote " + HexText(b.written, 2) + " read " + HexText(b.read, 2);
}

// Gathers the wrong bytes that no address finding covers. A single one with no other finding is
// called a weak cell; otherwise the whole probe goes into the table, good rows included, so that
// the pattern can be seen.
void Diagnosis::Cells() {
  std::vector<const SelfTestByte*> odd;
  for (const SelfTestByte& b : run_.probe) {
    if (!Mismatch(b.address)) continue;
    bool known = false;
    for (uint16_t a : explained_) known = known || a == b.address;
    if (!known) odd.push_back(&b);
  }
  if (odd.empty()) return;
  if (odd.size() == 1 && verdict_.findings.empty()) {
    Find("one byte did not program (" + Row(*odd.front()) +
             ") where every other did: a weak "
             "cell",
         "try another chip: the board programs");
    return;
  }
  Find("the failures fit no single line: the bytes written and read are listed",
       "run r5x pins and measure each line in turn");
  for (const SelfTestByte& b : run_.probe) {
    if (verdict_.table.size() < kTableRows) verdict_.table.push_back(Row(b));
  }
}

SelfTestVerdict Diagnosis::Work() {
  // With no byte programmed the rows say nothing about the lines, so the examination ends here.
  if (run_.nothingTook) {
    Find(
        "nothing programs: no byte took a programming pulse (the 12 V on EA/VPP, socket pin "
        "31, or the PROG pulse on ALE/PROG, socket pin 30, does not reach the chip)",
        "measure pin 31 at the 12 V step of r5x pins (12 V) and pin 30 at its ALE/PROG step "
        "(0 V); check the 12 V supply and its switch");
    if (run_.notErased != 0) {
      // Added directly, not through Find, as the next step is already set.
      verdict_.findings.push_back("the erase did not work either (" +
                                  std::to_string(run_.notErased) +
                                  " bytes not blank), which needs the 12 V too");
    }
    return verdict_;
  }
  // The order is fixed: the address checks need the data bits' behaviour, and Cells needs the
  // addresses already explained.
  DataLines();
  AddressLines();
  Cells();
  // Reported when nothing else was found, since a line fault can also make erased bytes read
  // wrong.
  if (run_.notErased != 0 && verdict_.findings.empty()) {
    Find(std::to_string(run_.notErased) + " bytes did not erase",
         "measure pin 31 at the 12 V step of r5x pins (12 V); if it is there, try another chip");
  }
  if (run_.patternRan && run_.patternFailed == 1) {
    Find("one byte did not hold the pattern (" + Row(run_.patternFailures.front()) +
             ") where every other did: a weak cell",
         "try another chip: the board programs");
  } else if (run_.patternRan && run_.patternFailed > 1) {
    std::string rows;
    // Joins the kept rows with commas; the count in the text comes from patternFailed, which can
    // be larger than the list.
    for (const SelfTestByte& b : run_.patternFailures) rows += (rows.empty() ? "" : ", ") + Row(b);
    Find(std::to_string(run_.patternFailed) +
             (run_.patternFailed > kPatternFailuresKept ? " or more" : "") +
             " bytes did not hold the pattern (" + rows + "): the chip is worn or damaged",
         "try another chip; if a fresh one fails the same way, run r5x pins");
  }
  if (run_.leftNotBlank != 0) {
    Find("the last erase left " + std::to_string(run_.leftNotBlank) + " bytes not blank",
         "erase the chip again (r5x erase) before it is used");
  }
  verdict_.ok = verdict_.findings.empty();
  // Wide pulses are no fault, so they become a note and leave ok true.
  if (verdict_.ok && run_.widestPulseMs > 1) {
    verdict_.note = "the chip needed " + std::to_string(run_.widestPulseMs) +
                    " ms programming pulses (1 ms is usual): a sign of a worn chip";
  }
  return verdict_;
}
}  // namespace

// For a top of 0FFF: 0000, then 0001 to 0800, then 0FFF, then 0FFE down to 07FF, 26 in all. Probe
// relies on the first two being ordinary addresses with bytes of their own.
std::vector<uint16_t> SelfTestProbeAddresses(uint16_t top) {
  const unsigned lines = AddressLines(top);
  std::vector<uint16_t> addresses{0};
  for (unsigned n = 0; n < lines; ++n) addresses.push_back(static_cast<uint16_t>(1u << n));
  addresses.push_back(top);
  for (unsigned n = 0; n < lines; ++n) addresses.push_back(static_cast<uint16_t>(top ^ (1u << n)));
  return addresses;
}

// Index 0 gives 0F and 1 gives F0, then 17 and E8. There are 35 such values below 80, enough for
// 70 indexes; beyond them the value stays 0 and the bytes would repeat as 00 and FF.
uint8_t SelfTestProbeByte(size_t index) {
  // The bytes below 80 with four 1s, each followed by its complement: every bit is seen
  // both ways in each pair, and no two bytes are alike.
  size_t n = index / 2;
  unsigned value = 0;
  for (unsigned v = 0; v < 0x80; ++v) {
    if (std::popcount(v) != 4) continue;
    if (n == 0) {
      value = v;
      break;
    }
    --n;
  }
  return static_cast<uint8_t>(index % 2 == 0 ? value : ~value);
}

// Address 0123 gives 23 ^ 01 ^ 5A = 78.
uint8_t SelfTestPatternByte(uint16_t address) {
  // The address's two bytes mixed: every data bit is 0 and 1 in each run of 256, and
  // neighbouring pages differ.
  return static_cast<uint8_t>((address & 0xFF) ^ (address >> 8) ^ 0x5A);
}

unsigned SelfTestWaitMs(unsigned delayMs, uint16_t top) {
  const unsigned erase = EraseChipWaitMs(delayMs);
  // 2 * 12 + 2 = 26 bytes for a top of 0FFF, the length of the list from SelfTestProbeAddresses.
  const unsigned probe = ProgramRangeWaitMs(delayMs, 2 * AddressLines(top) + 2, 0);
  const unsigned pattern = ProgramRangeWaitMs(delayMs, top + 1u, 0);
  return 3 * erase + probe + pattern + 4 * BlankCheckWaitMs(delayMs);
}

SelfTestRun RunSelfTest(Adapter& adapter, uint16_t top,
                        const std::function<void()>& betweenPhases) {
  // Calling an empty std::function throws, and the argument is empty by default.
  const auto between = [&betweenPhases] {
    if (betweenPhases) betweenPhases();
  };
  SelfTestRun run;
  run.top = top;
  EraseAndLook(adapter, run);
  between();
  Probe(adapter, run);
  between();
  if (ProbeClean(run)) {
    Pattern(adapter, run);
    between();
  }
  // Runs whatever the phases found, so a failed chip is erased as well.
  Erase(adapter);
  const DataBuffer last = ReadChipBytes(adapter, top);
  for (uint32_t a = 0; a <= top; ++a) {
    // Bits that never read 1 in the first erase are filled in, so a stuck line does not count as a
    // bad erase: with erasedOr F7, a byte of F7 becomes F7 | 08 = FF.
    if ((last[a] | static_cast<uint8_t>(~run.erasedOr)) != 0xFF) ++run.leftNotBlank;
  }
  return run;
}

SelfTestVerdict DiagnoseSelfTest(const SelfTestRun& run) { return Diagnosis(run).Work(); }

}  // namespace r5x
