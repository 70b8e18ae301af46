#pragma once
// The progress of a long job on standard error: on a terminal a one-line bar with the
// phase, percent, bytes and time left, redrawn at most ten times a second and erased when
// the phase ends; elsewhere one line per phase.

#include <atomic>
#include <functional>
#include <string>

#include "adapter/adapter.h"

namespace r5x {

// Where a job tells its phases: each mark of the device operation in progress (Tick) is a
// share of the phase's tick budget.
class JobProgress : public TickSink {
 public:
  // A phase of `bytes` bytes whose operation gives `ticks` marks in all.
  virtual void Begin(const std::string& phase, unsigned bytes, unsigned ticks) = 0;
  // The phase has ended.
  virtual void End() = 0;
};

class ProgressBar : public JobProgress {
 public:
  using Write = std::function<void(const std::string&)>;
  using Clock = std::function<double()>;  // seconds, steady

  // `terminal`: draw the bar; otherwise one line per phase. `quiet`: nothing at all.
  ProgressBar(Write write, Clock clock, bool terminal, bool quiet);

  void Begin(const std::string& phase, unsigned bytes, unsigned ticks) override;
  void Tick() override;
  // Erases the bar, or writes the phase's line ("program: 2048 bytes, 8.1 s").
  void End() override;
  // While the job is stopped the line is left to the shell: Hide() erases a bar on the
  // terminal, Show() draws it again where the phase has got to. Nothing elsewhere.
  void Hide();
  void Show();

  // The bar's text for a share done (0..1) after `elapsed` seconds; for tests.
  static std::string Render(const std::string& phase, double done, unsigned bytes, double elapsed);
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
  unsigned ticks_ = 0;
  unsigned ticked_ = 0;
  double started_ = 0;
  double drawn_ = -1;  // when the bar was last drawn; -1: not on the screen
  size_t drawnWidth_ = 0;
  std::atomic<bool> onLine_{false};  // drawnWidth_ > 0, for the stop notice
  bool open_ = false;
};

// What a job says at once when a job-control stop has to wait for the phase in progress.
inline constexpr char kStopAfterPhaseNotice[] = "r5x: stopping after this phase\n";
// The stop notice of a job (see SetStopNotice; `bar`: its ProgressBar): on standard error,
// on a line of its own below a bar that is drawn.
void NoticeStopAfterPhase(void* bar);

// The clock of a real run: steady seconds.
double SteadySeconds();

}  // namespace r5x
