#pragma once
// The guest's root file system: an initramfs in the cpio "newc" format the kernel
// unpacks at boot, and the host files it needs (a program with the libraries it links,
// kernel modules with their dependencies).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class NewcArchive {
 public:
  // Adds the missing parent folders of `path` (no leading slash) on the way.
  void Folder(const std::string& path);
  void File(const std::string& path, const std::string& content, uint32_t mode = 0644);
  // Copies a host file (symbolic links followed); false when it cannot be read.
  bool CopyFile(const std::string& hostPath, const std::string& path, uint32_t mode = 0755);
  // The archive with its trailer.
  std::string Finish();

 private:
  void Entry(const std::string& path, uint32_t mode, const std::string& content);
  void Parents(const std::string& path);

  std::string bytes_;
  std::set<std::string> folders_;
  uint32_t inode_ = 1;
};

// The shared libraries `program` links and its dynamic loader, as ldd names them
// (absolute host paths); nullopt when ldd fails.
std::optional<std::vector<std::string>> LinkedLibraries(const std::string& program);

// Kernel module files of the kernel whose modules live in `moduleDir`
// (/lib/modules/VERSION): `names`, each after the modules it depends on per modules.dep,
// every file once, in the order they can be loaded. Paths are absolute. nullopt when a
// module is missing.
std::optional<std::vector<std::string>> ModulesWithDependencies(
    const std::string& moduleDir, const std::vector<std::string>& names);

// "parport_pc" for .../parport_pc.ko, .ko.xz or .ko.gz.
std::string ModuleName(const std::string& path);
