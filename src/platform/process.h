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

#include <functional>

namespace r5x {

// Report: what could not be written (the image, the trace), said once the terminal is back.
enum class ExitStage { Adapter = 0, Image = 1, Terminal = 2, Report = 3 };

// Registers (replaces) the action of one stage. Actions run in stage order.
void SetExitAction(ExitStage stage, std::function<void()> action);
void ClearExitActions();

// Switches the adapter off, restores the terminal (and writes a simulated chip image
// back), prints "Runtime error N" on standard error and ends the process with exit code N.
[[noreturn]] void RuntimeErrorExit(int code);

// Installs the handlers of the stop signals, the job-control stops and the faults. Call it again
// after anything that may install handlers of its own (curses does, for signals it finds at their
// default), so that these are the ones in force.
void InstallStopSignals();
// True once a stop signal arrived. Polled at every wait and key read.
bool StopRequested();
// Runs every exit stage (adapter safe state first) and ends the process with 128 + signal.
[[noreturn]] void StopNow();
// StopNow() when a stop signal arrived; otherwise nothing.
void StopIfRequested();
// True once the way out (StopNow, RuntimeErrorExit) has begun: its stages are running.
bool Exiting();

// What a job-control stop puts down before the process stops (`before`: trace flushed,
// terminal restored) and takes back once it is continued (`after`: terminal taken back,
// screen drawn again). Before-actions run in stage order, after-actions in reverse.
enum class PauseStage { Trace = 0, Terminal = 1 };
void SetPauseActions(PauseStage stage, std::function<void()> before, std::function<void()> after);
// True while a job-control stop waits to be taken.
bool StopDeferred();
// Takes a job-control stop that arrived while the program was busy: runs the before-actions,
// stops the process (SIGSTOP, which no process group state can discard) and, once it is
// continued, runs the after-actions. Nothing when none is pending. Call it only where the
// adapter is idle, with the programming voltage off: at a key wait, or between the phases
// of a run that reads no keys.
void TakeDeferredStop();

// The last-resort path of a fault runs inside the signal handler: an action must be
// async-signal-safe (plain system calls and memory writes; no allocation, no lock, no
// stream), so it is a plain function with a context prepared in advance. Actions run in
// stage order: the adapter off first, then the trace written out, then the terminal.
enum class FaultStage { Adapter = 0, Trace = 1, Terminal = 2 };
using FaultAction = void (*)(void* context);
// Registers (replaces; nullptr removes) the action of one stage.
void SetFaultAction(FaultStage stage, FaultAction action, void* context);

// The stop signal that arrived first (SIGTERM, SIGINT, ...), the one StopNow() exits
// with; 0 while none has.
int StopSignal();

}  // namespace r5x
