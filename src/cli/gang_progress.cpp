/*
 * Keeps one state line per port and shows the set as a redrawn block on a terminal, or as one line
 * per finished phase elsewhere. Begin, Progress and End change a port's line and then call Draw,
 * while the phase queries read the same lines to word a stop. One non-recursive mutex guards this
 * state: UnderWay, EraseLines and Draw take no lock themselves and need the caller to hold it. The
 * stop notice stays off the mutex and reaches the drawing code through an atomic flag.
 */
#include "cli/gang_progress.h"

#include <unistd.h>

#include <algorithm>

#include "cli/report.h"
#include "host/process.h"

namespace r5x {

void GangProgress::Begin(size_t port, const std::string& phase, unsigned bytes) {
  std::lock_guard lock(mutex_);
  // Replacing the whole line restarts the count and the pace, so the time left is not estimated
  // from the previous phase.
  lines_[port] = Line{phase, bytes, 0, SteadySeconds(), {}};
  Draw(false);
}

void GangProgress::Progress(size_t port, unsigned done) {
  std::lock_guard lock(mutex_);
  lines_[port].done = done;
  lines_[port].pace.Note(done, SteadySeconds());
  Draw(false);
}

void GangProgress::End(size_t port, const std::string& done) {
  std::lock_guard lock(mutex_);
  Line& line = lines_[port];
  if (!quiet_ && !streams_.errIsTerminal && !line.phase.empty()) {
    streams_.err(names_[port] + ": " + line.phase + ": " + done + ", " +
                 SecondsText(SteadySeconds() - line.started) + "\n");
  }
  line = Line{};
  // Forced past the 0.1 s limit, since no later update may come to take the finished bar away.
  Draw(true);
}

std::string GangProgress::PhasesUnderWay() {
  std::lock_guard lock(mutex_);
  std::string phases;  // each port's: "program on lpt1, verify on lpt2"
  std::string ports;   // the ports, where all are in one phase: "lpt1, lpt2"
  std::string common;
  bool same = true;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string phase = UnderWay(i);
    if (phase.empty()) continue;
    // Once false it stays false: program, verify, verify compares equal at the third port but
    // still lists each phase with its port.
    same = same && (common.empty() || common == phase);
    common = phase;
    phases += (phases.empty() ? "" : ", ") + phase + " on " + names_[i];
    ports += (ports.empty() ? "" : ", ") + names_[i];
  }
  if (common.empty()) return "";
  if (lines_.size() == 1) return " during " + common;
  return same ? " during " + common + " on " + ports : " during " + phases;
}

std::string GangProgress::PhaseOf(size_t port) {
  // Phase() takes the mutex, so locking it here as well would deadlock.
  const std::string phase = Phase(port);
  return phase.empty() ? "" : " during " + phase;
}

std::string GangProgress::Phase(size_t port) {
  std::lock_guard lock(mutex_);
  return UnderWay(port);
}

void GangProgress::Locking(size_t port, bool underWay) {
  std::lock_guard lock(mutex_);
  locking_.at(port) = underWay ? 1 : 0;
}

std::string GangProgress::UnderWay(size_t port) const {
  const std::string& phase = lines_.at(port).phase;
  return phase.empty() && locking_.at(port) != 0 ? "lock" : phase;
}

unsigned GangProgress::Done(size_t port) {
  std::lock_guard lock(mutex_);
  return lines_.at(port).done;
}

void GangProgress::Erase() {
  std::lock_guard lock(mutex_);
  EraseLines();
}

void GangProgress::Hide() {
  std::lock_guard lock(mutex_);
  hidden_ = shown_;
  EraseLines();
}

void GangProgress::Show() {
  std::lock_guard lock(mutex_);
  if (hidden_) Draw(true);
  hidden_ = false;
}

void GangProgress::EraseLines() {
  if (notices_.exchange(false)) shown_ = false;  // the lines stay above the notice
  if (!shown_) return;
  // With two ports: up two rows, clear each while stepping down, then up two again, so the next
  // output starts where the first bar stood.
  std::string text = "\x1b[" + std::to_string(lines_.size()) + "A";
  for (size_t i = 0; i < lines_.size(); ++i) text += "\r\x1b[K\n";
  text += "\x1b[" + std::to_string(lines_.size()) + "A";
  streams_.err(text);
  shown_ = false;
}

void GangProgress::Draw(bool always) {
  if (quiet_ || !streams_.errIsTerminal) return;
  const double now = SteadySeconds();
  if (!always && now - drawn_ < 0.1) return;
  drawn_ = now;
  // After a notice the cursor is no longer just below the block; clearing shown_ drops the move
  // up, which would otherwise overwrite the notice.
  if (notices_.exchange(false)) shown_ = false;
  std::string text = shown_ ? "\x1b[" + std::to_string(lines_.size()) + "A" : "";
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    text += "\r\x1b[K" + names_[i] + ": ";
    if (!line.phase.empty()) {
      text += ProgressBar::Render(line.phase, line.done, line.bytes,
                                  line.pace.Left(line.done, line.bytes, now));
    }
    text += "\n";
  }
  streams_.err(text);
  shown_ = true;
}

// Only async-signal-safe calls. On a terminal the line below the bar may hold the
// echoed ^Z: the notice goes over it.
void NoticeGangStopAfterPhase(void* progress) {
  auto& lines = *static_cast<GangProgress*>(progress);
  if (lines.OnTerminal()) WriteText(STDERR_FILENO, "\r");
  WriteText(STDERR_FILENO, StopNoticeText());
  lines.NoticeWritten();
}

}  // namespace r5x
