#include "port/trace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/process.h"

namespace r5x {

namespace {
constexpr int kPollMs = 50;
// The fault path's wait for a reader that takes nothing.
constexpr int kPlainPolls = 20;

long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

bool WaitWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return ::poll(&entry, 1, kPollMs) > 0;
}

// A write error in plain words.
std::string WriteError(int error) {
  if (error == EFBIG) return "file too large for the limit";
  return error > 0 ? std::strerror(error) : "nothing written";
}

std::string Size(size_t bytes) {
  if (bytes >= (size_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes >> 10) + " KB";
}

// The folder a new file at `path` goes into.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

TraceFile::TraceFile(size_t behindLimit) : behindLimit_(std::max(behindLimit, kChunk)) {
  // Reserved, not used: the pages are only taken as the trace fills them.
  size_t size = 2 * behindLimit_;
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) {
    size = 2 * kChunk;
    behindLimit_ = kChunk;
    block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  if (block == MAP_FAILED) return;  // no memory: a trace that is not kept, and says so
  begin_ = static_cast<char*>(block);
  end_ = begin_ + size;
  head_ = begin_;
  touched_ = begin_;
  Window(begin_);
}

TraceFile::~TraceFile() {
  if (fd_ >= 0 || !path_.empty()) FlushToEnd();
  if (fd_ >= 0) ::close(fd_);
  if (begin_ != nullptr) ::munmap(begin_, static_cast<size_t>(end_ - begin_));
}

bool TraceFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info {};
    Adopt(fd);
    created_ = 0;
    empty_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    return true;
  }
  if (errno != ENOENT) return false;
  if (::access(FolderOf(path).c_str(), W_OK | X_OK) != 0) return false;
  path_ = path;
  return true;
}

void TraceFile::Adopt(int fd) {
  fd_ = fd;
  created_ = 1;
}

// The first write-out makes the file the trace's own. Async-signal-safe.
bool TraceFile::Create() {
  if (created_) return fd_ >= 0;
  created_ = 1;
  if (fd_ >= 0) {
    if (empty_) ::ftruncate(fd_, 0);
    return true;
  }
  fd_ =
      ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

void TraceFile::Window(char* from) {
  setp(from, std::min(from + kChunk, end_));
  touched_ = std::max(touched_, epptr());
}

void TraceFile::Advance(size_t written) {
  head_ += written;
  last_ = head_[-1];
  lastTaken_ = NowMs();
}

void TraceFile::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
  moving_ = 1;
  head_ = begin_;
  Window(begin_);
  moving_ = 0;
}

