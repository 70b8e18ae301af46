#pragma once
// What write's production options ask of the loop: --repeat, --serial, --log,
// --no-resume and --db.

#include <optional>
#include <string>

#include "cli/serial_number.h"

namespace r5x {

struct ProductionOptions {
  bool repeat = false;                 // --repeat
  std::optional<SerialNumber> serial;  // --serial=ADDRESS,BYTES,FIRST
  std::string logPath;                 // --log=FILE
  // --no-resume: --serial starts at FIRST although the log names numbers at or above it
  // (without it numbering resumes after the highest the log names).
  bool fromFirst = false;
  std::string dbTarget;    // --db=TARGET
  std::string seriesName;  // --serial=NAME: a series of the database
  std::string version;     // of r5x, for the database's rows
  bool Any() const {
    return repeat || serial || !logPath.empty() || fromFirst || !dbTarget.empty() ||
           !seriesName.empty();
  }
};

}  // namespace r5x
