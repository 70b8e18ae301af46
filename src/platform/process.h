#pragma once
// Process-level exits that bypass the normal shut-down: the run-time error report and
// the safe stop on a signal. Subsystems register what must happen before the process
// ends (adapter to a safe state, simulated image written, terminal restored).

#include <functional>

enum class ExitStage { Adapter = 0, Image = 1, Terminal = 2 };

// Registers (replaces) the action of one stage. Actions run in stage order.
void SetExitAction(ExitStage stage, std::function<void()> action);
void ClearExitActions();

// Restores the terminal (and writes a simulated chip image back), prints
// "Runtime error N" on standard error and ends the process with exit code N.
[[noreturn]] void RuntimeErrorExit(int code);

// Installs handlers for SIGTERM, SIGHUP, SIGINT and SIGQUIT that only record the signal.
void InstallStopSignals();
// True once a stop signal arrived. Polled at every wait and key read.
bool StopRequested();
// Runs every exit stage (adapter safe state first) and ends the process with 128 + signal.
[[noreturn]] void StopNow();
// StopNow() when a stop signal arrived; otherwise nothing.
void StopIfRequested();