// Writes out what is held: what the file takes at once, or (wait) all of it. False when
// the trace has failed.
bool TraceFile::WriteOut(Wait wait) {
  if (!error_.empty() || dropped_) return false;
  if (begin_ == nullptr) {
    error_ = "no memory to hold it";
    return false;
  }
  if (pptr() == head_) return true;  // nothing held: nothing to create the file for
  if (!Create()) {
    Fail(std::string("cannot create it: ") + std::strerror(errno));
    return false;
  }
  waitStarted_ = NowMs();
  if (!Exiting()) lastTaken_ = waitStarted_;
  while (head_ < pptr()) {
    const ssize_t n = ::write(fd_, head_, static_cast<size_t>(pptr() - head_));
    if (n > 0) {
      Advance(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (wait == Wait::None || !AwaitReader(wait)) return error_.empty();
    } else {
      Fail(WriteError(n < 0 ? errno : 0));
      return false;
    }
  }
  return true;
}

// Waits a moment for the reader to take more; false when the wait must end. A stop signal
// ends it at once, so that the stop makes the adapter safe first; between phases a reader
// that keeps still is left behind for now; at the end, and on the way out of the process,
// a reader that keeps still (or, on the way out, has not taken everything in time) is
// given up.
bool TraceFile::AwaitReader(Wait wait) {
  const long now = NowMs();
  if (!Exiting()) {
    if (StopRequested()) return false;
    const long quiet = now - lastTaken_;
    if (wait == Wait::Phase && (quiet >= kPhaseQuietMs || now - waitStarted_ >= kPhaseWaitMs)) {
      return false;
    }
    if (wait == Wait::End && quiet >= kEndQuietMs) {
      Fail("its reader stopped reading, so the trace was given up; its end is missing");
      return false;
    }
    WaitWritable(fd_);
    return true;
  }
  if (stopWaitStarted_ < 0) {
    stopWaitStarted_ = now;
    lastTaken_ = now;
  }
  if (now - lastTaken_ >= kStopQuietMs || now - stopWaitStarted_ >= kStopWaitMs) {
    Fail("its reader stopped reading, so the trace was given up at the stop; its end is missing");
    return false;
  }
  WaitWritable(fd_);
  return true;
}

bool TraceFile::Flush() { return FlushWaiting(Wait::Phase); }
bool TraceFile::FlushToEnd() { return FlushWaiting(Wait::End); }
bool TraceFile::WriteOutNow() { return FlushWaiting(Wait::None); }

bool TraceFile::FlushWaiting(Wait wait) {
  if (fd_ < 0 && path_.empty()) return false;
  const bool written = WriteOut(wait);
  if (written && head_ == pptr()) {
    moving_ = 1;
    head_ = begin_;
    Window(begin_);
    moving_ = 0;
  }
  return error_.empty();
}

void TraceFile::Drop() {
  dropped_ = 1;
  moving_ = 1;
  head_ = begin_;
  Window(begin_);
  moving_ = 0;
}

// After what the file took at once: the next window of the block, at its start again
// once everything is out. What is held is moved back to the start when the block's end
// is reached; a reader more than the limit behind gets no more.
void TraceFile::MakeRoom() {
  moving_ = 1;
  const size_t held = static_cast<size_t>(pptr() - head_);
  if (held == 0) {
    if (touched_ - begin_ > static_cast<ptrdiff_t>(4 * kChunk)) {
      // Gives back the memory a reader that fell behind made the trace use.
      ::madvise(begin_ + kChunk, static_cast<size_t>(touched_ - begin_) - kChunk, MADV_DONTNEED);
      touched_ = begin_ + kChunk;
    }
    head_ = begin_;
    Window(begin_);
  } else if (held > behindLimit_) {
    moving_ = 0;
    Fail("its reader fell more than " + Size(behindLimit_) +
         " behind, so the trace was given up; its end is missing");
    return;
  } else if (pptr() == end_) {
    std::memmove(begin_, head_, held);
    head_ = begin_;
    Window(begin_ + held);
  } else {
    Window(pptr());
  }
  moving_ = 0;
}

TraceFile::int_type TraceFile::overflow(int_type ch) {
  if (begin_ == nullptr) return traits_type::eof();
  WriteOut(Wait::None);
  if (!error_.empty() || dropped_) return traits_type::eof();  // nothing more is kept
  MakeRoom();
  if (!error_.empty()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int TraceFile::sync() { return Flush() ? 0 : -1; }

// write(2) until all is out, waiting for a slow reader a bounded time. Async-signal-safe.
bool TraceFile::WritePlainBytes(const char* data, size_t size) {
  int polls = 0;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      last_ = data[-1];
      polls = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && ++polls <= kPlainPolls) {
      pollfd entry{fd_, POLLOUT, 0};
      ::poll(&entry, 1, kPollMs);
      continue;
    }
    plainFailed_ = 1;
    return false;
  }
  return true;
}

void TraceFile::FlushPlain() {
  if (!error_.empty() || dropped_ || plainFailed_ || moving_ || begin_ == nullptr) return;
  char* const end = pptr();
  if (end < head_ || end > epptr()) return;  // cut in the middle of a change
  if (end == head_ || !Create()) return;
  if (WritePlainBytes(head_, static_cast<size_t>(end - head_))) head_ = end;
}

void TraceFile::WritePlain(std::string_view text) {
  if (!error_.empty() || dropped_ || plainFailed_ || !Create()) return;
  if (last_ != '\n' && !WritePlainBytes("\n", 1)) return;
  WritePlainBytes(text.data(), text.size());
}

}  // namespace r5x
