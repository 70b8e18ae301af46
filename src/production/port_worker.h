#pragma once
// One port of the production loop: its station (the runner's: the adapter behind its fence
// and gate), its write engine with its own copy of what is programmed, and what its chip
// came to. The engine's phases are this port's lines of the gang's progress.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "adapter/adapter.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "cli/arguments.h"
#include "cli/chip_file.h"
#include "cli/exit_codes.h"
#include "cli/gang_progress.h"
#include "cli/operations.h"
#include "cli/progress_bar.h"
#include "cli/runner_stations.h"
#include "cli/serial_number.h"
#include "cli/write_engine.h"
#include "records/setup_choices.h"
#include "stack/station.h"

namespace r5x {

// What one chip came to: the write's result, how long it took, and its serial number's
// part of the record.
struct ChipResult : WriteResult {
  double started = 0;
  double seconds = 0;
  std::optional<uint64_t> number;  // reserved for the chip
  std::string serialState;         // what became of it: "programmed", "void", "returned"
};

// One port: its fence and gate, its own driver object and its write engine, with its own
// copy of what is programmed. The engine's phases are this port's lines of the progress.
class PortWorker : private WriteFront {
 public:
  PortWorker(RunnerStation& drive, size_t index, const CliRequest& request, GangProgress& progress,
             GangPause& pause)
      : station_(drive.station()),
        request_(request),
        drive_(drive),
        adapter_(drive_.adapter()),
        progress_(progress),
        pause_(pause),
        ticks_(progress, index),
        index_(index),
        engine_(adapter_, setup_, *this, request, /*blankBarOverRange=*/false) {
    setup_.programDelayMs = request.delayMs;
    adapter_.Configure(setup_);
    SetAdapterBase(adapter_, station_.base);
  }

  const std::string& name() const { return station_.name; }
  const Station& station() const { return station_; }
  size_t index() const { return index_; }
  const ChipResult& result() const { return result_; }
  bool programmed() const { return programmed_; }
  void Reset() { ResetAdapter(adapter_); }
  // Both enables off and the data drive released, for a job-control stop between phases
  // (the end of programming leaves Enable A on).
  void Idle() { IdleAdapter(adapter_); }

  // Identifies the chip, erases it, checks it blank and programs the file's bytes.
  void Program(const FileContents& contents, const std::optional<SerialNumber>& serial);
  // Puts the serial number in, verifies what was programmed and programs the lock bits.
  void Finish(const std::optional<SerialNumber>& serial, std::optional<uint64_t> number);
  // The chip's job could not go on: no thread for its port.
  void Abandon(const std::string& message, ExitCode code = ExitCode::ChipFailed) {
    result_.code = code;
    result_.message = "write: " + message;
    programmed_ = false;
  }
  // What the run left to write out could not be written: the chip's record fails with it.
  void RecordFailed(const std::string& error) {
    result_.code = ExitCode::FileError;
    result_.message += "; " + error;
  }
  void Number(uint64_t number) { result_.number = number; }
  void SerialState(const char* state) { result_.serialState = state; }
  // Finish began: a number given to the chip may be in it from here on.
  bool finishing() const { return finishing_; }
  // The file's bytes the programming run had put in, `done` addresses into its phase: what
  // a chip stopped while it programmed holds.
  unsigned ProgrammedBefore(unsigned done) const {
    const uint32_t first = phaseFirst_;
    return GivenBefore(engine_.placed().image, first, first + done);
  }
  // Called on the port's thread as each phase begins, the result taken so far: what a stop
  // signal's record of the chip can tell (the chip, the file fitted to it).
  void OnPhase(std::function<void(const PortWorker&)> hook) { onPhase_ = std::move(hook); }

 private:
  TickSink& Ticks() override { return ticks_; }
  void Begin(WritePhase phase, unsigned bytes, uint32_t first, const char*) override {
    phaseFirst_ = first;
    if (onPhase_) {
      Take();
      onPhase_(*this);
    }
    progress_.Begin(index_, WritePhaseName(phase), bytes);
  }
  void End(const std::string& done) override {
    progress_.End(index_, done);
    pause_.AtPhaseEnd([this] { Idle(); });
  }
  void Locking(bool underWay) override { progress_.Locking(index_, underWay); }
  // The engine's result so far, timed.
  void Take() {
    static_cast<WriteResult&>(result_) = engine_.result();
    result_.seconds = SteadySeconds() - result_.started;
  }

  const Station& station_;
  const CliRequest& request_;
  SetupChoices setup_;
  RunnerStation& drive_;  // the adapter, behind the fence and the gate over the station's port
  Adapter& adapter_;
  GangProgress& progress_;
  GangPause& pause_;
  PortTicks ticks_;
  size_t index_;
  WriteEngine engine_;
  ChipResult result_;
  bool programmed_ = false;
  bool finishing_ = false;
  std::function<void(const PortWorker&)> onPhase_;
  std::atomic<uint32_t> phaseFirst_{0};  // the first address of the phase under way
};

}  // namespace r5x
