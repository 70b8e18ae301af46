#include "platform/process.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
// Process-wide by nature: the actions run on the way out of the process, and the
// signal handler can only leave a flag.
std::array<std::function<void()>, 3>& ExitActions() {
  static std::array<std::function<void()>, 3> actions;
  return actions;
}
volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

// The way out is taken once: when several threads (the ports of a gang) stop at the same
// time, the first runs the exit stages and ends the process, the others wait for the end.
// A stage that stops again on its own thread goes on to the next stage.
void RunStages(ExitStage from) {
  static std::recursive_mutex once;
  once.lock();  // never unlocked: the process ends under it
  auto& actions = ExitActions();
  for (size_t stage = static_cast<size_t>(from); stage < actions.size(); ++stage) {
    auto action = std::move(actions[stage]);
    actions[stage] = nullptr;  // each runs once, even if it stops again
    if (action) action();
  }
}
}  // namespace

void SetExitAction(ExitStage stage, std::function<void()> action) {
  ExitActions()[static_cast<size_t>(stage)] = std::move(action);
}

void ClearExitActions() {
  for (auto& action : ExitActions()) action = nullptr;
}

void RuntimeErrorExit(int code) {
  RunStages(ExitStage::Image);
  std::fprintf(stderr, "Runtime error %d\n", code);
  std::fflush(stderr);
  std::_Exit(code & 0xFF);
}

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked key read returns and sees the flag
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(signal, &action, nullptr);
}

bool StopRequested() { return stopSignal != 0; }

void StopNow() {
  const int signal = stopSignal;
  RunStages(ExitStage::Adapter);
  std::_Exit(128 + (signal != 0 ? signal : SIGTERM));
}

void StopIfRequested() {
  if (StopRequested()) StopNow();
}
