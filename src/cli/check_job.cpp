#include "cli/check_job.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/chip_self_test.h"
#include "adapter/device_access.h"
#include "adapter/fault_stop.h"
#include "adapter/latch.h"
#include "adapter/loopback.h"
#include "adapter/signals.h"
#include "adapter/socket_pins.h"
#include "cli/exit_codes.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/signature.h"
#include "host/process.h"

namespace r5x {

namespace {
enum class StageResult { Ok, Fail, Skipped };

struct Stage {
  Stage() = default;
  Stage(std::string name_, StageResult result_, std::string detail_, std::string next_,
        std::vector<std::string> more_ = {})
      : name(std::move(name_)),
        result(result_),
        detail(std::move(detail_)),
        next(std::move(next_)),
        more(std::move(more_)) {}
  std::string name;
  StageResult result = StageResult::Skipped;
  std::string detail;
  std::string next;
  std::vector<std::string> more;  // further findings, then the table, a line each
};

constexpr std::array<const char*, 4> kStageNames{"port", "adapter", "chip", "program"};

int StageOrder(const std::string& name) {
  for (size_t i = 0; i < kStageNames.size(); ++i) {
    if (name == kStageNames[i]) return static_cast<int>(i);
  }
  return static_cast<int>(kStageNames.size());
}

// What proves the board can program, and the stage that tests each.
struct Proven {
  bool dataPath = false;  // the adapter stage, or the self-test
  bool chip = false;      // the chip stage, or the self-test
  bool programs = false;  // the self-test only
};

std::vector<std::string> Untested(const Proven& proven) {
  std::vector<std::string> left;
  if (!proven.dataPath)
    left.push_back("the data path with the socket empty (check --empty-socket)");
  if (!proven.chip) left.push_back("the chip's signature (check with a chip in the socket)");
  if (!proven.programs) {
    left.push_back("the address lines, mode pins, ALE/PROG and 12 V (check --test-chip)");
  }
  return left;
}

const char* ResultWord(StageResult result) {
  switch (result) {
    case StageResult::Ok:
      return "ok";
    case StageResult::Fail:
      return "FAIL";
    default:
      return "skipped";
  }
}

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string StageLine(const Stage& stage) {
  std::string line = Padded(stage.name, 9) + Padded(ResultWord(stage.result), 8) + stage.detail;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += "\n";
  for (const std::string& more : stage.more) line += std::string(17, ' ') + more + "\n";
  if (stage.result != StageResult::Ok && !stage.next.empty()) {
    line += std::string(9, ' ') + "next: " + stage.next + "\n";
  }
  return line;
}

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (size_t i = 0; i < texts.size(); ++i)
    json.append(i == 0 ? "" : ",").append(JsonString(texts[i]));
  return json + "]";
}

const char* ResultOf(int code) {
  if (code == ToInt(ExitCode::Ok)) return "ok";
  return code == ToInt(ExitCode::Untested) ? "untested" : "failed";
}

// What the check found, in one line for the JSON: the failing stage's finding, or the
// board's verdict.
std::string CheckMessage(const std::vector<Stage>& stages, int code,
                         const std::vector<std::string>& untested) {
  for (const Stage& s : stages) {
    if (s.result == StageResult::Fail) return s.name + ": " + s.detail;
  }
  if (code == ToInt(ExitCode::Ok)) return "the board programs";
  std::string text = "not proven to program; not tested: ";
  for (size_t i = 0; i < untested.size(); ++i) text += (i == 0 ? "" : "; ") + untested[i];
  return text;
}

std::string StagesJson(const std::vector<Stage>& stages, int code,
                       const std::vector<std::string>& untested, const std::string& where,
                       const std::string& port) {
  std::string json = "{\"command\":\"check\"," +
                     (port.empty() ? std::string() : "\"port\":" + JsonString(port) + ",") +
                     "\"stages\":[";
  for (size_t i = 0; i < stages.size(); ++i) {
    const Stage& s = stages[i];
    json += (i == 0 ? "" : ",");
    json += "{\"stage\":" + JsonString(s.name) + ",\"result\":" +
            JsonString(s.result == StageResult::Fail ? "failed" : ResultWord(s.result)) +
            ",\"detail\":" + JsonString(s.detail) +
            ",\"next\":" + (s.next.empty() ? std::string("null") : JsonString(s.next)) +
            (s.more.empty() ? "" : ",\"more\":" + JsonStrings(s.more)) + "}";
  }
  return json + "],\"result\":" + JsonString(ResultOf(code)) +
         ",\"untested\":" + JsonStrings(untested) +
         ",\"message\":" + JsonString(CheckMessage(stages, code, untested)) +
         ",\"where\":" + (where.empty() ? std::string("null") : JsonString(where)) +
         ",\"exit_code\":" + std::to_string(code) + "}\n";
}

// A good chip read through a faulty data path: one line off in every byte it differs in,
// or the two halves of each byte exchanged.
std::optional<Stage> WiringHint(const Signature& signature) {
  static constexpr std::array<Signature, 2> kKnown{{{0x1E, 0x51, 0xFF}, {0x1E, 0x52, 0xFF}}};
  const std::string next = "test the adapter with the socket empty (r5x check --empty-socket)";
  for (const Signature& known : kKnown) {
    uint8_t lines = 0;
    bool swapped = true;
    for (size_t i = 0; i < 3; ++i) {
      lines = static_cast<uint8_t>(lines | (signature[i] ^ known[i]));
      swapped = swapped && signature[i] == static_cast<uint8_t>((known[i] << 4) | (known[i] >> 4));
    }
    if (swapped) {
      return Stage{"chip", StageResult::Fail,
                   "signature " + SignatureText(signature) + " is " + SignatureText(known) +
                       " with the halves of each byte swapped: the read path is miswired",
                   next};
    }
    if (lines != 0 && (lines & (lines - 1)) == 0) {
      unsigned line = 0;
      while ((lines >> line) != 1) ++line;
      return Stage{"chip", StageResult::Fail,
                   "signature " + SignatureText(signature) + " is " + SignatureText(known) +
                       " with data line P0." + std::to_string(line) + " (socket pin " +
                       std::to_string(SocketPinOfP0(line)) + ") wrong: a data line may be stuck",
                   next};
    }
  }
  return std::nullopt;
}

// A good chip's signature read with A0 or A1 stuck: the three bytes sit at 030H-032H, so
// one of them is read twice (1E 1E FF) or a byte is read from beyond them (FF).
std::optional<Stage> AddressHint(const Signature& signature) {
  for (const ChipSpec& chip : kChips) {
    for (unsigned line : {0u, 1u}) {
      for (bool high : {false, true}) {
        Signature read{};
        for (unsigned i = 0; i < 3; ++i) {
          const unsigned at = high ? (i | (1u << line)) : (i & ~(1u << line));
          read[i] = at < 3 ? chip.signature[at] : 0xFF;
        }
        if (read != signature || read == chip.signature) continue;
        const std::string a = "A" + std::to_string(line);
        const std::string pin = std::to_string(LatchBitOf(a).socketPin);
        std::string what = "signature " + SignatureText(signature);
        what.append(" is the ").append(chip.name).append("'s ");
        what.append(SignatureText(chip.signature)).append(" read with address line ").append(a);
        what.append(" (socket pin ").append(pin).append(") stuck ").append(high ? "high" : "low");
        std::string next = "r5x check --test-chip --device=";
        next.append(chip.option).append(" names the address lines; measure socket pin ");
        next.append(pin).append(" at the ").append(a).append(" step of r5x pins");
        return Stage{"chip", StageResult::Fail, what, next};
      }
    }
  }
  return std::nullopt;
}

Stage ChipVerdict(const Signature& signature) {
  const std::string bytes = SignatureText(signature);
  const ChipIdentity found = IdentifyChip(signature);
  switch (found.kind) {
    case ChipKind::Programmable:
      return {"chip", StageResult::Ok, DescribeChip(found) + ", signature " + bytes, ""};
    case ChipKind::FiveVolt:
      return {"chip", StageResult::Fail,
              DescribeChip(found) + ", signature " + bytes +
                  ": this adapter's 12 V would harm it, so writing is refused",
              "program it with a 5 V programmer, or use a chip of the 12 V kind"};
    case ChipKind::Empty:
      return {"chip", StageResult::Fail, "no chip answers (signature " + bytes + ")",
              "seat the chip, pin 1 toward the lever, and close the lever; if it is seated, "
              "test the adapter with the socket empty (r5x check --empty-socket); a faulty "
              "address line reads so too: check --test-chip --device=CHIP names it"};
    default:
      break;
  }
  // FF with a bit or two low at every address: nothing answers, and a line is stuck low.
  if (SocketReadsEmpty(signature)) {
    std::string lines;
    const uint8_t low = LowLinesOfEmptySocket(signature);
    for (unsigned line = 0; line < 8; ++line) {
      if ((low >> line) & 1u) {
        lines += std::string(lines.empty() ? "" : " and ") + "P0." + std::to_string(line) +
                 " (socket pin " + std::to_string(SocketPinOfP0(line)) + ")";
      }
    }
    return {"chip", StageResult::Fail,
            "the socket reads " + bytes + ": what an empty socket reads through " + lines +
                " stuck low; no chip answers",
            "test the adapter with the socket empty (r5x check --empty-socket)"};
  }
  if (std::optional<Stage> wiring = WiringHint(signature)) return *wiring;
  if (std::optional<Stage> address = AddressHint(signature)) return *address;
  if (signature == Signature{0x00, 0x00, 0x00}) {
    return {"chip", StageResult::Fail,
            "every signature byte reads 00: the chip may be in backwards, or a line is "
            "shorted to ground",
            "take the chip out now and put it in with pin 1 toward the lever"};
  }
  if (signature[0] == 0x1E) {
    return {"chip", StageResult::Fail,
            "an Atmel part this adapter cannot program (signature " + bytes + ")",
            "use an " + ChipNamesText() + " of the 12 V kind"};
  }
  return {"chip", StageResult::Fail,
          "unknown signature " + bytes +
              ": a chip put in backwards or shifted by a pin reads like this, and so does "
              "another 8051-family part, which this adapter cannot program",
          "take the chip out, check it is an " + ChipNamesText() +
              ", and seat it again with pin 1 toward the lever and every pin in its hole"};
}

// The chip the self-test works on: the one the signature names, or the one --device names
// when the signature cannot be read right (an address or data line fault shows there).
std::optional<DeviceType> ChipToTest(const Signature& signature,
                                     const std::optional<DeviceType>& named) {
  const ChipIdentity found = IdentifyChip(signature);
  if (found.kind == ChipKind::FiveVolt) return std::nullopt;  // 12 V would harm it
  if (named) return named;
  if (found.kind == ChipKind::Programmable) return found.type;
  return std::nullopt;
}

class CheckJob {
 public:
  CheckJob(const CliRequest& request, const JobStreams& streams, const CheckPrompt& prompt,
           const CheckPrompt& confirm)
      : request_(request), streams_(streams), prompt_(prompt), confirm_(confirm) {}

