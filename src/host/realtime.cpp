#include "host/realtime.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace r5x {

namespace {
// The stack the timed work may use below the frame that starts it: the driver's calls
// and the trace's formatting are shallow.
constexpr size_t kStackBelow = size_t{256} << 10;
// The callers' frames above it.
constexpr size_t kStackAbove = size_t{64} << 10;

uintptr_t PageSize() { return static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)); }

// Pages are locked as they are touched, not all brought in at once: the lock costs nothing
// up front, however large the mapping.
int Lock(uintptr_t start, uintptr_t end) {
  void* const at = reinterpret_cast<void*>(start);
#ifdef MLOCK_ONFAULT
  return ::mlock2(at, end - start, MLOCK_ONFAULT);
#else
  return ::mlock(at, end - start);
#endif
}

struct Mapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  bool code = false;
  std::string name;
};

std::vector<Mapping> Mappings() {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    Mapping mapping;
    const size_t dash = range.find('-');
    if (dash == std::string::npos || perms.size() < 3) continue;
    mapping.start = std::stoull(range.substr(0, dash), nullptr, 16);
    mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    mapping.code = perms[2] == 'x';
    mapping.name = name;
    mappings.push_back(mapping);
  }
  return mappings;
}

// The program's and its libraries' code with their data (every mapping of a file that
// holds code), and the heap: what the driver, the port and the trace's formatting run on.
// Not the trace's reserve or other large anonymous mappings, which the timed work only
// appends to. Kept to the end of the process: a gang's other threads may be in the
// middle of their own timed work, and locking again costs nothing.
void LockCodeAndHeap() {
  const std::vector<Mapping> mappings = Mappings();
  std::set<std::string> codeFiles;
  for (const Mapping& m : mappings) {
    if (m.code && !m.name.empty() && m.name[0] == '/') codeFiles.insert(m.name);
  }
  for (const Mapping& m : mappings) {
    if (m.name == "[heap]" || codeFiles.count(m.name) != 0) Lock(m.start, m.end);
  }
}

// The calling thread's stack: its lowest and highest address, or none.
bool ThreadStack(uintptr_t& low, uintptr_t& high) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* base = nullptr;
  size_t size = 0;
  const bool got = pthread_attr_getstack(&attr, &base, &size) == 0;
  pthread_attr_destroy(&attr);
  low = reinterpret_cast<uintptr_t>(base);
  high = low + size;
  return got;
}

// The pages below the present frame are touched first, so that a main thread's stack has
// grown over them and they can be locked.
[[gnu::noinline]] void TouchStackBelow() {
  volatile char below[kStackBelow + (size_t{16} << 10)];
  for (size_t at = 0; at < sizeof below; at += 1024) below[at] = 0;
}
}  // namespace

RealtimeScope::RealtimeScope(bool lockMemory) {
  // pid 0: the calling thread alone (each port of a gang has its own).
  oldPolicy_ = sched_getscheduler(0);
  if (oldPolicy_ < 0 || sched_getparam(0, &oldParam_) != 0) return;
  sched_param fifo{};
  fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
  // A shell started from the full-screen program must not inherit it.
  granted_ = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &fifo) == 0;
  if (granted_ && lockMemory) LockWhatTheWorkNeeds();
}

void RealtimeScope::LockWhatTheWorkNeeds() {
  uintptr_t low = 0, high = 0;
  if (ThreadStack(low, high)) {
    TouchStackBelow();
    const uintptr_t page = PageSize();
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t from = std::max(low, (here - kStackBelow) & ~(page - 1));
    const uintptr_t to = std::min(high, (here + kStackAbove + page - 1) & ~(page - 1));
    if (from < to && Lock(from, to) == 0) {
      stackStart_ = from;
      stackEnd_ = to;
    }
  }
  LockCodeAndHeap();
}

RealtimeScope::~RealtimeScope() {
  if (stackEnd_ > stackStart_) {
    // The system call itself: the sanitizers make munlock (not mlock2) do nothing.
    ::syscall(SYS_munlock, stackStart_, stackEnd_ - stackStart_);
  }
  if (granted_) sched_setscheduler(0, oldPolicy_, &oldParam_);
}

}  // namespace r5x
