#pragma once
// The progress of a long job on standard error: on a terminal a one-line bar with the
// phase, percent, bytes and time left, moving with every byte, redrawn at most ten times
// a second and erased when the phase ends; elsewhere one line per phase saying what it did.

#include <atomic>
#include <functional>
#include <string>

#include "adapter/adapter.h"

namespace r5x {

// Where a job tells its phases. The bar follows the bytes the device operation in
// progress has gone through (Progress), not its coarse marks (Tick).
class JobProgress : public TickSink {
 public:
  // A phase whose operation goes through `bytes` addresses.
  virtual void Begin(const std::string& phase, unsigned bytes) = 0;
  // The phase has ended; `done` tells what it did ("2048 bytes programmed").
  virtual void End(const std::string& done) = 0;
  // The lock bits are programmed between Locking(true) and Locking(false), with no bar.
  virtual void Locking(bool /*underWay*/) {}
  void Tick() override {}
};

// The pace of a phase's bytes, for the time left: the rest at the pace of the bytes after
// the first, so that the waits an operation makes before its first byte (a programming
// run's 1.1 s) are not taken for the bytes' own.
class BytePace {
 public:
  void Start() { firstAt_ = -1; }
  void Note(unsigned done, double now) {
    if (done >= 1 && firstAt_ < 0) firstAt_ = now;
  }
  // Seconds left at `now` with `done` of `bytes` done; -1 while there is no pace yet.
  double Left(unsigned done, unsigned bytes, double now) const;

 private:
  double firstAt_ = -1;
};

class ProgressBar : public JobProgress {
 public:
  using Write = std::function<void(const std::string&)>;
  using Clock = std::function<double()>;  // seconds, steady

  // `terminal`: draw the bar; otherwise one line per phase. `quiet`: nothing at all.
  ProgressBar(Write write, Clock clock, bool terminal, bool quiet);

  void Begin(const std::string& phase, unsigned bytes) override;
  void Progress(unsigned done) override;
  // Erases the bar, or writes the phase's line ("program: 2048 bytes programmed, 8.1 s").
  void End(const std::string& done) override;
  // While the job is stopped the line is left to the shell: Hide() erases a bar on the
  // terminal, Show() draws it again where the phase has got to. Nothing elsewhere.
  void Hide();
  void Show();

  // The bar's text for `done` of `bytes` bytes with `left` seconds left (-1: not known).
  static std::string Render(const std::string& phase, unsigned done, unsigned bytes, double left);
  // Whether the terminal's line holds the bar; safe to ask in a signal handler.
  bool OnLine() const { return onLine_.load(); }

 private:
  void Draw(bool always);
  void Erase();

  Write write_;
  Clock clock_;
  bool terminal_;
  bool quiet_;
  std::string phase_;
  unsigned bytes_ = 0;
  unsigned done_ = 0;
  double started_ = 0;
  BytePace pace_;
  double drawn_ = -1;  // when the bar was last drawn; -1: not on the screen
  size_t drawnWidth_ = 0;
  std::atomic<bool> onLine_{false};  // drawnWidth_ > 0, for the stop notice
  bool open_ = false;
};

// What a job says at once when a job-control stop has to wait for the phase in progress.
inline constexpr char kStopAfterPhaseNotice[] = "r5x: stopping after this phase\n";
// The stop notice of a job (see HoldStopNotice; `bar`: its ProgressBar): on standard error,
// on a line of its own below a bar that is drawn.
void NoticeStopAfterPhase(void* bar);
// What a stop notice says: kStopAfterPhaseNotice, or kCannotStopText where the stop will
// be refused (then told once only). Safe in a signal handler.
const char* StopNoticeText();
// A phase line's account of what was done: "2048 bytes programmed"; where the operation
// ended short, also where: "5 bytes programmed, stopped at 0005".
std::string DoneText(unsigned bytes, const std::string& what);
std::string DoneText(unsigned bytes, const std::string& what, const std::string& end,
                     uint32_t address);

// The clock of a real run: steady seconds.
double SteadySeconds();

}  // namespace r5x
