#pragma once
// The file a port trace goes to: a stream buffer over a plain file descriptor with a
// fixed buffer, so that what is buffered can still be written out from a fault's signal
// handler (FlushPlain), where a library stream must not be touched.

#include <array>
#include <streambuf>
#include <string>
#include <string_view>

namespace r5x {

class TraceFile : public std::streambuf {
 public:
  TraceFile() = default;
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Creates (truncates) the file. False, with errno set, when it cannot be opened.
  bool Open(const std::string& path);
  // Takes over a descriptor opened for writing; it is closed with the file.
  void Adopt(int fd);
  bool is_open() const { return fd_ >= 0; }
  // Writes what is buffered; false when a write failed. After a failure nothing more is
  // written, and error() says why in plain words.
  bool Flush();
  const std::string& error() const { return error_; }
  // Flush() with nothing but write(2): async-signal-safe. A fault in the middle of a
  // line leaves that line cut.
  void FlushPlain();
  // Appends `text` at once, after what was buffered (async-signal-safe as well).
  void WritePlain(std::string_view text);

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  // 0, or the errno of the write that failed (-1: nothing was written).
  int WriteAll(const char* data, size_t size);

  std::array<char, 1 << 16> buffer_{};
  int fd_ = -1;
  std::string error_;
};

}  // namespace r5x
