#include "port/port_probe.h"

#include <glob.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace r5x {

namespace {
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string GroupOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  const struct group* entry = ::getgrgid(info.st_gid);
  return entry != nullptr ? entry->gr_name : std::to_string(info.st_gid);
}

std::vector<std::string> Matches(const std::string& pattern) {
  std::vector<std::string> found;
  glob_t result{};
  if (::glob(pattern.c_str(), 0, nullptr, &result) == 0) {
    for (size_t i = 0; i < result.gl_pathc; ++i) found.emplace_back(result.gl_pathv[i]);
  }
  ::globfree(&result);
  return found;
}
}  // namespace

PortNode ProbeNode(const std::string& path) {
  PortNode node{path, Exists(path), false, GroupOf(path)};
  node.mayOpen = node.exists && ::access(path.c_str(), R_OK | W_OK) == 0;
  return node;
}

PortProbe ProbePorts(const std::string& prefix, const std::string& moduleDir) {
  PortProbe probe;
  probe.pattern = prefix + "*";
  for (const std::string& path : Matches(prefix + "[0-9]*")) {
    probe.nodes.push_back(ProbeNode(path));
  }
  std::sort(probe.nodes.begin(), probe.nodes.end(),
            [](const PortNode& a, const PortNode& b) { return a.path < b.path; });
  probe.ppdevLoaded = Exists(moduleDir + "/ppdev");
  probe.parportPcLoaded = Exists(moduleDir + "/parport_pc");
  probe.lpLoaded = Exists(moduleDir + "/lp");
  return probe;
}

}  // namespace r5x
