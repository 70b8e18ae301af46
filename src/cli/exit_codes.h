#pragma once

namespace r5x {

// The exit codes of a command-line job, as --help and the README list them.

enum class ExitCode : int {
  Ok = 0,
  ChipFailed = 1,  // not blank, differences, a byte that did not program, wrong or no chip
  Usage = 2,
  FileError = 3,      // missing, unreadable, malformed, does not fit the chip
  PortError = 4,      // the port cannot be opened or claimed
  DatabaseError = 4,  // the database cannot be reached or used
  // check: every stage that ran passed, but not every stage that proves the board can
  // program ran (no --test-chip, or the user stopped at a question)
  Untested = 5,
};

constexpr int ToInt(ExitCode code) { return static_cast<int>(code); }

}  // namespace r5x
