#pragma once
// The user's command interpreter, run as a child process while the program waits.

#include <string>
#include <string_view>

namespace r5x {

class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;

  // Writes `banner` and a line feed on the terminal, starts the user's shell ($SHELL,
  // else /bin/sh) directly, without a command line, and waits until it ends. The
  // terminal must already be in its normal mode. False when no child process could be
  // made (a shell that fails to start ends the child with 127).
  virtual bool Run(std::string_view banner);

  // The shell Run starts: $SHELL when it is set and not empty, else /bin/sh.
  static std::string ShellPath();
};

}  // namespace r5x
