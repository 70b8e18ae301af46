// foreground_job PROGRAM [ARG...]: runs the program as a shell with job control starts a
// job, in a process group of its own in the foreground of the terminal on standard input,
// but with no shell that takes the terminal back when it stops. Its parent (whoever ran
// this) stays in another group of the same session, so the job's group is not orphaned
// and a job-control stop is taken as under a real shell; a test continues it with SIGCONT.
// The tmux harness starts the program through it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: foreground_job PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  if (::setpgid(0, 0) != 0) {
    std::perror("foreground_job: setpgid");
    return 127;
  }
  // Taking the terminal from the background raises SIGTTOU: held off for the call, then
  // left as it was for the program.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTTOU, &ignore, &old);
  const int taken = ::isatty(STDIN_FILENO) ? ::tcsetpgrp(STDIN_FILENO, ::getpgrp()) : 0;
  ::sigaction(SIGTTOU, &old, nullptr);
  if (taken != 0) {
    std::perror("foreground_job: tcsetpgrp");
    return 127;
  }
  ::execvp(argv[1], argv + 1);
  std::perror("foreground_job: exec");
  return 127;
}
