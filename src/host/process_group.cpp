/*
 * Scans /proc into a list of live processes and tests the caller's group against it. ListProcesses
 * walks the numeric directories and ReadEntry parses each one; GroupIsOrphaned then works on the
 * finished list alone, with no system calls. Nothing is kept between calls, so each
 * OwnGroupOrphaned call scans again.
 */
#include "host/process_group.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace r5x {

namespace {
// A line of /proc/PID/stat: "pid (name) state parent group session ...". The name may
// hold blanks and parentheses, so the fields are read after its last ')'.
std::optional<ProcessEntry> ReadEntry(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "812 (a) b) S 700 812 700" this leaves " S 700 812 700": state S, parent 700, group 812,
  // session 700.
  std::istringstream fields(line.substr(close + 1));
  char state = 0;
  ProcessEntry entry;
  entry.pid = pid;
  if (!(fields >> state >> entry.parent >> entry.group >> entry.session)) return std::nullopt;
  if (state == 'Z') return std::nullopt;  // an exited process keeps no group alive
  return entry;
}

std::optional<std::vector<ProcessEntry>> ListProcesses() {
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return std::nullopt;
  std::vector<ProcessEntry> processes;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    // A process that ended since readdir named it has no readable stat and is skipped; the scan
    // goes on.
    if (auto process = ReadEntry(static_cast<pid_t>(std::stol(entry->d_name)))) {
      processes.push_back(*process);
    }
  }
  return processes;
}

// The pointer points into `processes` and is good only while that vector is unchanged.
const ProcessEntry* Find(pid_t pid, const std::vector<ProcessEntry>& processes) {
  for (const ProcessEntry& p : processes) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}
}  // namespace

bool GroupIsOrphaned(pid_t group, pid_t session, const std::vector<ProcessEntry>& processes) {
  for (const ProcessEntry& member : processes) {
    if (member.group != group || member.session != session) continue;
    const ProcessEntry* parent = Find(member.parent, processes);
    // Shell 700 (group 700, session 700) with job 812 (group 812, session 700): the parent is in
    // another group of the session, so the group is not orphaned. One such member is enough.
    if (parent != nullptr && parent->group != group && parent->session == session) return false;
  }
  return true;
}

bool OwnGroupOrphaned() {
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  if (const auto processes = ListProcesses(); processes && Find(::getpid(), *processes)) {
    return GroupIsOrphaned(group, session, *processes);
  }
  // Reached also when the list lacks this process itself. A failed getsid gives -1, which differs
  // from `session` and so counts as orphaned.
  const pid_t parent = ::getppid();
  return ::getpgid(parent) == group || ::getsid(parent) != session;
}

}  // namespace r5x
