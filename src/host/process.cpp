#include "host/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "host/process_group.h"

namespace r5x {

namespace {
// Process-wide by nature: the actions run on the way out of (or around a stop of) the
// process, and the signal handlers can only leave a flag or run plain fault actions.

// Every registration's own number, for its handle to remove exactly it; 0 is none.
uint64_t lastRegistration = 0;

// The registrations of one stage in the order they were made; the last one is in force.
template <typename Action>
struct Held {
  uint64_t id;
  Action action;
};
template <typename Action>
using Stage = std::vector<Held<Action>>;

template <typename Action>
uint64_t Push(Stage<Action>& stage, Action action) {
  stage.push_back({++lastRegistration, std::move(action)});
  return lastRegistration;
}

template <typename Action>
void Remove(Stage<Action>& stage, uint64_t id) {
  std::erase_if(stage, [id](const Held<Action>& held) { return held.id == id; });
}

std::array<Stage<std::function<void()>>, 5>& ExitActions() {
  static std::array<Stage<std::function<void()>>, 5> actions;
  return actions;
}

struct PauseAction {
  std::function<void()> before;
  std::function<void()> after;
};
std::array<Stage<PauseAction>, 3>& PauseActions() {
  static std::array<Stage<PauseAction>, 3> actions;
  return actions;
}

// What a signal handler runs, with its registrations in fixed storage: the handler reads
// the entry below `depth` only. Changed only outside the handlers, and the stage is
// disarmed (depth 0) while it changes, so a signal in between sees the whole old entry
// in force, or none.
struct FaultEntry {
  uint64_t id = 0;
  FaultAction action = nullptr;
  void* context = nullptr;
};
constexpr int kMostNested = 4;  // more than any stage is ever held at once
struct SignalStage {
  FaultEntry held[kMostNested];
  volatile std::sig_atomic_t depth = 0;

  // The entry in force, or nullptr; safe in the handler.
  const FaultEntry* Top() const {
    const int n = depth;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return n > 0 ? &held[n - 1] : nullptr;
  }
  uint64_t Push(FaultAction action, void* context) {
    const int n = depth;
    if (n == kMostNested) std::abort();  // a registration never made: nothing holds that many
    held[n] = {++lastRegistration, action, context};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    depth = n + 1;
    return lastRegistration;
  }
  void Remove(uint64_t id) {
    const int n = depth;
    depth = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      if (held[i].id != id) held[kept++] = held[i];
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    depth = kept;
  }
};
SignalStage faultActions[3];
SignalStage stopNotice;

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t deferredStop = 0;
// Every job-control stop pending came while the process was in the background.
volatile std::sig_atomic_t deferredInBackground = 0;
// The descriptor of the controlling terminal (the first of 0, 1, 2 that is one); -1: none.
volatile std::sig_atomic_t terminalFd = -1;

volatile std::sig_atomic_t exiting = 0;

// Whether a job-control stop would be refused (the process group is orphaned), as last
// found outside a handler: at the start, when a stop notice is held, when a stop is taken.
volatile std::sig_atomic_t stopRefused = 0;
// The notice of the pending stop told its refusal: the refusal is not told again.
volatile std::sig_atomic_t refusalTold = 0;

void NoteWhetherStopIsRefused() { stopRefused = OwnGroupOrphaned() ? 1 : 0; }

constexpr int kStopSignals[] = {
    SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// SIGTSTP, and the two the terminal sends a background job that uses it: each would stop
// the process at once, wherever the adapter is.
constexpr int kJobStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

void OnStopSignal(int signal) {
  if (stopSignal == 0) stopSignal = signal;  // the first one names the exit code
}

// Only async-signal-safe calls: tcgetpgrp, getpgrp, write.
void OnStopKey(int) {
  const int saved = errno;  // the code it interrupted may be about to read it
  const bool foreground = InForeground();
  if (deferredStop != 0) {
    if (foreground) deferredInBackground = 0;
  } else {
    deferredInBackground = foreground ? 0 : 1;
    deferredStop = 1;
    refusalTold = 0;
    if (const FaultEntry* notice = stopNotice.Top()) notice->action(notice->context);
  }
  errno = saved;
}

int FindTerminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd)) return fd;
  }
  return -1;
}