  int Run(const PortCheck& port, const std::optional<Station>& hardware);

 private:
  bool Interactive() const { return static_cast<bool>(prompt_); }
  bool WantsAdapter() const { return Interactive() || request_.emptySocket; }
  bool WantsChip() const { return Interactive() || !request_.emptySocket; }
  int Stages(Adapter& adapter);
  Stage AdapterStage(Adapter& adapter);
  Stage TestStage(Adapter& adapter, DeviceType chip);
  // Quiet, only a failure is told, on standard error as every job's errors are.
  void Show(const Stage& stage) {
    stages_.push_back(stage);
    if (request_.json) return;
    if (!request_.quiet) {
      streams_.out(StageLine(stage));
    } else if (stage.result == StageResult::Fail) {
      streams_.err(StageLine(stage));
    }
  }
  bool Ask(const char* question) { return !Interactive() || prompt_(question); }
  // The self-test erases the chip: on a terminal it is asked for, unless --yes.
  bool Confirmed() { return request_.yes || (confirm_ && confirm_(kTestChipQuestion)); }
  // Every stage passed: whether what ran proves the board can program.
  int Verdict() {
    const std::vector<std::string> left = Untested(proven_);
    if (left.empty()) {
      Show({"board", StageResult::Ok,
            "the port, the data path, the chip, the address lines and the programming all "
            "passed",
            ""});
      return ToInt(ExitCode::Ok);
    }
    Stage board{"board", StageResult::Skipped, "UNTESTED: not proven to program; not tested:",
                "r5x check --test-chip with a chip you can spare tests what is left", left};
    stages_.push_back(board);
    if (!request_.json && !request_.quiet) {
      std::string text = Padded("board", 9) + "UNTESTED not proven to program; not tested:\n";
      for (const std::string& item : left) text += std::string(17, ' ') + item + "\n";
      streams_.out(text + std::string(9, ' ') + "next: " + board.next + "\n");
    }
    return ToInt(ExitCode::Untested);
  }
  // What was proven, and what a stage that ran and failed tested: not left untested.
  Proven Tried() const {
    Proven tried = proven_;
    for (const Stage& s : stages_) {
      if (s.result != StageResult::Fail) continue;
      if (s.name == "adapter") tried.dataPath = true;
      if (s.name == "chip") tried.chip = true;
      if (s.name == "program") tried = {true, true, true};
    }
    return tried;
  }
  int Finish(int code) {
    if (!request_.json) return code;
    // Every stage is in the object: those a script run leaves out as skipped.
    for (const char* name : kStageNames) {
      const bool listed = std::any_of(stages_.begin(), stages_.end(),
                                      [&](const Stage& s) { return s.name == name; });
      if (!listed) stages_.push_back({name, StageResult::Skipped, "", ""});
    }
    std::vector<Stage> stages;
    for (const Stage& s : stages_) {
      if (s.name != "board") stages.push_back(s);
    }
    std::stable_sort(stages.begin(), stages.end(), [](const Stage& a, const Stage& b) {
      return StageOrder(a.name) < StageOrder(b.name);
    });
    streams_.out(StagesJson(stages, code, Untested(Tried()), where_, port_));
    return code;
  }

