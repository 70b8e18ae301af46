#include "vm/guest_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "vm/initramfs.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr unsigned kMarkAddress = 7;  // the port's last I/O address: no register
// TCG reaches init in about 3 s and the cases take some 20 s more.
constexpr auto kBootLimit = std::chrono::seconds(50);
// A KVM guest that has not reached init by then does not run here (a nested or
// restricted host): the boot is done again with TCG.
constexpr auto kKvmProbe = std::chrono::seconds(6);
const char* const kBeginMark = "@@r5x begin";
const char* const kDoneMark = "@@r5x done";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

// The newest installed kernel whose modules include ppdev and parport_pc.
void FindKernel(GuestParts& parts) {
  std::string best;
  for (const std::string& name : FolderEntries("/boot")) {
    if (name.rfind("vmlinuz-", 0) != 0) continue;
    const std::string version = name.substr(8);
    const std::string modules = "/lib/modules/" + version;
    if (!ModulesWithDependencies(modules, {"parport_pc", "ppdev"})) continue;
    if (version > best) best = version;
  }
  if (best.empty()) return;
  parts.kernel = "/boot/vmlinuz-" + best;
  parts.moduleDir = "/lib/modules/" + best;
}

void Lack(std::string& missing, const std::string& what) {
  missing += (missing.empty() ? "" : "; ") + what;
}

// Where the guest takes a host file: the same path, without the leading slash.
std::string InGuest(const std::string& hostPath) { return hostPath.substr(1); }

std::string Lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\n";
  return text;
}

bool AddProgram(NewcArchive& archive, const std::string& program, const std::string& path,
                std::string& error) {
  const auto libraries = LinkedLibraries(program);
  if (!libraries) {
    error = "ldd cannot list the libraries of " + program;
    return false;
  }
  for (const std::string& library : *libraries) {
    if (!archive.CopyFile(library, InGuest(library))) {
      error = "cannot read " + library;
      return false;
    }
  }
  if (!archive.CopyFile(program, path)) {
    error = "cannot read " + program;
    return false;
  }
  return true;
}

// The guest's copies of `files`, and the list of them for the init script.
bool AddModules(NewcArchive& archive, const std::vector<std::string>& files,
                const std::string& list, std::string& error) {
  std::vector<std::string> inGuest;
  for (const std::string& file : files) {
    const std::string path = "modules/" + file.substr(file.rfind('/') + 1);
    if (!archive.CopyFile(file, path, 0644)) {
      error = "cannot read " + file;
      return false;
    }
    inGuest.push_back("/" + path);
  }
  archive.File(list, Lines(inGuest));
  return true;
}

// Terminal description and UTF-8 locale, so the full-screen program starts as on a host.
void AddTerminalFiles(NewcArchive& archive) {
  for (const char* folder : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
    const std::string xterm = std::string(folder) + "/x/xterm";
    if (IsFile(xterm)) {
      archive.CopyFile(xterm, "usr/share/terminfo/x/xterm", 0644);
      break;
    }
  }
  const std::string locale = "/usr/lib/locale/C.utf8";
  for (const std::string& name : FolderEntries(locale)) {
    if (IsFile(locale + "/" + name)) {
      archive.CopyFile(locale + "/" + name, InGuest(locale) + "/" + name, 0644);
    }
  }
  const std::string messages = locale + "/LC_MESSAGES/SYS_LC_MESSAGES";
  if (IsFile(messages)) archive.CopyFile(messages, InGuest(messages), 0644);
}

