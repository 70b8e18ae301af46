#pragma once
// The file a port trace goes to: a stream buffer over a plain file descriptor. Writing a
// trace line never waits, since the programming voltage may be on while it is written:
// the lines are held in memory and written out as far as the file takes them at once (a
// FIFO, pipe or terminal is written without blocking), and wholly, waiting for a slow
// reader, only where the adapter is idle (Flush: between operations, at a stop, at the
// end). A reader that falls more than a limit behind is given up on: the trace ends there
// and says so, rather than the adapter waiting for it.
//
// The memory is one block reserved at the start, so that a fault's signal handler can
// still write out what is held, and lines of its own (FlushPlain, WritePlain), where a
// library stream must not be touched.
//
// The file is created, or emptied, only when the trace is first written out: a job that
// is refused before that (Drop) leaves it as it was.

#include <csignal>
#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace r5x {

class TraceFile : public std::streambuf {
 public:
  // How far the reader may fall behind before the trace is given up: more than the whole
  // trace of writing a full AT89C52 (26 MB).
  static constexpr size_t kBehindLimit = size_t{32} << 20;
  // What is held is written out (without waiting) each time this much more is.
  static constexpr size_t kChunk = size_t{1} << 16;
  // On the way out of a stop the reader gets this long to take what is held (and no more
  // than kStopQuietMs without taking any); then the trace is given up.
  static constexpr int kStopWaitMs = 1000;
  static constexpr int kStopQuietMs = 300;

  explicit TraceFile(size_t behindLimit = kBehindLimit);
  ~TraceFile() override;  // Flush(), then the file is closed
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Makes `path` ready for the trace without changing it: a file that exists is opened
  // (a FIFO only while something reads it), for a new one its folder must allow it. False,
  // with errno set, when it cannot be used.
  bool Open(const std::string& path);
  // Takes over a descriptor opened for writing, as it is; it is closed with the file.
  void Adopt(int fd);
  bool is_open() const { return fd_ >= 0 || !path_.empty(); }

  // Writes out all that is held, waiting for a slow reader as long as no stop signal
  // comes: then it returns at once, the rest still held, for the caller to take the stop
  // (which makes the adapter safe first). On the way out of the process it waits for the
  // reader only briefly (kStopWaitMs) and otherwise gives the trace up. False after a
  // failure: nothing more is written, and error() says why in plain words.
  bool Flush();
  const std::string& error() const { return error_; }
  // Leaves the file as it was: what is held is dropped and nothing more is written. Only a
  // trace not yet written out (created() false) leaves no trace of it.
  void Drop();
  // Whether the file has been created or emptied for this trace.
  bool created() const { return created_ != 0; }

  // Writes out what is held with nothing but system calls: async-signal-safe. It waits
  // for a slow reader, but at most about a second. A fault in the middle of a line leaves
  // that line cut.
  void FlushPlain();
  // Appends `text` at once, after what was written out, on a line of its own even when
  // the last line written was cut (async-signal-safe as well).
  void WritePlain(std::string_view text);

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  bool Create();
  bool WriteOut(bool wait);
  bool AwaitReader();
  void MakeRoom();
  void Window(char* from);
  void Advance(size_t written);
  void Fail(const std::string& why);
  bool WritePlainBytes(const char* data, size_t size);

  size_t behindLimit_;
  char* begin_ = nullptr;    // the block: twice the limit, so that moving what is held back
  char* end_ = nullptr;      // to its start copies each byte once on average
  char* head_ = nullptr;     // the first byte held that is not written out yet
  char* touched_ = nullptr;  // how far the block's memory has been used
  int fd_ = -1;
  std::string path_;    // a file still to be created at the first write-out
  bool empty_ = false;  // an existing file still to be emptied at the first write-out
  volatile std::sig_atomic_t created_ = 0;
  volatile std::sig_atomic_t moving_ = 0;  // the block is being rearranged
  volatile std::sig_atomic_t plainFailed_ = 0;
  volatile std::sig_atomic_t dropped_ = 0;
  char last_ = '\n';           // the last byte written out
  long stopWaitStarted_ = -1;  // ms, on the way out
  long lastTaken_ = 0;         // ms: when the reader last took something
  std::string error_;
};

}  // namespace r5x
