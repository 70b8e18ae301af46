#pragma once
// The production database's commands: `r5x db series add|serials|void|import|export` and
// `r5x report`. They touch no adapter; each opens the database --db names (or, for the
// report, reads a --log file), does its work and says what it did.

#include <string>
#include <vector>

#include "cli/job.h"

namespace r5x {

// Whether the command line is one of these commands: its first word that is not an
// option is "db" or "report".
bool IsDatabaseCommand(const std::vector<std::string>& args);

// Runs it. The exit code: 0 done; 2 a usage error (an unknown series, a number never
// drawn); 3 a file that cannot be read or written, a log line that could not be
// imported; 4 the database cannot be reached or used.
int RunDatabaseCommand(const std::vector<std::string>& args, const JobStreams& streams);

}  // namespace r5x