  const CliRequest& request_;
  const JobStreams& streams_;
  const CheckPrompt& prompt_;
  const CheckPrompt& confirm_;
  std::vector<Stage> stages_;
  Proven proven_;
  std::string where_;  // what the check ran on, once the port is open
  std::string port_;   // the station's name when several boards are checked ("lpt2")
};

Stage CheckJob::AdapterStage(Adapter& adapter) {
  const Signature before = ReadSignature(adapter);
  // One byte at every address, and the same with the socket unpowered: no chip gave it.
  const bool empty = SocketReadsEmpty(before);
  const bool followsNothing = !empty && before[1] == before[0] && before[2] == before[0] &&
                              ReadsTheSameUnpowered(adapter, before[0]);
  if (!empty && !followsNothing) {
    return {"adapter", StageResult::Fail,
            "a chip answers in the socket (signature " + SignatureText(before) +
                "): the data-path test needs an empty socket; nothing was driven",
            "take the chip out and run the check again"};
  }
  const LoopbackVerdict verdict = DiagnoseLoopback(RunLoopback(adapter));
  if (verdict.ok) {
    proven_.dataPath = true;
    return {"adapter", StageResult::Ok, "data path: every pattern on P0 read back as written", ""};
  }
  return {"adapter", StageResult::Fail, verdict.finding, verdict.next, verdict.more};
}

Stage CheckJob::TestStage(Adapter& adapter, DeviceType chip) {
  const uint16_t top = static_cast<uint16_t>(ChipOf(chip).lastAddress);
  if (!request_.json && !request_.quiet) {
    streams_.err("program: erasing the " + ChipName(chip) +
                 ", programming a test pattern, erasing it again; about " +
                 AboutText(SelfTestWaitMs(request_.delayMs, top)) + " at --delay " +
                 std::to_string(request_.delayMs) + "\n");
  }
  // A job-control stop waits for the phase to end, as a job's does, and says so at once.
  ProgressBar notices(streams_.err, SteadySeconds, streams_.errIsTerminal, /*quiet=*/true);
  const ActionHandle notice = HoldStopNotice(NoticeStopAfterPhase, &notices);
  const SelfTestVerdict verdict = DiagnoseSelfTest(RunSelfTest(adapter, top, [&adapter] {
    if (!StopDeferred()) return;
    IdleAdapter(adapter);
    TakeDeferredStop();
  }));
  if (verdict.ok) {
    proven_ = {true, true, true};
    std::string detail = "the " + ChipName(chip) +
                         " erased, took a byte at every address line both ways and the "
                         "whole-chip pattern, verified, and ended blank";
    if (!verdict.note.empty()) detail += "; " + verdict.note;
    return {"program", StageResult::Ok, detail, ""};
  }
  Stage stage{"program", StageResult::Fail, verdict.findings.front(), verdict.next};
  stage.more.assign(verdict.findings.begin() + 1, verdict.findings.end());
  for (const std::string& row : verdict.table) stage.more.push_back("  " + row);
  return stage;
}

int CheckJob::Stages(Adapter& adapter) {
  int code = ToInt(ExitCode::Ok);
  bool stopped = false;
  const Stage stoppedStage{"", StageResult::Skipped, "stopped at the question", ""};
  const auto skip = [&](const char* name) {
    Stage stage = stopped ? stoppedStage : Stage{};
    stage.name = name;
    if (stopped) stage.detail = "stopped at the question: not tested";
    Show(stage);
  };
  if (WantsAdapter()) {
    stopped = !Ask(kEmptySocketQuestion);
    if (stopped) {
      skip("adapter");
    } else {
      Show(AdapterStage(adapter));
    }
    if (stages_.back().result == StageResult::Fail) code = ToInt(ExitCode::ChipFailed);
  }
  const bool adapterFailed = code != 0;
  Signature signature{0xFF, 0xFF, 0xFF};
  if (WantsChip()) {
    stopped = stopped || (code == 0 && !Ask(kInsertChipQuestion));
    if (code == 0 && !stopped) {
      signature = ReadSignature(adapter);
      Show(ChipVerdict(signature));
      proven_.chip = stages_.back().result == StageResult::Ok;
    } else {
      skip("chip");
    }
    if (stages_.back().result == StageResult::Fail) code = ToInt(ExitCode::ChipFailed);
  }
  if (request_.testChip) {
    // A chip the signature cannot name is tested only as the chip --device names.
    const std::optional<DeviceType> chip = ChipToTest(signature, request_.device);
    const bool go = !stopped && !adapterFailed && chip && (code == 0 || request_.device);
    if (go && !Confirmed()) {
      stopped = true;
      skip("program");
    } else if (go) {
      Show(TestStage(adapter, *chip));
      if (stages_.back().result == StageResult::Fail) code = ToInt(ExitCode::ChipFailed);
    } else {
      Stage stage{"program", StageResult::Skipped,
                  stopped ? "stopped at the question: not tested" : "", ""};
      if (!stopped && !chip && code == 0) {
        stage.detail =
            "no chip to test: its signature names no " + ChipNamesText() + " of the 12 V kind";
        stage.next = "name it with --device to test it anyway";
        code = ToInt(ExitCode::ChipFailed);
        stage.result = StageResult::Fail;
      }
      Show(stage);
    }
  }
  if (code != 0) return code;
  return Verdict();
}

int CheckJob::Run(const PortCheck& port, const std::optional<Station>& hardware) {
  Show({"port", port.ok ? StageResult::Ok : StageResult::Fail, port.detail, port.next});
  if (!port.ok || !hardware) {
    if (WantsAdapter()) Show({"adapter", StageResult::Skipped, "", ""});
    if (WantsChip()) Show({"chip", StageResult::Skipped, "", ""});
    return Finish(ToInt(ExitCode::PortError));
  }
  where_ = hardware->where;
  port_ = hardware->name;
  SetupChoices setup;
  setup.programDelayMs = request_.delayMs;
  Adapter adapter(hardware->port, hardware->delay, setup);
  SetAdapterBase(adapter, hardware->base);
  ActionHandle adapterExit =
      HoldExitAction(ExitStage::Adapter, [&adapter] { SafeStopAdapter(adapter); });
  ActionHandle reportExit = HoldExitAction(ExitStage::Report, [this] {
    const std::string message = StoppedSentence("check");
    streams_.err("\nr5x: " + message + "\n");
    // A script reading the JSON gets its one object on a stop too.
    if (request_.json) {
      streams_.out("{\"command\":\"check\",\"result\":\"stopped\",\"message\":" +
                   JsonString(message) + ",\"where\":" + JsonString(where_) +
                   ",\"exit_code\":" + std::to_string(128 + StopSignal()) + "}\n");
    }
  });
  std::unique_ptr<FaultStop> faultStop;
  if (hardware->plainPort != nullptr) {
    faultStop = std::make_unique<FaultStop>(adapter, *hardware->plainPort, hardware->trace);
  }
  ResetAdapter(adapter);
  const int code = Stages(adapter);
  ShutdownAdapter(adapter);
  SafeStopAdapter(adapter);
  faultStop.reset();
  adapterExit.Release();
  reportExit.Release();
  return Finish(code);
}
}  // namespace

int RunCheck(const CliRequest& request, const PortCheck& port,
             const std::optional<Station>& hardware, const JobStreams& streams,
             const CheckPrompt& prompt, const CheckPrompt& confirm) {
  CheckJob job(request, streams, prompt, confirm);
  return job.Run(port, hardware);
}

}  // namespace r5x