// A stop meant for the background job the process was, now that it is not.
void DropStopFromTheBackground() {
  if (deferredStop != 0 && deferredInBackground != 0 && InForeground()) deferredStop = 0;
}

// Caught rather than ignored: an ignored signal would stay ignored in the programs the
// Shell item starts.
void OnFileSizeLimit(int) {}

// Runs once per process: a second fault inside the actions goes straight to the default.
void OnFault(int signal) {
  std::signal(signal, SIG_DFL);
  for (const SignalStage& stage : faultActions) {
    if (const FaultEntry* entry = stage.Top()) entry->action(entry->context);
  }
  // Pending until the handler returns: a sent signal then ends the process, and a real
  // fault does when the instruction runs again.
  std::raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The other signals wait while a handler runs, so a fault action is not cut short.
  for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
  for (int other : kJobStopSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// A process started with these blocked (the mask is inherited) could never be stopped
// safely; and one sent while they were held waits for its handler, which is in place now.
void UnblockHandled() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal : kStopSignals) sigaddset(&handled, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&handled, signal);
  for (int signal : kJobStopSignals) sigaddset(&handled, signal);
  sigaddset(&handled, SIGXFSZ);
  for (int signal : kFaultSignals) sigaddset(&handled, signal);
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

// The way out is taken once: when several threads (the ports of a gang) stop at the same
// time, the first runs the exit stages and ends the process, the others wait for the end.
// A stage that stops again on its own thread goes on to the next stage.
void RunStages(ExitStage from) {
  static std::recursive_mutex once;
  once.lock();  // never unlocked: the process ends under it
  exiting = 1;
  auto& actions = ExitActions();
  for (size_t stage = static_cast<size_t>(from); stage < actions.size(); ++stage) {
    if (actions[stage].empty()) continue;
    auto action = std::move(actions[stage].back().action);
    actions[stage].clear();  // each stage runs once, even if it stops again
    if (action) action();
  }
}
}  // namespace

bool OpenClosedStandardDescriptors(ClosedStandard& closed) {
  bool* const wasClosed[] = {&closed.in, &closed.out, &closed.err};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    *wasClosed[fd] = true;
    // The lowest free descriptor is this one; inherited, as the standard ones are.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return false;
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return true;
}

ActionHandle::ActionHandle(ActionHandle&& other) noexcept
    : registry_(other.registry_), stage_(other.stage_), id_(std::exchange(other.id_, 0)) {}

