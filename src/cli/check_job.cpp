/*
 * Runs the bench check stage by stage and turns the results into lines, a JSON object and an exit
 * code. Run records the port stage, arms a stop guard around the adapter and calls Stages, where a
 * failure or a refused question decides what still runs. Show stores a stage as well as printing
 * it, so the flow reads the latest outcome back from stages_. Passed tests collect in proven_,
 * from which Verdict picks Ok or Untested once no stage has failed. Finish comes last and writes
 * the JSON from the stored stages.
 */
#include "cli/check_job.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/chip_self_test.h"
#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/loopback.h"
#include "adapter/signals.h"
#include "cli/check_chip.h"
#include "cli/check_stage.h"
#include "cli/exit_codes.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/runner_stations.h"
#include "cli/signature.h"
#include "cli/write_time.h"
#include "host/process.h"

namespace r5x {

namespace {
// Serves one run, since stages_ and proven_ only grow. The request, streams and prompts are held
// by reference and must outlive the job.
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
  CheckStage AdapterStage(Adapter& adapter);
  CheckStage TestStage(Adapter& adapter, DeviceType chip);
  void TellStop();
  // Quiet, only a failure is told, on standard error as every job's errors are.
  void Show(const CheckStage& stage) {
    // Stored before the output is filtered: Stages reads the result back with stages_.back(), and
    // Finish needs the stages that --json or --quiet kept off the streams.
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
    // Reached only with code 0, which a question answered q leaves too; programs is then still
    // false, so a stopped check ends as Untested and not as Ok.
    const std::vector<std::string> left = Untested(proven_);
    if (left.empty()) {
      Show({"board", StageResult::Ok,
            "the port, the data path, the chip, the address lines and the programming all "
            "passed",
            ""});
      return ToInt(ExitCode::Ok);
    }
    CheckStage board{"board", StageResult::Skipped, "UNTESTED: not proven to program; not tested:",
                     "r5x check --test-chip with a chip you can spare tests what is left", left};
    // Pushed without Show, because StageLine would print the word skipped; the text below is laid
    // out by hand instead.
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
    // Serves the JSON's untested list. Example: the adapter stage fails with nothing proven, so
    // dataPath is set here and the list names only the chip's signature and the programming. A
    // failed self-test sets all three and empties the list.
    Proven tried = proven_;
    for (const CheckStage& s : stages_) {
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
                                      [&](const CheckStage& s) { return s.name == name; });
      if (!listed) stages_.push_back({name, StageResult::Skipped, "", ""});
    }
    std::vector<CheckStage> stages;
    for (const CheckStage& s : stages_) {
      if (s.name != "board") stages.push_back(s);
    }
    // The skipped stages were appended at the end, so the order is restored here: a script's port,
    // chip, adapter, program becomes port, adapter, chip, program.
    std::stable_sort(stages.begin(), stages.end(), [](const CheckStage& a, const CheckStage& b) {
      return StageOrder(a.name) < StageOrder(b.name);
    });
    streams_.out(StagesJson(stages, code, Untested(Tried()), where_, port_));
    return code;
  }

  const CliRequest& request_;
  const JobStreams& streams_;
  const CheckPrompt& prompt_;
  const CheckPrompt& confirm_;
  std::vector<CheckStage> stages_;
  Proven proven_;
  std::string where_;  // what the check ran on, once the port is open
  std::string port_;   // the station's name when several boards are checked ("lpt2")
};

CheckStage CheckJob::AdapterStage(Adapter& adapter) {
  const Signature before = ReadSignature(adapter);
  // One byte at every address, and the same with the socket unpowered: no chip gave it.
  const bool empty = SocketReadsEmpty(before);
  // Three equal bytes could still come from a chip, so the unpowered read has to agree as well.
  // Bytes that differ count as a chip's answer without that read.
  const bool followsNothing = !empty && before[1] == before[0] && before[2] == before[0] &&
                              ReadsTheSameUnpowered(adapter, before[0]);
  if (!empty && !followsNothing) {
    return {"adapter", StageResult::Fail,
            "a chip answers in the socket (signature " + SignatureText(before) +
                "): the data-path test needs an empty socket; nothing was driven",
            "take the chip out and run the check again"};
  }
  // The loopback writes patterns on P0, so it must stay behind the return above: a chip in the
  // socket could drive the same lines.
  const LoopbackVerdict verdict = DiagnoseLoopback(RunLoopback(adapter));
  if (verdict.ok) {
    proven_.dataPath = true;
    return {"adapter", StageResult::Ok, "data path: every pattern on P0 read back as written", ""};
  }
  return {"adapter", StageResult::Fail, verdict.finding, verdict.next, verdict.more};
}

