#pragma once
// What the system offers for a parallel port, read without opening one: the ppdev nodes,
// the kernel modules behind them, and whether this user may open each node. The
// bring-up check states these before it tries a claim.

#include <string>
#include <vector>

namespace r5x {

struct PortNode {
  std::string path;  // "/dev/parport0"
  bool exists = true;
  bool mayOpen = false;  // read and write allowed for this user
  std::string group;     // the node's group ("lp"), "" when unknown
};

struct PortProbe {
  std::string pattern;  // what was looked for: "/dev/parport*"
  std::vector<PortNode> nodes;
  bool ppdevLoaded = false;      // the ppdev module (or built into the kernel)
  bool parportPcLoaded = false;  // the PC-style port driver
  bool lpLoaded = false;         // the printer driver, which may hold the port
};

// One node by its path, as ProbePorts finds it.
PortNode ProbeNode(const std::string& path);

// Looks for `prefix`N nodes; the modules are looked for under `moduleDir` (/sys/module).
PortProbe ProbePorts(const std::string& prefix, const std::string& moduleDir = "/sys/module");

}  // namespace r5x
