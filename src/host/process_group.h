#pragma once
// Whether this process's group is orphaned: no member has its parent in another group of
// the same session. That parent is the job-control shell that would continue a stopped
// job; without one (setsid, a terminal multiplexer's or ssh's command, a daemon) a stopped
// process stays stopped, which is why the kernel discards a terminal stop sent to such a
// group.

#include <sys/types.h>

#include <vector>

namespace r5x {

// One process as the kernel lists it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};

// The POSIX rule on a list of processes: the group is orphaned unless one of its members
// in `session` has a parent, found in the list, in another group of that session.
bool GroupIsOrphaned(pid_t group, pid_t session, const std::vector<ProcessEntry>& processes);

// The rule for this process's own group, on the processes /proc lists. When /proc cannot
// be read, this process's own parent alone decides.
bool OwnGroupOrphaned();

}  // namespace r5x
