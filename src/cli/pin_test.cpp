#include "cli/pin_test.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <utility>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/loopback.h"
#include "adapter/signals.h"
#include "adapter/socket_pins.h"
#include "cli/exit_codes.h"
#include "cli/runner_stations.h"
#include "cli/signature.h"
#include "host/process.h"

namespace r5x {

namespace {
constexpr int kDataLatch = 5;
constexpr int kSocketColumns = 46;   // the widest socket row, and a column to spare
constexpr int kLeastSocketRows = 6;  // the top, pins 1 to 3, a gap, the marked pin's row
constexpr int kLeastRows = 12;       // with the title, the meter line and the keys

// Latch 4 bit 3 high: the data drive released. Only the data lines' own steps drive P0,
// each after the socket was found empty again.
constexpr std::array<uint8_t, 5> kBase{0xFA, 0x00, 0x00, 0x3F, 0x00};

PinStep Line(std::string_view signal) {
  const LatchBit& bit = LatchBitOf(signal);
  // A line is low in the base state; the step raises it (an inverted bit is cleared).
  PinStep step{std::string(signal), bit.socketPin, bit.latch, bit.mask,
               !bit.activeLow,      "5 V",         "0 V",     false};
  step.drivesData = bit.latch == kDataLatch;
  step.blinks = true;
  return step;
}

PinStep Switch(std::string_view signal, int pin, bool set, std::string reading,
               std::string otherwise) {
  const LatchBit& bit = LatchBitOf(signal);
  return {std::string(signal),  pin,  bit.latch, bit.mask, set, std::move(reading),
          std::move(otherwise), false};
}

int BitOf(uint8_t mask) {
  int bit = 0;
  while (bit < 7 && ((mask >> bit) & 1) == 0) ++bit;
  return bit;
}

std::string Label(int pin) {
  std::string_view name = OwnSignalAt(pin);
  if (name.empty()) name = DrivenSignalAt(pin);
  std::string text(name);
  return text.size() >= 8 ? text.substr(0, 8) : text + std::string(8 - text.size(), ' ');
}

// The 40-pin DIP from above, pin 1 marked, the step's pin pointed at.
std::string SocketRow(int row, int marked) {
  const int left = row, right = 41 - row;
  const auto number = [](int pin) {
    return std::string(pin < 10 ? " " : "").append(std::to_string(pin));
  };
  return std::string(left == marked ? "  --> " : "      ") + Label(left) + " " + number(left) +
         " |" + (row == 1 ? "o" : " ") + "        | " + number(right) + " " + Label(right) +
         (right == marked ? " <--" : "") + "\n";
}

// The socket's rows that fit in `rows` lines: all 20, or from pin 1 down as far as they
// fit, then the marked pin's row below a gap.
std::string Socket(int marked, int rows) {
  std::string text = std::string(18, ' ') + "+----U----+\n";
  const int markedRow = marked <= 20 ? marked : 41 - marked;
  const int shown = rows - 1;  // under the top
  const bool all = shown >= 20 || markedRow <= shown;
  const int last = shown >= 20 ? 20 : all ? shown : shown - 2;
  for (int row = 1; row <= last; ++row) text += SocketRow(row, marked);
  if (!all) text += std::string(18, ' ') + ":         :\n" + SocketRow(markedRow, marked);
  return text;
}

// Text broken at blanks so that no line is wider than `columns`.
// The first line keeps its indent.
std::string Wrapped(const std::string& text, int columns) {
  size_t at = std::min(text.find_first_not_of(' '), text.size());
  std::string out, line = text.substr(0, at);
  size_t start = line.size();  // where the line's words begin
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (line.size() > start && static_cast<int>(line.size() + 1 + word.size()) > columns) {
      out += line + "\n";
      line.clear();
      start = 0;
    }
    line += (line.size() > start ? " " : "") + word;
    at = end + 1;
  }
  return out + line;
}

bool SwitchedPin(int pin) {
  for (const LatchBit& bit : kLatchBits) {
    if (bit.socketPin == pin) return true;
  }
  return false;
}

// The pins no latch drives, to check against the adapter's schematic instead.
std::string OwnPinsText() {
  std::string text = "The adapter holds these itself (check them against its schematic):\n";
  for (const OwnPin& own : kAdapterOwnPins) {
    // Unused pins, and those a latch bit switches (EA/VPP, VCC), which the steps measure.
    if (own.note == "not used" || !DrivenSignalAt(own.pin).empty() || SwitchedPin(own.pin)) {
      continue;
    }
    text += "  pin " + std::to_string(own.pin) + " " + std::string(own.signal) + ": " +
            std::string(own.note) + "\n";
  }
  return text;
}

class PinTest {
 public:
  PinTest(const CliRequest& request, const Station& hardware, const JobStreams& streams,
          const PinKey& key, const PinKeyWithin& keyWithin, const PinScreenSize& size)
      : hardware_(hardware),
        streams_(streams),
        key_(key),
        keyWithin_(keyWithin),
        size_(size),
        adapter_(hardware.port, hardware.delay, setup_) {
    setup_.programDelayMs = request.delayMs;
    adapter_.Configure(setup_);
    start_ = PinStepNamed(request.pinsStart).value_or(0);
    SetAdapterBase(adapter_, hardware.base);
  }

