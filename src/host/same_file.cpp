#include "host/same_file.h"

#include <filesystem>
#include <system_error>

namespace r5x {

namespace {
// The name a path stands for once the links at its end are followed, even a link to a
// file that does not exist yet (which the file system's own resolution leaves as it is):
// a relative target is taken from the link's folder. A loop of links ends at the bound.
std::filesystem::path FollowLinks(const std::string& name) {
  constexpr int kMostLinks = 40;  // as the kernel's own bound
  std::filesystem::path path = name;
  for (int i = 0; i < kMostLinks; ++i) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) break;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}
}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const std::filesystem::path pathA = std::filesystem::weakly_canonical(FollowLinks(a), error);
  if (error) return a == b;
  const std::filesystem::path pathB = std::filesystem::weakly_canonical(FollowLinks(b), error);
  return error ? a == b : pathA == pathB;
}

}  // namespace r5x
