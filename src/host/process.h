#pragma once
// Process-level exits and stops that bypass the normal shut-down: the run-time error
// report, the safe stop on a signal, the deferred job-control stop and the last-resort
// path of a fault. Subsystems register what must happen on the way (adapter to a safe
// state, simulated image and trace written, terminal restored).
//
// Signals, by what the program does with them:
// - Stop signals: every catchable signal whose default action ends the process without a
//   fault (TERM, HUP, INT, QUIT, USR1, USR2, ALRM, VTALRM, PROF, XCPU, PIPE, IO/POLL, PWR,
//   STKFLT and the real-time signals). The handler only records the signal; the next wait
//   or key read runs every exit stage and ends the process with 128 + signal.
// - SIGXFSZ (a file reached the size limit, ulimit -f): caught and let go, so that the
//   write that met the limit fails with EFBIG and is reported as any failed write is.
// - SIGTSTP, SIGTTIN and SIGTTOU (job-control stops): recorded only; the stop is taken
//   where the adapter is idle (a key wait, or between the phases of a command line run) by
//   TakeDeferredStop().
// - Faults: SEGV, BUS, FPE, ILL, ABRT (an uncaught exception or a failed assertion ends
//   there too), SYS and TRAP. The program cannot go on, so the handler itself runs the
//   fault actions and then dies of the same signal.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace r5x {

enum class ExitStage;
enum class PauseStage;
enum class FaultStage;

// One registration of a stage's action (exit, pause, fault, stop notice), for as long as the
// handle lives: its end (destruction, Release, or being assigned another) removes exactly
// what it registered. Registrations of one stage nest: the last one held is the one that
// runs, and once it is removed the one held before it is again. Move-only; a
// default-made handle holds nothing.

class [[nodiscard]] ActionHandle {
 public:
  ActionHandle() = default;
  ActionHandle(ActionHandle&& other) noexcept;
  ActionHandle& operator=(ActionHandle&& other) noexcept;
  ~ActionHandle() { Release(); }
  ActionHandle(const ActionHandle&) = delete;
  ActionHandle& operator=(const ActionHandle&) = delete;

  // Removes the registration now; nothing when it holds none.
  void Release();
  bool held() const { return id_ != 0; }

 private:
  enum class Registry : uint8_t { Exit, Pause, Fault, StopNotice };
  // Made by the Hold... functions below.
  ActionHandle(Registry registry, size_t stage, uint64_t id)
      : registry_(registry), stage_(stage), id_(id) {}
  friend ActionHandle HoldExitAction(ExitStage, std::function<void()>);
  friend ActionHandle HoldPauseActions(PauseStage, std::function<void()>, std::function<void()>);
  friend ActionHandle HoldFaultAction(FaultStage, void (*)(void*), void*);
  friend ActionHandle HoldStopNotice(void (*)(void*), void*);

  Registry registry_ = Registry::Exit;
  size_t stage_ = 0;
  uint64_t id_ = 0;
};

// Which of standard input, output and error the process was started without.
struct ClosedStandard {
  bool in = false;
  bool out = false;
  bool err = false;
};

// Opens /dev/null on each of standard input, output and error that the process was started
// without (`<&-`, `>&-`, `2>&-`), so that no file opened later takes descriptor 0, 1 or 2
// and receives the program's messages, or answers its questions. Call it first, before
// anything else opens a file. Says which were closed, for a job whose results would go
// nowhere; false (errno set) when /dev/null cannot be opened.
bool OpenClosedStandardDescriptors(ClosedStandard& closed);

// StopLine: the stop's line of a job that tells it once the terminal is back (check, pins).
// Report: what could not be written (the image, the trace), said once the terminal is back
// and after the stop's own line.
enum class ExitStage { Adapter = 0, Image = 1, Terminal = 2, StopLine = 3, Report = 4 };

// Holds the action of one stage while the handle lives. The stages run in stage order,
// each its last action held.
ActionHandle HoldExitAction(ExitStage stage, std::function<void()> action);

// Switches the adapter off, restores the terminal (and writes a simulated chip image
// back), prints "Runtime error N" on standard error and ends the process with exit code N.
[[noreturn]] void RuntimeErrorExit(int code);