  int Run();

 private:
  void Apply(const PinStep& step);
  void Show(size_t index, const PinStep& step);
  int ConfirmVoltage();  // the key: y switches it on, Backspace goes back
  bool SocketEmpty();
  void Say(const std::string& text) { streams_.out(text); }

  int Walk();  // the steps, from the first key after the opening text

  const Station& hardware_;
  const JobStreams& streams_;
  int Blink(const PinStep& step);  // until a key comes; returns it

  const PinKey& key_;
  const PinKeyWithin& keyWithin_;
  const PinScreenSize& size_;
  SetupChoices setup_;
  Adapter adapter_;
  std::vector<PinStep> steps_ = PinSteps();
  size_t start_ = 0;         // the step named on the command line
  bool blindNoted_ = false;  // told that the read path cannot see a chip
};

// The base state, then the step's one change; the voltage switch always last, so that it
// never comes on before everything else is where it belongs.
void PinTest::Apply(const PinStep& step) {
  SetVpp(adapter_, false);
  for (int latch = 1; latch <= 5; ++latch) {
    uint8_t value = kBase[static_cast<size_t>(latch - 1)];
    if (latch == 1) value |= LatchBitOf("VPP switch").mask;
    adapter_.shadow[static_cast<size_t>(latch - 1)] = value;
    WriteLatch(adapter_, latch, value);
  }
  uint8_t& shadow = adapter_.shadow[static_cast<size_t>(step.latch - 1)];
  shadow = step.set ? static_cast<uint8_t>(shadow | step.mask)
                    : static_cast<uint8_t>(shadow & ~step.mask);
  if (step.programmingVoltage) {
    SetVpp(adapter_, true);
  } else {
    WriteLatch(adapter_, step.latch, shadow);
  }
  if (step.drivesData) DriveData(adapter_, true);  // latch 5 already holds the step's byte
}

void PinTest::Show(size_t index, const PinStep& step) {
  const std::string bits =
      std::string("latch ").append(std::to_string(step.latch)) + " bit" +
      (step.mask == 0x30 ? std::string("s 4-5")
                         : std::string(" ").append(std::to_string(BitOf(step.mask))));
  const PinScreen screen = size_ ? size_() : PinScreen{};
  const std::string keys = std::string("Enter: next step   Backspace: back   ") +
                           (step.blinks && keyWithin_ ? "b: blink   " : "") + "q: quit";
  const int columns = std::max(screen.columns, 1) - 1;  // the last column would wrap
  const std::string meter = Wrapped("Meter between pin " + std::to_string(step.pin) +
                                        " and pin 20 (ground): " + step.reading + " (" +
                                        step.otherwise + " in the other steps)",
                                    columns);
  const std::string title =
      Wrapped("Step " + std::to_string(index + 1) + " of " + std::to_string(steps_.size()) + ": " +
                  step.signal + " (" + bits + (step.set ? " = 1" : " = 0") + ")",
              columns);
  const std::string keyLine = Wrapped(keys, columns);
  const auto lines = [](const std::string& text) {
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  // A fresh screen a step; the socket gets the rows the texts leave.
  const int socketRows = screen.rows - lines(title) - lines(meter) - lines(keyLine);
  if (screen.columns < kSocketColumns || socketRows < kLeastSocketRows) {
    Say("\033[H\033[2J" +
        Wrapped("r5x pins needs a terminal of at least " + std::to_string(kSocketColumns) + " x " +
                    std::to_string(kLeastRows) + "; this one is " + std::to_string(screen.columns) +
                    "x" + std::to_string(screen.rows) + ": make the window larger. " + title +
                    "; " + keys,
                columns));
    return;
  }
  Say("\033[H\033[2J" + title + "\n" + Socket(step.pin, socketRows) + meter + "\n" + keyLine);
}

int PinTest::ConfirmVoltage() {
  int answer = kPinKeyResumed;
  while (answer == kPinKeyResumed) {
    // In place of the step's key line, so that the keys shown are the ones that apply.
    Say("\r\033[KWARNING: the next step puts the programming voltage (12 V) on pin 31 (EA/VPP).\n"
        "The socket must be empty. Press y to switch it on, Backspace to go back, any other "
        "key to skip it.\n");
    answer = key_();
  }
  return answer;
}

// A chip left in the socket would drive its data lines against latch 5 in the steps
// (their mode pins read its signature): it is looked for before any step.
bool PinTest::SocketEmpty() {
  // The step before may have driven P0 (released for the read) or raised A12, which the
  // address of the read leaves as it is.
  SafeStopAdapter(adapter_);
  RestoreAddressLine12(adapter_);
  const Signature found = ReadSignature(adapter_);
  if (SocketReadsEmpty(found)) return true;
  // One byte at every address, and the same with the socket unpowered: no chip gave it.
  if (found[1] == found[0] && found[2] == found[0] && ReadsTheSameUnpowered(adapter_, found[0])) {
    if (!blindNoted_) {
      Say("\nThe read path gives " + SignatureText(found).substr(0, 2) +
          " whatever the socket holds (no adapter answers, or its read path is broken), so "
          "pins cannot see a chip: make sure the socket is empty.\n");
      blindNoted_ = true;
    }
    return true;
  }
  Say("\nA chip answers in the socket (signature " + SignatureText(found) +
      "): take it out and start again; nothing was driven onto its data lines.\n");
  return false;
}

int PinTest::Run() {
  // The stop's line is said once the terminal is back as it was found (the terminal stage).
  StopGuard guard;
  guard.Arm([this] { SafeStopAdapter(adapter_); },
            [this] { Say("\nr5x: " + StoppedSentence("pins") + "\n"); },
            FaultPortsOf(hardware_, adapter_), hardware_.trace, ExitStage::StopLine);
  // A job-control stop is taken at the key wait: the step's signals, the programming
  // voltage among them, are switched off while stopped and the step shown again after.
  ActionHandle adapterPause = HoldPauseActions(
      PauseStage::Adapter, [this] { SafeStopAdapter(adapter_); }, nullptr);
  ResetAdapter(adapter_);
  const int code = Walk();
  SafeStopAdapter(adapter_);
  ShutdownAdapter(adapter_);
  guard.Disarm();
  adapterPause.Release();
  return code;
}

// Toggles the step's bit every half second until a key comes, then leaves it at the
// step's level.
int PinTest::Blink(const PinStep& step) {
  Say("\r\033[KBlinking " + step.signal + " about once a second; any key stops it");
  const uint8_t on = adapter_.shadow[static_cast<size_t>(step.latch - 1)];
  const auto off = static_cast<uint8_t>(on ^ step.mask);
  bool high = true;
  int key = kPinKeyNone;
  while (key == kPinKeyNone) {
    high = !high;
    WriteLatch(adapter_, step.latch, high ? on : off);
    key = keyWithin_(kBlinkHalfMs);
  }
  WriteLatch(adapter_, step.latch, on);
  Say("\r\033[KEnter: next step   Backspace: back   b: blink   q: quit");
  // b again stops it and is not taken for another start.
  return key == 'b' || key == 'B' ? key_() : key;
}

int PinTest::Walk() {
  const PinScreen screen = size_ ? size_() : PinScreen{};
  std::string intro;
  const std::string text =
      "r5x pins: a meter check of every pin the adapter drives, with the socket EMPTY.\n" +
      OwnPinsText() + "Take any chip out of the socket, then press Enter (q to stop).";
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    intro += Wrapped(text.substr(at, end - at), std::max(screen.columns, 2) - 1) + "\n";
    at = end + 1;
  }
  Say(intro);
  int key = key_();
  while (key == kPinKeyResumed) key = key_();
  if (key == '\n' && !SocketEmpty()) return ToInt(ExitCode::ChipFailed);
  size_t index = start_;
  while (key != 'q' && key != 'Q' && key != -1 && index < steps_.size()) {
    const PinStep& step = steps_[index];
    // A chip put in since the start would meet latch 5 head on: looked for again.
    if (step.drivesData && !SocketEmpty()) return ToInt(ExitCode::ChipFailed);
    if (step.programmingVoltage) {
      const int answer = ConfirmVoltage();
      if (answer == '\b') {  // back to the step before, the voltage still off
        index -= 1;
        continue;
      }
      if (answer != 'y' && answer != 'Y') {
        Say("The programming voltage stays off.\n");
        break;
      }
    }
    Apply(step);
    Show(index, step);
    key = key_();
    while ((key == 'b' || key == 'B') && step.blinks && keyWithin_) key = Blink(step);
    if (step.programmingVoltage) SetVpp(adapter_, false);  // off before anything else
    if (key == '\b') {
      index = index == 0 ? 0 : index - 1;
    } else if (key == '\n') {
      ++index;
    }  // kPinKeyResumed: the same step again (the voltage asked for again)
  }
  SafeStopAdapter(adapter_);
  Say(index >= steps_.size() ? "\nEvery step done; the adapter is safe.\n"
                             : "\nStopped; the adapter is safe.\n");
  return ToInt(ExitCode::Ok);
}
}  // namespace

