#pragma once
// Single keys from a terminal without waiting for Enter: the terminal is put in
// non-canonical mode without echo while this lives, and put back as it was found.

#include <termios.h>

namespace r5x {

class RawKeys {
 public:
  // False when `fd` is no terminal or its mode cannot be set.
  bool Open(int fd);
  ~RawKeys();
  RawKeys() = default;
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

  // The next key: '\n' for Enter, '\b' for Backspace (DEL or BS), the character
  // otherwise, -1 at the end of the input. A stop signal is taken while it waits.
  int Next();
  // Puts the terminal back (also done when destroyed).
  void Restore();

 private:
  int fd_ = -1;
  termios saved_{};
};

}  // namespace r5x
