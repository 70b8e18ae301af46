#include "host/command_interpreter.h"

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "host/process.h"

namespace r5x {

namespace {
constexpr const char* kFallbackShell = "/bin/sh";

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// In the child: the keyboard signals do their usual work again, then the shell replaces
// the process. Only async-signal-safe calls between fork and exec.
[[noreturn]] void ExecShell(const std::string& shell, const sigset_t& oldMask) {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGQUIT, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  char* const argv[] = {const_cast<char*>(shell.c_str()), nullptr};
  ::execv(shell.c_str(), argv);
  char* const fallback[] = {const_cast<char*>(kFallbackShell), nullptr};
  ::execv(kFallbackShell, fallback);
  ::_exit(127);
}

// How long a shell hung up by a stop signal may take to end before it is killed.
constexpr int kHangUpGraceMs = 2000;

// Ends the shell as a closed terminal would: SIGHUP, and SIGKILL if it stays.
void HangUp(pid_t child) {
  ::kill(child, SIGHUP);
  int status = 0;
  const timespec step{0, 10'000'000};
  for (int waited = 0; waited < kHangUpGraceMs; waited += 10) {
    if (::waitpid(child, &status, WNOHANG) != 0) return;
    ::nanosleep(&step, nullptr);
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// The wait ends early on a stop signal, which the caller then takes.
void WaitForChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    if (StopRequested()) {
      HangUp(child);
      return;
    }
  }
}

// A shell with job control may leave another process group in the terminal's
// foreground; take it back so that the next key read does not stop this process.
void TakeTerminalBack() {
  if (::isatty(STDIN_FILENO) == 0) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}
}  // namespace

std::string CommandInterpreter::ShellPath() {
  const char* shell = std::getenv("SHELL");
  return (shell != nullptr && *shell != '\0') ? std::string(shell) : std::string(kFallbackShell);
}

bool CommandInterpreter::Run(std::string_view banner) {
  const std::string shell = ShellPath();
  WriteAll(STDOUT_FILENO, banner);
  WriteAll(STDOUT_FILENO, "\n");

  // Ctrl-C and Ctrl-\ typed in the shell belong to the shell: this process ignores
  // them while it waits (blocked across fork, so none slips through), as system() does.
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGQUIT);
  ::sigprocmask(SIG_BLOCK, &block, &oldMask);

  const pid_t child = ::fork();
  if (child == 0) ExecShell(shell, oldMask);

  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);  // pending ones are dropped: ignored

  if (child > 0) WaitForChild(child);

  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  TakeTerminalBack();
  StopIfRequested();
  return child > 0;
}

}  // namespace r5x
