#pragma once
// The progress of a gang: one line per port, and each port's share of it.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cli/job.h"
#include "cli/progress_bar.h"

namespace r5x {

// The gang's progress: one line per port, redrawn together at most ten times a second on
// a terminal; elsewhere one line per port and phase when the phase ends ("lpt2: blank:
// 8192 bytes blank, 0.4 s").
class GangProgress {
 public:
  GangProgress(const JobStreams& streams, std::vector<std::string> names, bool quiet)
      : streams_(streams),
        names_(std::move(names)),
        lines_(names_.size()),
        locking_(names_.size(), 0),
        quiet_(quiet) {}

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
  // Its name alone ("verify"), or "".
  std::string Phase(size_t port);
  // How many of its addresses the phase under way on `port` has done.
  unsigned Done(size_t port);
  // The lock bits are programmed on `port` between Locking(true) and Locking(false): a
  // phase without a line, named by a stop all the same.
  void Locking(size_t port, bool underWay);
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
  std::string UnderWay(size_t port) const;

  const JobStreams& streams_;
  std::vector<std::string> names_;
  std::vector<Line> lines_;
  std::vector<char> locking_;  // the lock bits under way on each port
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
  void Locking(bool underWay) override { progress_.Locking(port_, underWay); }

 private:
  GangProgress& progress_;
  size_t port_;
};

}  // namespace r5x