std::array<uint8_t, 5> PinTestBase() { return kBase; }

std::optional<size_t> PinStepNamed(const std::string& text) {
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::vector<PinStep> steps = PinSteps();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (lower(steps[i].signal) == lower(text)) return i;
  }
  if (text.empty() || text.size() > 2 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int pin = std::stoi(text);
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].pin == pin) return i;
  }
  return std::nullopt;
}

std::vector<PinStep> PinSteps() {
  std::vector<PinStep> steps;
  for (const char* line : {"A0",   "A1",   "A2",   "A3",   "A4",   "A5",   "A6",   "A7",   "A8",
                           "A9",   "A10",  "A11",  "A12",  "P0.0", "P0.1", "P0.2", "P0.3", "P0.4",
                           "P0.5", "P0.6", "P0.7", "P3.6", "P3.7", "P2.6", "P2.7"}) {
    steps.push_back(Line(line));
  }
  steps.push_back(Switch("ALE/PROG", 30, false, "0 V", "5 V"));
  steps.push_back(Switch("Enable A", 40, true, "0 V", "5 V"));
  steps.push_back(Switch("supply level", 40, true, "not 5 V", "5 V"));
  steps.push_back(Switch("Enable B", 30, true, "0 V", "5 V"));
  PinStep vpp = Switch("VPP switch", 31, false, "12 V", "not 12 V");
  vpp.programmingVoltage = true;
  steps.push_back(vpp);
  return steps;
}

int RunPinTest(const CliRequest& request, const Station& hardware, const JobStreams& streams,
               const PinKey& key, const PinKeyWithin& keyWithin, const PinScreenSize& size) {
  PinTest test(request, hardware, streams, key, keyWithin, size);
  return test.Run();
}

}  // namespace r5x
