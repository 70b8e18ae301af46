#include "shell/port_check.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>

#include "port/port_probe.h"

namespace r5x {

namespace {
constexpr const char* kNoUsbCable =
    "a USB-to-parallel printer cable cannot drive this adapter; a PCI or PCIe parallel "
    "card shows up as /dev/parport* too";

PortCheck NoNode(const PortProbe& probe) {
  PortCheck check{false, "no " + probe.pattern + " node", ""};
  if (!probe.ppdevLoaded || !probe.parportPcLoaded) {
    check.detail += std::string("; not loaded:") + (probe.parportPcLoaded ? "" : " parport_pc") +
                    (probe.ppdevLoaded ? "" : " ppdev");
    check.next =
        "load the drivers as root: modprobe parport_pc; modprobe ppdev (and enable "
        "the port in the BIOS set-up); " +
        std::string(kNoUsbCable);
  } else {
    check.next =
        "the drivers are loaded but found no port: enable it in the BIOS set-up "
        "(SPP or ECP mode) or fit a parallel card; " +
        std::string(kNoUsbCable);
  }
  return check;
}

PortCheck NoSuchNode(const PortProbe& probe, const std::string& path) {
  PortCheck check = NoNode(probe);
  check.detail = "no " + path + check.detail.substr(check.detail.find(" node"));
  return check;
}

PortCheck NoPermission(const PortNode& node) {
  // A group without a name (no group database) is shown as the one Debian uses.
  const bool named =
      !node.group.empty() && node.group != "root" && (node.group[0] < '0' || node.group[0] > '9');
  const std::string group = named ? node.group : "lp";
  return {false, "permission denied on " + node.path + " (group " + group + ")",
          "add yourself to the group as root (adduser $USER " + group + "), then log in again"};
}

// ppdev's character devices (the kernel's device list: major 99, parport0 to parport7).
constexpr unsigned kPpdevMajor = 99;

// A path given with --port that is there but is no ppdev node: a folder, a file, another
// device. Each is told as what it is; only a ppdev node goes on to be opened.
std::optional<PortCheck> NotAPortNode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const std::string give = "give a parallel-port device with --port (ls /dev/parport*)";
  if (S_ISDIR(info.st_mode)) return PortCheck{false, path + " is a folder, not a device", give};
  if (!S_ISCHR(info.st_mode)) {
    return PortCheck{false, path + " is a file, not a parallel-port device", give};
  }
  if (::major(info.st_rdev) != kPpdevMajor) {
    return PortCheck{false, path + " is not a parallel-port (ppdev) device", give};
  }
  return std::nullopt;
}

PortCheck ClaimFailed(const PortProbe& probe, const StartFailure& failure) {
  PortCheck check{false, failure.message, ""};
  if (!probe.ppdevLoaded) {
    check.next = "load the driver as root: modprobe ppdev (and modprobe parport_pc)";
  } else if (failure.message.find("in use") != std::string::npos) {
    check.next = probe.lpLoaded
                     ? "the printer driver lp is loaded and may hold the port: rmmod lp (as "
                       "root), or end the other program that uses it"
                     : "end the other program that uses the port, then run the check again";
  } else if (!probe.parportPcLoaded) {
    check.next = "load the port driver as root: modprobe parport_pc";
  } else {
    check.next =
        "check that the port is still there (ls /dev/parport*) and its driver "
        "parport_pc is loaded";
  }
  return check;
}
}  // namespace

PortCheck CheckPorts(const HardwareOptions& options, std::unique_ptr<Hardware>& hardware,
                     HardwareLayout layout) {
  const bool simulated = options.simulate;
  const PortProbe probe = ProbePorts(options.devicePrefix);
  if (!simulated && options.portDevices.empty()) {
    if (probe.nodes.empty()) return NoNode(probe);
    if (!probe.nodes.front().mayOpen) return NoPermission(probe.nodes.front());
  }
  // A port named with --port gets the same steps: is it there, may this user open it.
  if (!simulated && !options.portDevices.empty()) {
    const PortNode node = ProbeNode(options.portDevices.front());
    if (!node.exists) return NoSuchNode(probe, node.path);
    if (std::optional<PortCheck> notPort = NotAPortNode(node.path)) return *notPort;
    if (!node.mayOpen) return NoPermission(node);
  }
  StartFailure failure;
  hardware = OpenHardware(options, failure, layout);
  if (!hardware) {
    if (failure.kind != FailureKind::Port) return {false, failure.message, ""};
    return ClaimFailed(probe, failure);
  }
  if (hardware->simulated()) return {true, "the simulated board (--simulate)", ""};
  const std::string device =
      options.portDevices.empty() ? probe.nodes.front().path : options.portDevices.front();
  return {true, device + " opened and claimed (ppdev)", ""};
}

}  // namespace r5x
