#include "platform/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace r5x {

TraceFile::~TraceFile() {
  if (fd_ < 0) return;
  Flush();
  ::close(fd_);
}

bool TraceFile::Open(const std::string& path) {
  Adopt(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  return fd_ >= 0;
}

void TraceFile::Adopt(int fd) {
  fd_ = fd;
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

int TraceFile::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : -1;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

bool TraceFile::Flush() {
  if (fd_ < 0) return false;
  if (error_.empty()) {
    const int failure = WriteAll(pbase(), static_cast<size_t>(pptr() - pbase()));
    if (failure != 0) error_ = failure > 0 ? std::strerror(failure) : "nothing written";
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_.empty();
}

void TraceFile::FlushPlain() {
  if (fd_ < 0 || !error_.empty()) return;
  char* const end = pptr();
  if (end < pbase() || end > epptr()) return;  // cut in the middle of a change
  WriteAll(pbase(), static_cast<size_t>(end - pbase()));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void TraceFile::WritePlain(std::string_view text) {
  if (fd_ >= 0) WriteAll(text.data(), text.size());
}

TraceFile::int_type TraceFile::overflow(int_type ch) {
  if (!Flush()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int TraceFile::sync() { return Flush() ? 0 : -1; }

}  // namespace r5x
