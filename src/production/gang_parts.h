#pragma once
// What every gang job shares: the fault path of each port (its fence and gate are the
// port stack's ThreadPorts), and the progress with one line per port.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter/fault_stop.h"
#include "cli/job.h"
#include "cli/progress_bar.h"
#include "host/process.h"
#include "port/port_io.h"
#include "stack/port_stack.h"
#include "stack/station.h"

namespace r5x {

// A station's part of the gang's fault path (its `plainPort` must be set): the driver
// object its thread drives and the fence it goes through. With several stations its trace
// lines start with the port's name, as the recorder's do.
inline FaultStopPort StationFaultStop(const Station& station, const Adapter& adapter,
                                      FaultFence& fence, size_t stations) {
  return {adapter, *station.plainPort, &fence, stations > 1 ? station.name + " " : ""};
}

// The gang's progress: one line per port, redrawn together at most ten times a second on
// a terminal; elsewhere one line per port and phase when the phase ends ("lpt2: blank:
// 8192 bytes blank, 0.4 s").
class GangProgress {
 public:
  GangProgress(const JobStreams& streams, std::vector<std::string> names, bool quiet)
      : streams_(streams), names_(std::move(names)), lines_(names_.size()), quiet_(quiet) {}

  void Begin(size_t port, const std::string& phase, unsigned bytes);
  void Progress(size_t port, unsigned done);
  // `done`: what the phase did ("8192 bytes blank").
  void End(size_t port, const std::string& done);
  // The phases under way, for a stop message: "" when none is, " during program" with one
  // port, " during program on lpt1, verify on lpt2" with several (" during erase on lpt1,
  // lpt2" when they are all in one).
  std::string PhasesUnderWay();
  // The phase under way on `port`, for its stop record: " during verify", or "".
  std::string PhaseOf(size_t port);
  // Takes the bar off the terminal (before results are printed).
  void Erase();
  // While the job is stopped the lines are left to the shell; Show() draws the bar again
  // when Hide() took it off.
  void Hide();
  void Show();
  // A stop notice was written below the lines: they are drawn anew below it. Safe in a
  // signal handler.
  void NoticeWritten() { notices_ = true; }
  bool OnTerminal() const { return !quiet_ && streams_.errIsTerminal; }

 private:
  struct Line {
    std::string phase;
    unsigned bytes = 0;
    unsigned done = 0;
    double started = 0;
    BytePace pace;
  };
  void Draw(bool always);
  void EraseLines();

  const JobStreams& streams_;
  std::vector<std::string> names_;
  std::vector<Line> lines_;
  bool quiet_;
  std::mutex mutex_;
  double drawn_ = -1;
  bool shown_ = false;
  bool hidden_ = false;
  std::atomic<bool> notices_{false};
};

// The stop notice of a gang (see HoldStopNotice; `progress`: its GangProgress), on standard
// error below the lines.
void NoticeGangStopAfterPhase(void* progress);

// What the signals do to a gang while it runs, held from Arm to Disarm: a stop signal
// makes every adapter safe (`safeStop`) and then tells its line (`tellStop`); a
// job-control stop takes the progress off the terminal until the gang goes on, and the
// stop notice says at once that one waits; a fault switches every adapter off with plain
// port writes, each port's thread held off first (`faults`; none when a station has no
// plain port).
class GangStopGuard {
 public:
  GangStopGuard() = default;
  GangStopGuard(const GangStopGuard&) = delete;
  GangStopGuard& operator=(const GangStopGuard&) = delete;
  ~GangStopGuard() { Disarm(); }

  void Arm(GangProgress& progress, std::function<void()> safeStop, std::function<void()> tellStop,
           const std::optional<std::vector<FaultStopPort>>& faults, TraceFile* trace);
  // The fault path first, then the rest in the reverse order of Arm.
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

// Runs `work(*port)` for every one of `ports` at once, each on its own thread. The threads
// start together or not at all: when one cannot be made, none works and the returned text
// says why ("" when all ran). `pause` (nullptr: none) is told how many threads run and
// when each has ended.
template <typename Port, typename Work>
std::string AllAtOnce(const std::vector<Port*>& ports, GangPause* pause, Work work) {
  std::mutex mutex;
  std::condition_variable started;
  int go = 0;  // 1: all threads are there, work; -1: one could not be made
  std::vector<std::thread> threads;
  std::string error;
  if (pause != nullptr) pause->Start(ports.size());
  try {
    threads.reserve(ports.size());
    for (Port* port : ports) {
      threads.emplace_back([&, port] {
        std::unique_lock lock(mutex);
        started.wait(lock, [&] { return go != 0; });
        const bool works = go > 0;
        lock.unlock();
        if (works) work(*port);
        if (pause != nullptr) pause->Done();
      });
    }
  } catch (const std::exception& e) {
    error = std::string("cannot start a thread for each port: ") + e.what();
    if (pause != nullptr) pause->Start(threads.size());
  }
  {
    std::lock_guard lock(mutex);
    go = error.empty() ? 1 : -1;
  }
  started.notify_all();
  for (std::thread& thread : threads) thread.join();
  return error;
}

// The progress of one port's device operation.
class PortTicks : public TickSink {
 public:
  PortTicks(GangProgress& progress, size_t port) : progress_(progress), port_(port) {}
  void Tick() override {}
  void Progress(unsigned done) override { progress_.Progress(port_, done); }

 private:
  GangProgress& progress_;
  size_t port_;
};

// One port's line of the gang's progress, as a single job tells its phases.
class PortProgress : public JobProgress {
 public:
  PortProgress(GangProgress& progress, size_t port) : progress_(progress), port_(port) {}
  void Begin(const std::string& phase, unsigned bytes) override {
    progress_.Begin(port_, phase, bytes);
  }
  void Progress(unsigned done) override { progress_.Progress(port_, done); }
  void End(const std::string& done) override { progress_.End(port_, done); }

 private:
  GangProgress& progress_;
  size_t port_;
};

}  // namespace r5x
