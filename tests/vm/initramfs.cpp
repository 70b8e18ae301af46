/*
 * Builds a cpio archive in memory and works out which host files belong in it. File and Folder add
 * the parent folders first and then append a record through Entry, so the bytes are already in
 * unpacking order, and Finish closes the archive. The free functions read ldd's output and
 * modules.dep and return host paths, which a caller can hand to CopyFile. Failures come back as
 * nullopt or false, not as exceptions of their own.
 */
#include "vm/initramfs.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

namespace {
constexpr uint32_t kFolderType = 0040000;
constexpr uint32_t kFileType = 0100000;

// Header fields have a fixed width of eight hex digits, so 5 becomes "00000005"; the ninth char
// holds the terminator.
std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

void PadTo4(std::string& bytes) {
  while (bytes.size() % 4 != 0) bytes += '\0';
}

std::optional<std::string> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    output.append(buffer, got);
  }
  // release() hands the stream over so that the deleter does not close it a second time. The exit
  // status is known only here, and output from a failed command is dropped.
  if (::pclose(pipe.release()) != 0) return std::nullopt;
  return output;
}

// modules.dep: "kernel/drivers/char/ppdev.ko: kernel/drivers/parport/parport.ko", paths
// relative to the module folder. Keyed by module name.
std::map<std::string, std::vector<std::string>> ReadModulesDep(const std::string& moduleDir) {
  // An unreadable modules.dep gives an empty map, so each later lookup finds nothing.
  std::map<std::string, std::vector<std::string>> entries;
  std::ifstream in(moduleDir + "/modules.dep");
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The module's own file comes first, then its dependencies in the order of the line.
    std::vector<std::string> files{line.substr(0, colon)};
    std::istringstream rest(line.substr(colon + 1));
    for (std::string dep; rest >> dep;) files.push_back(dep);
    entries[ModuleName(files.front())] = files;
  }
  return entries;
}
}  // namespace

// Records follow one another in bytes_, each starting on a multiple of 4, so padding the whole
// buffer also aligns the current record. The header takes 6 + 13 * 8 = 110 bytes; with "init" and
// its NUL that makes 115, and one zero byte brings the content to 116. The name size in the header
// counts the NUL but not the padding.
void NewcArchive::Entry(const std::string& path, uint32_t mode, const std::string& content) {
  const uint32_t fields[] = {inode_++,
                             mode,
                             0,  // uid: root
                             0,  // gid
                             (mode & kFolderType) ? 2u : 1u,
                             0,  // mtime
                             static_cast<uint32_t>(content.size()),
                             0,
                             0,
                             0,
                             0,
                             static_cast<uint32_t>(path.size() + 1),
                             0};
  bytes_ += "070701";
  for (uint32_t field : fields) bytes_ += Hex8(field);
  bytes_ += path;
  bytes_ += '\0';
  PadTo4(bytes_);
  bytes_ += content;
  PadTo4(bytes_);
}

void NewcArchive::Parents(const std::string& path) {
  // Takes each prefix that ends before a slash, shortest first: "a/b/c" gives "a", then "a/b". The
  // kernel does not create missing parents while unpacking, so they must come earlier in the
  // archive.
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    Folder(path.substr(0, slash));
  }
}

void NewcArchive::Folder(const std::string& path) {
  // An empty path comes from a leading slash; a folder already written is not repeated.
  if (path.empty() || folders_.count(path)) return;
  Parents(path);
  folders_.insert(path);
  Entry(path, kFolderType | 0755, "");
}

void NewcArchive::File(const std::string& path, const std::string& content, uint32_t mode) {
  Parents(path);
  Entry(path, kFileType | mode, content);
}

bool NewcArchive::CopyFile(const std::string& hostPath, const std::string& path, uint32_t mode) {
  const std::optional<std::string> content = ReadHostFile(hostPath);
  if (!content) return false;
  File(path, *content, mode);
  return true;
}

// Call this last and once: the buffer is moved out, while the folder set and inode counter stay as
// they were.
std::string NewcArchive::Finish() {
  Entry("TRAILER!!!", 0, "");
  return std::move(bytes_);
}

std::optional<std::vector<std::string>> LinkedLibraries(const std::string& program) {
  const std::optional<std::string> output = CommandOutput("ldd '" + program + "' 2>/dev/null");
  if (!output) return std::nullopt;
  // "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x...)" or, for the loader,
  // "\t/lib64/ld-linux-x86-64.so.2 (0x...)"; the vDSO has no file.
  std::vector<std::string> libraries;
  std::istringstream lines(*output);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find("=> ");
    const size_t from = arrow != std::string::npos ? arrow + 3 : line.find_first_not_of(" \t");
    // Skips lines with no absolute path, such as the vDSO's, which starts with its bare name.
    if (from == std::string::npos || line[from] != '/') continue;
    libraries.push_back(line.substr(from, line.find(' ', from) - from));
  }
  return libraries;
}

std::string ModuleName(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
  std::string name = path.substr(path.rfind('/') + 1);
  return name.substr(0, name.find(".ko"));
}

std::optional<std::vector<std::string>> ModulesWithDependencies(
    const std::string& moduleDir, const std::vector<std::string>& names) {
  const auto dep = ReadModulesDep(moduleDir);
  std::vector<std::string> order;
  // Shared by all names: for parport_pc then ppdev, both needing parport, the result is parport,
  // parport_pc, ppdev.
  std::set<std::string> placed;
  for (const std::string& name : names) {
    const auto entry = dep.find(name);
    // One unknown name fails the whole request; names must be spelled as in the module's file
    // name.
    if (entry == dep.end()) return std::nullopt;
    // modules.dep lists every dependency, the deepest last: load them from the end.
    for (auto file = entry->second.rbegin(); file != entry->second.rend(); ++file) {
      if (placed.insert(*file).second) order.push_back(moduleDir + "/" + *file);
    }
  }
  return order;
}