CheckStage CheckJob::TestStage(Adapter& adapter, DeviceType chip) {
  // The cast keeps 16 bits, so a chip's lastAddress must not exceed 0xFFFF.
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
  // The callback lets a deferred stop through: the adapter is idled first, and only then is the
  // stop taken.
  const SelfTestVerdict verdict = DiagnoseSelfTest(RunSelfTest(adapter, top, [&adapter] {
    if (!StopDeferred()) return;
    IdleAdapter(adapter);
    TakeDeferredStop();
  }));
  if (verdict.ok) {
    // A pass proves all three, even when a script left the adapter stage out.
    proven_ = {true, true, true};
    std::string detail = "the " + ChipName(chip) +
                         " erased, took a byte at every address line both ways and the "
                         "whole-chip pattern, verified, and ended blank";
    if (!verdict.note.empty()) detail += "; " + verdict.note;
    return {"program", StageResult::Ok, detail, ""};
  }
  // The first finding becomes the detail, the rest and the table rows follow under it. A failed
  // verdict must bring at least one finding: front() and begin() + 1 are undefined on an empty
  // list.
  CheckStage stage{"program", StageResult::Fail, verdict.findings.front(), verdict.next};
  stage.more.assign(verdict.findings.begin() + 1, verdict.findings.end());
  for (const std::string& row : verdict.table) stage.more.push_back("  " + row);
  return stage;
}

int CheckJob::Stages(Adapter& adapter) {
  int code = ToInt(ExitCode::Ok);
  bool stopped = false;
  const CheckStage stoppedStage{"", StageResult::Skipped, "stopped at the question", ""};
  const auto skip = [&](const char* name) {
    CheckStage stage = stopped ? stoppedStage : CheckStage{};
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
  // Kept apart from code, which the chip stage may set next: a failed chip stage can still lead to
  // the self-test, a failed adapter stage cannot.
  const bool adapterFailed = code != 0;
  Signature signature{0xFF, 0xFF, 0xFF};
  if (WantsChip()) {
    // The question is asked only while nothing has failed or stopped. After an adapter failure
    // stopped stays false, so the chip line reads plain skipped.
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
    // Example: the chip stage failed, so code is 1; with --device the test still goes ahead,
    // without it not. A pass then does not clear code, and the check still returns 1.
    const bool go = !stopped && !adapterFailed && chip && (code == 0 || request_.device);
    if (go && !Confirmed()) {
      stopped = true;
      skip("program");
    } else if (go) {
      Show(TestStage(adapter, *chip));
      if (stages_.back().result == StageResult::Fail) code = ToInt(ExitCode::ChipFailed);
    } else {
      CheckStage stage{"program", StageResult::Skipped,
                       stopped ? "stopped at the question: not tested" : "", ""};
      // Nothing failed or stopped, yet --test-chip has no chip to work on: that is a failure with
      // exit code 1, where a plain skip would end in Verdict as Untested.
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

// A stop signal's line, once the adapter is safe and the terminal restored.
void CheckJob::TellStop() {
  const std::string message = StoppedSentence("check");
  streams_.err("\nr5x: " + message + "\n");
  // A script reading the JSON gets its one object on a stop too.
  if (request_.json) {
    // The exit code is 128 plus the signal number, so SIGINT (2) gives 130.
    streams_.out("{\"command\":\"check\",\"result\":\"stopped\",\"message\":" +
                 JsonString(message) + ",\"where\":" + JsonString(where_) +
                 ",\"exit_code\":" + std::to_string(128 + StopSignal()) + "}\n");
  }
}

int CheckJob::Run(const PortCheck& port, const std::optional<Station>& hardware) {
  Show({"port", port.ok ? StageResult::Ok : StageResult::Fail, port.detail, port.next});
  // A missing station ends as PortError even if port.ok is true. Only the adapter and chip stages
  // this run wanted get a skipped line.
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
  StopGuard guard;
  // Armed before ResetAdapter and held until SafeStopAdapter has run, so that a stop in between
  // still makes the adapter safe. The actions refer to adapter and to this job, and TellStop
  // prints where_, so that is set earlier.
  guard.Arm([&adapter] { SafeStopAdapter(adapter); }, [this] { TellStop(); },
            FaultPortsOf(*hardware, adapter), hardware->trace, ExitStage::StopLine);
  ResetAdapter(adapter);
  const int code = Stages(adapter);
  ShutdownAdapter(adapter);
  SafeStopAdapter(adapter);
  guard.Disarm();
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