ActionHandle& ActionHandle::operator=(ActionHandle&& other) noexcept {
  if (this != &other) {
    Release();
    registry_ = other.registry_;
    stage_ = other.stage_;
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void ActionHandle::Release() {
  if (id_ == 0) return;
  switch (registry_) {
    case Registry::Exit:
      Remove(ExitActions()[stage_], id_);
      break;
    case Registry::Pause:
      Remove(PauseActions()[stage_], id_);
      break;
    case Registry::Fault:
      faultActions[stage_].Remove(id_);
      break;
    case Registry::StopNotice:
      stopNotice.Remove(id_);
      break;
  }
  id_ = 0;
}

ActionHandle HoldExitAction(ExitStage stage, std::function<void()> action) {
  const auto index = static_cast<size_t>(stage);
  return {ActionHandle::Registry::Exit, index, Push(ExitActions()[index], std::move(action))};
}

void RuntimeErrorExit(int code) {
  RunStages(ExitStage::Adapter);
  std::fprintf(stderr, "Runtime error %d\n", code);
  std::fflush(stderr);
  std::_Exit(code & 0xFF);
}

void InstallStopSignals() {
  terminalFd = FindTerminal();
  NoteWhetherStopIsRefused();
  // No SA_RESTART: a blocked key read or wait returns and sees the flag.
  for (int signal : kStopSignals) Install(signal, OnStopSignal, 0);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Install(signal, OnStopSignal, 0);
  for (int signal : kJobStopSignals) Install(signal, OnStopKey, 0);
  Install(SIGXFSZ, OnFileSizeLimit, 0);
  for (int signal : kFaultSignals) Install(signal, OnFault, 0);
  UnblockHandled();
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

bool Exiting() { return exiting != 0; }

ActionHandle HoldPauseActions(PauseStage stage, std::function<void()> before,
                              std::function<void()> after) {
  const auto index = static_cast<size_t>(stage);
  const uint64_t id = Push(PauseActions()[index], PauseAction{std::move(before), std::move(after)});
  return {ActionHandle::Registry::Pause, index, id};
}

bool StopDeferred() { return deferredStop != 0; }

namespace {
// No job-control shell would continue the process once stopped (its group is orphaned):
// the stop is answered and the run goes on. The terminal is given back for the line and
// taken again, so that it lands below a job's bar or off the full screen.
void RefuseStop(const PauseAction& terminal) {
  deferredStop = 0;
  if (refusalTold != 0) return;  // the notice at the key said it
  if (terminal.before) terminal.before();
  WriteText(STDERR_FILENO, kCannotStopText);
  if (terminal.after) terminal.after();
}
}  // namespace

void TakeDeferredStop() {
  DropStopFromTheBackground();
  if (deferredStop == 0) return;
  StopIfRequested();  // a stop signal that came as well wins
  // Each stage's actions in force now; an action may not change them under the loop.
  std::array<PauseAction, 3> actions;
  for (size_t stage = 0; stage < actions.size(); ++stage) {
    if (!PauseActions()[stage].empty()) actions[stage] = PauseActions()[stage].back().action;
  }
  NoteWhetherStopIsRefused();
  if (stopRefused != 0 || refusalTold != 0) {  // a refusal told is kept to
    RefuseStop(actions[static_cast<size_t>(PauseStage::Terminal)]);
    return;
  }
  for (auto& action : actions) {
    if (action.before) action.before();
  }
  // Giving the terminal back from the background raises SIGTTOU: that is this same stop.
  deferredStop = 0;
  std::raise(SIGSTOP);
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
    if (it->after) it->after();
  }
  // What the terminal sent while the process was stopped or in the background is answered
  // by the `fg` that brought it here.
  DropStopFromTheBackground();
}

bool InForeground() {
  const int fd = terminalFd;
  if (fd < 0) return true;
  const pid_t owner = tcgetpgrp(fd);
  return owner < 0 || owner == getpgrp();
}

void StopUntilForeground() {
  // In an orphaned group no shell would bring the process to the foreground.
  while (!InForeground() && !OwnGroupOrphaned()) std::raise(SIGSTOP);
}

bool StopWillBeRefused() { return stopRefused != 0; }

void NoteStopRefusalTold() { refusalTold = 1; }

ActionHandle HoldStopNotice(void (*action)(void* context), void* context) {
  NoteWhetherStopIsRefused();
  if (action == nullptr) return {};
  return {ActionHandle::Registry::StopNotice, 0, stopNotice.Push(action, context)};
}

void WriteText(int fd, const char* text) {
  const int saved = errno;  // a handler leaves errno as it found it
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += n;
    left -= static_cast<size_t>(n);
  }
  errno = saved;
}

ActionHandle HoldFaultAction(FaultStage stage, FaultAction action, void* context) {
  if (action == nullptr) return {};
  const auto index = static_cast<size_t>(stage);
  return {ActionHandle::Registry::Fault, index, faultActions[index].Push(action, context)};
}

int StopSignal() { return stopSignal; }

std::string SignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  if (const char* abbreviation = sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

ssize_t WriteOnce(int fd, const void* data, size_t size) {
  sigset_t own, old, before;
  sigemptyset(&own);
  sigaddset(&own, SIGPIPE);
  sigaddset(&own, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &own, &old);
  sigpending(&before);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  // The write raised its signal at this thread, where it is held: take it back, unless it
  // was already waiting before the write (then it came from elsewhere and stays).
  const int raised = n >= 0 ? 0 : error == EPIPE ? SIGPIPE : error == EFBIG ? SIGXFSZ : 0;
  if (raised != 0 && sigismember(&before, raised) == 0) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, raised);
    const timespec now{0, 0};
    sigtimedwait(&one, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

}  // namespace r5x
