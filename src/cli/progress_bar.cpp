/*
 * Shows how far a phase has got and how long it has left. Begin resets the state and opens the
 * phase, Progress moves it on, and End closes it; Progress, Hide and Show do nothing outside an
 * open phase. Drawing goes through Draw, which stays silent when quiet or off a terminal, so there
 * End's line is the phase's sole output. The stop notice reads the atomic onLine_ flag to learn
 * whether the cursor sits on a bar.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/chip_file.h"
#include "host/process.h"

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

void ProgressBar::Begin(const std::string& phase, unsigned bytes) {
  phase_ = phase;
  bytes_ = bytes;
  done_ = 0;
  started_ = clock_();
  pace_.Start();
  drawn_ = -1;
  open_ = true;
  Draw(true);
}

void ProgressBar::Progress(unsigned done) {
  if (!open_) return;
  done_ = std::min(done, bytes_);
  // Noted even when the redraw is skipped, so that the pace starts at the first byte and not at
  // the first drawing.
  pace_.Note(done_, clock_());
  Draw(false);
}

void ProgressBar::End(const std::string& done) {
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
  write_(phase_ + ": " + done + ", " + Seconds(elapsed) + "\n");
}

// Leaves open_ set, so that Show can draw the same phase again.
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
  // Too soon after the last drawing; a forced draw, from Begin or Show, goes through regardless.
  if (!always && drawn_ >= 0 && now - drawn_ < kRedrawSeconds) return;
  drawn_ = now;
  const std::string text = Render(phase_, done_, bytes_, pace_.Left(done_, bytes_, now));
  std::string line = "\r" + text;
  // Blanks cover the tail of a longer earlier text, which a carriage return alone would leave
  // standing.
  if (text.size() < drawnWidth_) line += std::string(drawnWidth_ - text.size(), ' ');
  drawnWidth_ = std::max(drawnWidth_, text.size());
  write_(line);
  onLine_ = true;
}

double BytePace::Left(unsigned done, unsigned bytes, double now) const {
  if (done >= bytes) return 0;
  // Needs two bytes: with one the divisor below is zero, with none it wraps round.
  if (done < 2 || firstAt_ < 0) return -1;
  // First byte at 1.1 s and 5 of 9 done at 3.1 s: 2.0 s for 4 bytes, so the 4 left take 2.0 s.
  return (now - firstAt_) * (bytes - done) / (done - 1);
}

std::string ProgressBar::Render(const std::string& phase, unsigned done, unsigned bytes,
                                double left) {
  done = std::min(done, bytes);
  const double share = bytes == 0 ? 0 : static_cast<double>(done) / bytes;
  // The bar rounds but the percentage is floored: 2047 of 2048 fills all 30 places yet reads 99%,
  // so 100% means every byte is done.
  const int filled = static_cast<int>(std::lround(share * kBarWidth));
  const std::string leftText = done == bytes           ? Seconds(0)
                               : done == 0 || left < 0 ? "--"
                                                       : Seconds(left);
  char text[160];
  std::snprintf(text, sizeof text, "%-8s [%s%s] %3d%%  %u/%u bytes  %s left", phase.c_str(),
                std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(),
                static_cast<int>(std::floor(share * 100)), done, bytes, leftText.c_str());
  return text;
}

// Only async-signal-safe calls. The bar goes on below the notice.
void NoticeStopAfterPhase(void* bar) {
  if (static_cast<const ProgressBar*>(bar)->OnLine()) WriteText(STDERR_FILENO, "\n");
  WriteText(STDERR_FILENO, StopNoticeText());
}

const char* StopNoticeText() {
  if (!StopWillBeRefused()) return kStopAfterPhaseNotice;
  NoteStopRefusalTold();
  return kCannotStopText;
}

std::string DoneText(unsigned bytes, const std::string& what) {
  return std::to_string(bytes) + " bytes " + what;
}

std::string DoneText(unsigned bytes, const std::string& what, const std::string& end,
                     uint32_t address) {
  return DoneText(bytes, what) + ", " + end + " " + Hex(address, 4);
}

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace r5x
