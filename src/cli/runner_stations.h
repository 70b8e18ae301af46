#pragma once
// The stations as the station runner drives them: each station's adapter (behind its
// fence and gate when a thread of its own drives it), every station's part of the fault
// path, the stop guard, the threads of a gang and its pause, built once for every job:
// the commands alone or on a gang and the production loop.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/fault_stop.h"
#include "cli/gang_progress.h"
#include "cli/job.h"
#include "host/process.h"
#include "stack/port_stack.h"
#include "stack/station.h"

namespace r5x {

class TraceFile;

// One station as the runner drives it: its adapter, through the station's fence and gate
// when a thread of its own drives it (`ownThread`), else on the station's port as it is.
class RunnerStation {
 public:
  RunnerStation(const Station& station, bool ownThread, unsigned delayMs);
  RunnerStation(const RunnerStation&) = delete;
  RunnerStation& operator=(const RunnerStation&) = delete;

  const Station& station() const { return station_; }
  Adapter& adapter() { return adapter_; }
  const Adapter& adapter() const { return adapter_; }
  // The fence its thread goes through; nullptr on the calling thread.
  FaultFence* fence() { return thread_ ? &thread_->fence() : nullptr; }
  // A stop signal's exit action: the station's thread held off the port, then voltage off
  // and every line released.
  void SafeStop();

 private:
  const Station& station_;
  std::unique_ptr<ThreadPorts> thread_;
  Adapter adapter_;
};

// Every station's part of the fault path: its adapter, its plain port and the fence its
// thread goes through, with several stations its trace lines under the port's name; none
// when a station has no plain port.
std::optional<std::vector<FaultStopPort>> FaultPortsOf(const std::vector<RunnerStation*>& stations);
// The fault path of a job that drives `adapter` on `station` from the thread the fault
// handler runs on (check, pins): none when the station has no plain port.
std::optional<std::vector<FaultStopPort>> FaultPortsOf(const Station& station,
                                                       const Adapter& adapter);

// What the signals do while a job drives its adapters. HoldProgress, for the whole job:
// a job-control stop takes the progress off the terminal until the job goes on, and the
// stop notice says at once that one waits. Arm to Disarm: a stop signal makes every
// adapter safe (`safeStop`) and then tells its line (`tellStop`); a fault switches every
// adapter off with plain port writes, each station's thread held off first (`faults`).
class StopGuard {
 public:
  StopGuard() = default;
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;
  ~StopGuard() {
    Disarm();
    ReleaseProgress();
  }

  void HoldProgress(std::function<void()> hide, std::function<void()> show, void (*notice)(void*),
                    void* progress);
  void ReleaseProgress();
  // `tellAt`: the stage the stop's line is told in (check and pins tell it once the
  // terminal is restored, ExitStage::StopLine).
  void Arm(std::function<void()> safeStop, std::function<void()> tellStop,
           const std::optional<std::vector<FaultStopPort>>& faults, TraceFile* trace,
           ExitStage tellAt = ExitStage::Terminal);
  // The fault path first, then the stop signal's actions.
  void Disarm();

 private:
  std::unique_ptr<FaultStop> faultStop_;
  ActionHandle adapterExit_;
  ActionHandle terminalExit_;
  ActionHandle pauseActions_;
  ActionHandle stopNotice_;
};

// A job-control stop in a gang is taken where no adapter is in the middle of an
// operation: a port's thread that ends a phase while a stop waits holds there, and the
// last of the running threads to hold (or to end its work) takes the stop for all.
class GangPause {
 public:
  // `threads` port threads are about to start.
  void Start(size_t threads) {
    std::lock_guard lock(mutex_);
    running_ = threads;
  }
  // A port's thread has ended its work.
  void Done() {
    std::lock_guard lock(mutex_);
    --running_;
    TakeWhenAllHold();
  }
  // A port's thread between two phases; `rest` switches its adapter's enables off.
  template <typename Rest>
  void AtPhaseEnd(Rest rest) {
    if (!StopDeferred()) return;
    rest();
    std::unique_lock lock(mutex_);
    ++holding_;
    const unsigned taken = taken_;
    TakeWhenAllHold();
    resumed_.wait(lock, [&] { return taken_ != taken; });
  }

 private:
  void TakeWhenAllHold() {
    if (holding_ == 0 || holding_ < running_) return;
    TakeDeferredStop();
    holding_ = 0;
    ++taken_;
    resumed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable resumed_;
  size_t running_ = 0;
  size_t holding_ = 0;
  unsigned taken_ = 0;  // stops taken: a holding thread goes on when it changes
};

// What a gang's rounds do between the runner's steps: the production loop. The runner
// programs every port at once, holds every adapter idle for `Between` (the serial numbers
// are reserved there), finishes every port that programmed, switches every adapter off
// for the chips to change, and hands the round to `Ended`; `Next` says whether another
// round follows.
class RoundPolicy {
 public:
  virtual ~RoundPolicy() = default;
  // Before a round: false when none may start (the serial numbers are used up).
  virtual bool Starts() = 0;
  // On the port's thread: identify, erase, blank check and program.
  virtual void Program(size_t port) = 0;
  virtual bool Programmed(size_t port) const = 0;
  // Between programming and finishing, once no port's thread runs.
  virtual void Between() = 0;
  // On the port's thread: the serial number, the verify and the lock bits.
  virtual void Finish(size_t port) = 0;
  // No thread could be made for the ports before any programmed ("" when all ran).
  virtual void NotStarted(const std::string& error) = 0;
  // The round's records, every adapter off; `error`: why the finishing threads could not
  // all be made ("" when all ran). False when the loop must end.
  virtual bool Ended(const std::string& error) = 0;
  // After a round that may be followed: whether the next one starts.
  virtual bool Next() = 0;
};

// The stations of a gang, each on a thread of its own: each one's RunnerStation and line
// of the progress, the stop guard and the pause, built once from the stations.
class RunnerGang {
 public:
  // `quiet`: no progress lines.
  RunnerGang(const std::vector<Station>& stations, unsigned delayMs, const JobStreams& streams,
             bool quiet);
  RunnerGang(const RunnerGang&) = delete;
  RunnerGang& operator=(const RunnerGang&) = delete;

  size_t size() const { return drives_.size(); }
  RunnerStation& drive(size_t port) { return *drives_[port]; }
  GangProgress& progress() { return progress_; }
  GangPause& pause() { return pause_; }

  // From here to Disarm a stop signal makes every adapter safe, each station's thread held
  // off its port first, and then tells its line (`tellStop`); a job-control stop takes the
  // progress off the terminal; a fault switches every adapter off (logged to `trace`).
  void Arm(std::function<void()> tellStop, TraceFile* trace);
  void Disarm();
  // Runs `work(port)` for every port `chosen` takes at once, each on its own thread, a
  // job-control stop taken at the end of a phase where every port holds (`paused`); ""
  // when all ran, else why none did.
  std::string OnEvery(const std::function<bool(size_t)>& chosen,
                      const std::function<void(size_t)>& work, bool paused);
  // Voltage off and every line released, as at the program's end.
  void ShutdownAll();
  // A job-control stop that came while the ports ran, taken with every port's thread ended
  // and every adapter idle.
  void PauseIfAsked();
  // Round after round of `policy` until it ends the loop.
  void Rounds(RoundPolicy& policy);

 private:
  std::vector<std::unique_ptr<RunnerStation>> drives_;
  GangProgress progress_;
  GangPause pause_;
  StopGuard guard_;
};

}  // namespace r5x