bool BuildInitramfs(const GuestParts& parts, const GuestPrograms& programs, const std::string& path,
                    std::string& error) {
  NewcArchive archive;
  for (const char* folder : {"bin", "dev", "proc", "sys", "tmp", "r5x"}) archive.Folder(folder);
  if (!archive.CopyFile(parts.busybox, "bin/busybox") || !archive.CopyFile(programs.init, "init")) {
    error = "cannot read " + parts.busybox + " or " + programs.init;
    return false;
  }
  if (!AddProgram(archive, programs.r5x, "r5x/r5x", error) ||
      !AddProgram(archive, programs.helper, "r5x/r5x_vm_helper", error)) {
    return false;
  }
  const auto base = ModulesWithDependencies(parts.moduleDir, {"parport_pc"});
  const auto all = ModulesWithDependencies(parts.moduleDir, {"parport_pc", "ppdev"});
  if (!base || !all) {
    error = "the modules parport_pc and ppdev are not in " + parts.moduleDir;
    return false;
  }
  const std::vector<std::string> ppdev(all->begin() + static_cast<long>(base->size()), all->end());
  if (!AddModules(archive, *base, "r5x/modules-base", error) ||
      !AddModules(archive, ppdev, "r5x/modules-ppdev", error)) {
    return false;
  }
  AddTerminalFiles(archive);
  archive.File("r5x/has-commands", programs.hasCommands ? "yes\n" : "no\n");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << archive.Finish();
  if (!out.flush()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool KvmUsable() {
  const int fd = ::open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::vector<std::string> QemuArguments(const GuestParts& parts, const std::string& initrd,
                                       const std::string& trace, const std::string& accel) {
  std::vector<std::string> args = {parts.qemu, "-accel", accel};
  if (accel == "kvm") args.insert(args.end(), {"-cpu", "host"});
  args.insert(args.end(), {"-m", "512", "-nographic", "-no-reboot", "-parallel", "null", "-monitor",
                           "none", "-kernel", parts.kernel, "-initrd", initrd, "-append",
                           "console=ttyS0 quiet loglevel=1 panic=-1", "-trace", "parallel_ioport_*",
                           "-D", trace});
  return args;
}

enum class Boot { Done, NoInit, TimedOut, Failed };

// Runs QEMU with its console in `serial`. A boot that shows no init within `initLimit`
// is stopped.
Boot RunQemu(const std::vector<std::string>& args, const std::string& serial,
             std::chrono::seconds initLimit) {
  const pid_t pid = ::fork();
  if (pid < 0) return Boot::Failed;
  if (pid == 0) {
    const int out = ::open(serial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) std::_Exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  const auto start = Clock::now();
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Boot::Done : Boot::Failed;
    }
    const auto elapsed = Clock::now() - start;
    const bool noInit =
        elapsed > initLimit && ReadFile(serial).find(kBeginMark) == std::string::npos;
    if (noInit || elapsed > kBootLimit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return noInit ? Boot::NoInit : Boot::TimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

unsigned Hex(const std::string& text) {
  return static_cast<unsigned>(std::stoul(text, nullptr, 16));
}

std::string Tail(const std::string& text, size_t size) {
  return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}
}  // namespace

std::string Describe(const RegisterAccess& access) {
  static const char* const kNames[] = {"data", "status", "control", "reg3",
                                       "reg4", "reg5",   "reg6",    "reg7"};
  char value[3];
  std::snprintf(value, sizeof value, "%02X", access.value);
  return std::string(access.out ? "out " : "in ") + kNames[access.address & 7] + " " + value;
}

GuestParts FindGuestParts() {
  GuestParts parts;
  parts.qemu = OnPath("qemu-system-x86_64");
  if (parts.qemu.empty()) Lack(parts.missing, "qemu-system-x86_64 (package qemu-system-x86)");
  FindKernel(parts);
  if (parts.kernel.empty()) {
    Lack(parts.missing,
         "a kernel in /boot with the parport_pc and ppdev modules (package linux-image-amd64)");
  } else if (!Readable(parts.kernel)) {
    Lack(parts.missing, parts.kernel + " is not readable by this user");
  }
  for (const char* candidate : {"/bin/busybox", "/usr/bin/busybox"}) {
    if (IsFile(candidate)) parts.busybox = candidate;
  }
  if (parts.busybox.empty()) Lack(parts.missing, "busybox (package busybox-static)");
  return parts;
}

GuestReport BootGuest(const GuestParts& parts, const GuestPrograms& programs,
                      const std::string& folder) {
  GuestReport report;
  const std::string initrd = folder + "/initramfs.cpio";
  const std::string serial = folder + "/serial.log";
  const std::string trace = folder + "/qemu-trace.log";
  if (!BuildInitramfs(parts, programs, initrd, report.error)) return report;

  const char* forced = std::getenv("R5X_VM_ACCEL");  // "kvm" or "tcg"
  report.accel = forced ? forced : KvmUsable() ? "kvm" : "tcg";
  Boot boot = RunQemu(QemuArguments(parts, initrd, trace, report.accel), serial,
                      report.accel == "kvm" && !forced ? kKvmProbe : kBootLimit);
  if (boot == Boot::NoInit && report.accel == "kvm" && !forced) {
    report.accel = "tcg";
    boot = RunQemu(QemuArguments(parts, initrd, trace, report.accel), serial, kBootLimit);
  }
  report.serialLog = ReadFile(serial);
  if (boot != Boot::Done || report.serialLog.find(kDoneMark) == std::string::npos) {
    report.error = std::string(boot == Boot::TimedOut ? "the guest did not finish in time"
                                                      : "the guest did not finish its cases") +
                   " (" + report.accel + "); its console ended with:\n" +
                   Tail(report.serialLog, 3000);
    return report;
  }
  report.cases = ParseSerialLog(report.serialLog);
  report.segments = SplitAtMarks(ReadFile(trace));
  return report;
}

std::optional<RegisterAccess> ParseTraceLine(const std::string& line) {
  static const std::regex pattern(R"(^(out|in) (data|status|control) ([0-9A-F]{2})$)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) return std::nullopt;
  const unsigned address = m[2] == "data" ? 0 : m[2] == "status" ? 1 : 2;
  return RegisterAccess{m[1] == "out", address, Hex(m[3])};
}

std::optional<RegisterAccess> ParseQemuLine(const std::string& line) {
  // "parallel_ioport_write write [SW] addr 0x02 val 0x0c", perhaps after "PID@TIME:".
  static const std::regex pattern(
      R"(parallel_ioport_(read|write) .*addr 0x([0-9a-fA-F]+) val 0x([0-9a-fA-F]+))");
  std::smatch m;
  if (!std::regex_search(line, m, pattern)) return std::nullopt;
  return RegisterAccess{m[1] == "write", Hex(m[2]), Hex(m[3])};
}

std::map<std::string, GuestCase> ParseSerialLog(const std::string& log) {
  std::map<std::string, GuestCase> cases;
  GuestCase* current = nullptr;
  enum { None, Stdout, Stderr, Trace } part = None;
  // "@@r5x report NAME", its result line, stderr and trace parts, then "@@r5x end".
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("@@r5x report ", 0) == 0) {
      current = &cases[line.substr(13)];
      part = None;
    } else if (current == nullptr) {
      continue;
    } else if (line.rfind("@@r5x result ", 0) == 0) {
      std::sscanf(line.c_str(), "@@r5x result exit=%d ms=%ld", &current->exitCode, &current->ms);
    } else if (line == "@@r5x stdout") {
      part = Stdout;
    } else if (line == "@@r5x stderr") {
      part = Stderr;
    } else if (line == "@@r5x trace") {
      part = Trace;
    } else if (line == "@@r5x end") {
      current = nullptr;
    } else if (part == Stdout) {
      current->stdoutText += line + "\n";
    } else if (part == Stderr) {
      current->stderrText += line + "\n";
    } else if (part == Trace) {
      if (auto access = ParseTraceLine(line)) current->trace.push_back(*access);
    }
  }
  return cases;
}

std::map<unsigned, std::vector<RegisterAccess>> SplitAtMarks(const std::string& qemuTrace) {
  std::map<unsigned, std::vector<RegisterAccess>> segments;
  std::vector<RegisterAccess>* current = nullptr;
  std::istringstream lines(qemuTrace);
  for (std::string line; std::getline(lines, line);) {
    const std::optional<RegisterAccess> access = ParseQemuLine(line);
    if (!access) continue;
    if (access->out && access->address == kMarkAddress) {
      current = &segments[access->value];
    } else if (current != nullptr) {
      current->push_back(*access);
    }
  }
  return segments;
}
