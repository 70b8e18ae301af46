#pragma once
// One boot of the test guest: what it needs from the host, the boot itself, and what it
// reported — r5x's cases from the serial console and every port access from QEMU's trace.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One access to the printer port's registers (0 data, 1 status, 2 control), from r5x's
// trace or from QEMU's.
struct RegisterAccess {
  bool out;
  unsigned address;
  unsigned value;
  bool operator==(const RegisterAccess&) const = default;
};
std::string Describe(const RegisterAccess& access);  // "out control 0C"

// What the host has for a guest; `missing` says in words what is not there.
struct GuestParts {
  std::string qemu;
  std::string kernel;     // /boot/vmlinuz-VERSION
  std::string moduleDir;  // /lib/modules/VERSION
  std::string busybox;
  std::string missing;
};
GuestParts FindGuestParts();

struct GuestCase {
  int exitCode = -1;
  long ms = -1;
  std::string stdoutText;  // not kept for the full-screen program
  std::string stderrText;
  std::vector<RegisterAccess> trace;  // r5x's --trace, waits left out
};

struct GuestReport {
  std::string error;      // why the boot gave no report; "" when it did
  std::string serialLog;  // everything on the serial console
  std::string accel;      // "kvm" or "tcg"
  std::map<std::string, GuestCase> cases;
  // QEMU's accesses after each mark the guest wrote (keyed by the mark's value).
  std::map<unsigned, std::vector<RegisterAccess>> segments;
};

struct GuestPrograms {
  std::string r5x;
  std::string helper;
  std::string init;  // the init script
  bool hasCommands = false;
};

// Builds the initramfs in `folder`, boots it and reads its report.
GuestReport BootGuest(const GuestParts& parts, const GuestPrograms& programs,
                      const std::string& folder);

// Parsers, on their own for their tests.
std::optional<RegisterAccess> ParseTraceLine(const std::string& line);  // "in status 7F"
std::optional<RegisterAccess> ParseQemuLine(const std::string& line);   // parallel_ioport_*
std::map<std::string, GuestCase> ParseSerialLog(const std::string& log);
std::map<unsigned, std::vector<RegisterAccess>> SplitAtMarks(const std::string& qemuTrace);
