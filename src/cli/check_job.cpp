#include "cli/check_job.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/fault_stop.h"
#include "adapter/latch.h"
#include "adapter/loopback.h"
#include "adapter/signals.h"
#include "cli/exit_codes.h"
#include "cli/report.h"
#include "cli/signature.h"
#include "host/process.h"

namespace r5x {

namespace {
enum class StageResult { Ok, Fail, Skipped };

struct Stage {
  std::string name;
  StageResult result = StageResult::Skipped;
  std::string detail;
  std::string next;
};

int StageOrder(const std::string& name) { return name == "port" ? 0 : name == "adapter" ? 1 : 2; }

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
  if (stage.result == StageResult::Fail && !stage.next.empty()) {
    line += std::string(9, ' ') + "next: " + stage.next + "\n";
  }
  return line;
}

std::string StagesJson(const std::vector<Stage>& stages, int code) {
  std::string json = "{\"command\":\"check\",\"stages\":[";
  for (size_t i = 0; i < stages.size(); ++i) {
    const Stage& s = stages[i];
    json += (i == 0 ? "" : ",");
    json += "{\"stage\":" + JsonString(s.name) + ",\"result\":" +
            JsonString(s.result == StageResult::Fail ? "failed" : ResultWord(s.result)) +
            ",\"detail\":" + JsonString(s.detail) +
            ",\"next\":" + (s.next.empty() ? std::string("null") : JsonString(s.next)) + "}";
  }
  return json + "],\"result\":" + JsonString(code == 0 ? "ok" : "failed") +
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
              "test the adapter with the socket empty (r5x check --empty-socket)"};
    default:
      break;
  }
  if (std::optional<Stage> wiring = WiringHint(signature)) return *wiring;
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

class CheckJob {
 public:
  CheckJob(const CliRequest& request, const JobStreams& streams, const CheckPrompt& prompt)
      : request_(request), streams_(streams), prompt_(prompt) {}

  int Run(const PortCheck& port, const std::optional<Station>& hardware);

 private:
  bool Interactive() const { return static_cast<bool>(prompt_); }
  bool WantsAdapter() const { return Interactive() || request_.emptySocket; }
  bool WantsChip() const { return Interactive() || !request_.emptySocket; }
  Stage AdapterStage(Adapter& adapter);
  Stage ChipStage(Adapter& adapter);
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
  int Finish(int code) {
    if (!request_.json) return code;
    // Every stage is in the object: those a script run leaves out as skipped.
    for (const char* name : {"port", "adapter", "chip"}) {
      const bool listed = std::any_of(stages_.begin(), stages_.end(),
                                      [&](const Stage& s) { return s.name == name; });
      if (!listed) stages_.push_back({name, StageResult::Skipped, "", ""});
    }
    std::stable_sort(stages_.begin(), stages_.end(), [](const Stage& a, const Stage& b) {
      return StageOrder(a.name) < StageOrder(b.name);
    });
    streams_.out(StagesJson(stages_, code));
    return code;
  }

  const CliRequest& request_;
  const JobStreams& streams_;
  const CheckPrompt& prompt_;
  std::vector<Stage> stages_;
};

Stage CheckJob::AdapterStage(Adapter& adapter) {
  const Signature before = ReadSignature(adapter);
  if (!SocketReadsEmpty(before)) {
    return {"adapter", StageResult::Fail,
            "a chip answers in the socket (signature " + SignatureText(before) +
                "): the data-path test needs an empty socket; nothing was driven",
            "take the chip out and run the check again"};
  }
  const LoopbackVerdict verdict = DiagnoseLoopback(RunLoopback(adapter));
  if (verdict.ok) {
    return {"adapter", StageResult::Ok, "data path: every pattern on P0 read back as written", ""};
  }
  return {"adapter", StageResult::Fail, verdict.finding, verdict.next};
}

Stage CheckJob::ChipStage(Adapter& adapter) { return ChipVerdict(ReadSignature(adapter)); }

int CheckJob::Run(const PortCheck& port, const std::optional<Station>& hardware) {
  Show({"port", port.ok ? StageResult::Ok : StageResult::Fail, port.detail, port.next});
  if (!port.ok || !hardware) {
    if (WantsAdapter()) Show({"adapter", StageResult::Skipped, "", ""});
    if (WantsChip()) Show({"chip", StageResult::Skipped, "", ""});
    return Finish(ToInt(ExitCode::PortError));
  }
  SetupChoices setup;
  setup.programDelayMs = request_.delayMs;
  Adapter adapter(hardware->port, hardware->delay, setup);
  SetAdapterBase(adapter, hardware->base);
  ActionHandle adapterExit =
      HoldExitAction(ExitStage::Adapter, [&adapter] { SafeStopAdapter(adapter); });
  ActionHandle reportExit = HoldExitAction(ExitStage::Report, [this] {
    streams_.err("\nr5x: check stopped by " + SignalName(StopSignal()) +
                 "; the adapter was made safe (programming voltage off)\n");
  });
  std::unique_ptr<FaultStop> faultStop;
  if (hardware->plainPort != nullptr) {
    faultStop = std::make_unique<FaultStop>(adapter, *hardware->plainPort, hardware->trace);
  }
  ResetAdapter(adapter);
  int code = ToInt(ExitCode::Ok);
  bool stopped = false;
  if (WantsAdapter()) {
    stopped = !Ask(kEmptySocketQuestion);
    Show(stopped ? Stage{"adapter", StageResult::Skipped, "", ""} : AdapterStage(adapter));
    if (stages_.back().result == StageResult::Fail) code = ToInt(ExitCode::ChipFailed);
  }
  if (WantsChip()) {
    const bool run = code == 0 && !stopped && Ask(kInsertChipQuestion);
    Show(run ? ChipStage(adapter) : Stage{"chip", StageResult::Skipped, "", ""});
    if (stages_.back().result == StageResult::Fail) code = ToInt(ExitCode::ChipFailed);
  }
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
             const CheckPrompt& prompt) {
  CheckJob job(request, streams, prompt);
  return job.Run(port, hardware);
}

}  // namespace r5x