// Installs the handlers of the stop signals, the job-control stops and the faults, and
// unblocks these signals (a parent may have started the process with them blocked). Call it
// first of all, so that a stop in the first moments is recorded rather than the default
// death, and again after anything that may install handlers of its own (curses does, for
// signals it finds at their default), so that these are the ones in force.
void InstallStopSignals();
// True once a stop signal arrived. Polled at every wait and key read.
bool StopRequested();
// Runs every exit stage (adapter safe state first) and ends the process with 128 + signal.
[[noreturn]] void StopNow();
// StopNow() when a stop signal arrived; otherwise nothing.
void StopIfRequested();
// True once the way out (StopNow, RuntimeErrorExit) has begun: its stages are running.
bool Exiting();

// What a job-control stop puts down before the process stops (`before`: adapter idle,
// trace flushed, terminal restored) and takes back once it is continued (`after`:
// terminal taken back, screen drawn again). Before-actions run in stage order,
// after-actions in reverse.
enum class PauseStage { Adapter = 0, Trace = 1, Terminal = 2 };
// Holds the actions of one stage while the handle lives; either may be nullptr.
ActionHandle HoldPauseActions(PauseStage stage, std::function<void()> before,
                              std::function<void()> after);
// True while a job-control stop waits to be taken.
bool StopDeferred();
// Takes a job-control stop that arrived while the program was busy: runs the before-actions,
// stops the process (SIGSTOP, which no process group state can discard) and, once it is
// continued, runs the after-actions. Nothing when none is pending. Call it only where the
// adapter is idle, with the programming voltage off: at a key wait, or between the phases
// of a run that reads no keys.
// A stop that came while the process was in the background of its terminal (the terminal
// stops a background job that uses it) is dropped once the process is in the foreground:
// it was meant for a background job, and `fg` has already answered it.
// Where no job-control shell could continue the process (its process group is orphaned:
// setsid, a terminal multiplexer's or ssh's command), a stop is not taken: the Terminal
// pause stage is run around kCannotStopText on standard error, and the run goes on.
void TakeDeferredStop();
inline constexpr char kCannotStopText[] =
    "r5x: cannot stop: started without job control, nothing would continue it; going on\n";
// Whether the process is in the foreground of its controlling terminal; true when it has
// none.
bool InForeground();
// For an after-action that needs the terminal: while the process is continued in the
// background (SIGCONT from outside, `bg`), it stops again until it is brought to the
// foreground. Anything that sets the terminal's mode from the background would otherwise
// get SIGTTOU, which is deferred here, and retry at once, for ever.
void StopUntilForeground();
// What a job-control stop that has to wait says at once, while the handle lives: the action
// runs in the signal handler (so the rules of a fault action hold for it) when a stop
// comes and none is pending yet.
ActionHandle HoldStopNotice(void (*action)(void* context), void* context);
// Whether a job-control stop that comes now would be refused (see TakeDeferredStop), as
// found at the start, when a stop notice was last held, or when a stop was last taken: a
// stop notice says so at once rather than promise a stop. Safe in a signal handler.
bool StopWillBeRefused();
// A stop notice that told kCannotStopText says so: the refusal is not told again where the
// stop would have been taken. Safe in a signal handler.
void NoteStopRefusalTold();
// Writes the whole text to the descriptor with plain system calls: safe in a signal
// handler.
void WriteText(int fd, const char* text);

// The last-resort path of a fault runs inside the signal handler: an action must be
// async-signal-safe (plain system calls and memory writes; no allocation, no lock, no
// stream), so it is a plain function with a context prepared in advance. Actions run in
// stage order: the adapter off first, then the trace written out, then the terminal.
enum class FaultStage { Adapter = 0, Trace = 1, Terminal = 2 };
using FaultAction = void (*)(void* context);
// Holds the action of one stage while the handle lives. Registering and removing happen
// outside the handler; a fault in between sees the stage's whole old action or none.
ActionHandle HoldFaultAction(FaultStage stage, FaultAction action, void* context);

// One write(2) whose own SIGPIPE (a closed pipe) or SIGXFSZ (over the file size limit) is
// its error, EPIPE or EFBIG, and not a stop signal: a record that cannot be written is a
// failure the job tells, not the end of the process. Returns what write returned, with
// errno; EINTR is retried.
ssize_t WriteOnce(int fd, const void* data, size_t size);

// The stop signal that arrived first (SIGTERM, SIGINT, ...), the one StopNow() exits
// with; 0 while none has.
int StopSignal();

// The name a user knows a signal by: "SIGTERM", "SIGUSR1", "SIGRTMIN+3".
std::string SignalName(int signal);

}  // namespace r5x
