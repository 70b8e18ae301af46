#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/process.h"

namespace r5x {

namespace {
constexpr double kRedrawSeconds = 0.1;
constexpr int kBarWidth = 30;

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}
}  // namespace

ProgressBar::ProgressBar(Write write, Clock clock, bool terminal, bool quiet)
    : write_(std::move(write)), clock_(std::move(clock)), terminal_(terminal), quiet_(quiet) {}

void ProgressBar::Begin(const std::string& phase, unsigned bytes, unsigned ticks) {
  phase_ = phase;
  bytes_ = bytes;
  ticks_ = std::max(ticks, 1u);
  ticked_ = 0;
  started_ = clock_();
  drawn_ = -1;
  open_ = true;
  Draw(true);
}

void ProgressBar::Tick() {
  if (!open_) return;
  ticked_ = std::min(ticked_ + 1, ticks_);
  Draw(false);
}

void ProgressBar::End() {
  if (!open_ || quiet_) {
    open_ = false;
    return;
  }
  open_ = false;
  const double elapsed = clock_() - started_;
  if (terminal_) {
    Erase();
    return;
  }
  write_(phase_ + ": " + std::to_string(bytes_) + " bytes, " + Seconds(elapsed) + "\n");
}

void ProgressBar::Hide() {
  if (open_ && terminal_ && !quiet_) Erase();
}

void ProgressBar::Show() {
  if (open_) Draw(true);
}

void ProgressBar::Erase() {
  if (drawnWidth_ > 0) write_(std::string("\r").append(drawnWidth_, ' ').append("\r"));
  drawnWidth_ = 0;
  onLine_ = false;
}

void ProgressBar::Draw(bool always) {
  if (quiet_ || !terminal_) return;
  const double now = clock_();
  if (!always && drawn_ >= 0 && now - drawn_ < kRedrawSeconds) return;
  drawn_ = now;
  const std::string text =
      Render(phase_, static_cast<double>(ticked_) / ticks_, bytes_, now - started_);
  std::string line = "\r" + text;
  if (text.size() < drawnWidth_) line += std::string(drawnWidth_ - text.size(), ' ');
  drawnWidth_ = std::max(drawnWidth_, text.size());
  write_(line);
  onLine_ = true;
}

std::string ProgressBar::Render(const std::string& phase, double done, unsigned bytes,
                                double elapsed) {
  done = std::clamp(done, 0.0, 1.0);
  const int filled = static_cast<int>(std::lround(done * kBarWidth));
  const auto doneBytes = static_cast<unsigned>(std::lround(done * bytes));
  std::string left = "--";
  if (done >= 1.0) {
    left = Seconds(0);
  } else if (done > 0) {
    left = Seconds(elapsed / done - elapsed);
  }
  char text[160];
  std::snprintf(text, sizeof text, "%-8s [%s%s] %3d%%  %u/%u bytes  %s left", phase.c_str(),
                std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(),
                static_cast<int>(std::lround(done * 100)), doneBytes, bytes, left.c_str());
  return text;
}

// Only async-signal-safe calls. The bar goes on below the notice.
void NoticeStopAfterPhase(void* bar) {
  if (static_cast<const ProgressBar*>(bar)->OnLine()) WriteText(STDERR_FILENO, "\n");
  WriteText(STDERR_FILENO, kStopAfterPhaseNotice);
}

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace r5x
