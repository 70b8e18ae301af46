#pragma once
// The file a port trace goes to: a stream buffer over a plain file descriptor. Writing a
// trace line never waits, since the programming voltage may be on while it is written:
// the lines are held in memory and written out as far as the file takes them at once (a
// FIFO, pipe or terminal is written without blocking), and waiting for a slow reader only
// where the adapter is idle, and then only a bounded time (between operations, at a stop,
// at the end). A reader that falls more than a limit behind, or stalls at the end, is given
// up on: the trace ends there and says so, rather than the adapter waiting for it.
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
  // trace of writing a full AT89C52, so that a reader that takes nothing during one write
  // still gets all of it. Measured on the simulated board at --delay 0: 54 MB (3.9 million
  // lines; the blank check and the verify 5.3 MB each, the programming run 43 MB with its
  // read-backs), 27 MB at --delay 40. A chip that needs every one of the 20 read-backs of
  // each byte would make about 95 MB; the block reserved is twice this, in pages taken
  // only as the trace fills them.
  static constexpr size_t kBehindLimit = size_t{128} << 20;
  // What is held is written out (without waiting) each time this much more is.
  static constexpr size_t kChunk = size_t{1} << 16;
  // On the way out of a stop the reader gets this long to take what is held (and no more
  // than kStopQuietMs without taking any); then the trace is given up.
  static constexpr int kStopWaitMs = 1000;
  static constexpr int kStopQuietMs = 300;
  // Between phases: a reader that is taking the trace does so within a few tenths of a
  // second (a pipe to a compressor, a terminal, a network copy); one that has not taken a
  // byte in a quarter of a second has stalled, and the next phase must not wait on it. The
  // whole write-out is bounded too, so that a trickling reader delays a phase by seconds,
  // not by the minutes 128 MB would take it.
  static constexpr int kPhaseQuietMs = 250;
  static constexpr int kPhaseWaitMs = 2000;
  // At the end of the run the adapter is idle and the chip done: only time is at stake, so
  // the reader gets a generous while without taking anything (a paused pager, a loaded
  // machine) before the trace is given up.
  static constexpr int kEndQuietMs = 5000;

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

  // Writes out what is held, between operations: a reader that takes nothing for
  // kPhaseQuietMs, or that has not taken everything in kPhaseWaitMs, is left behind for now
  // (what it has not taken stays held, up to the limit) so that the job goes on. A stop
  // signal ends the wait at once, for the caller to take the stop (which makes the adapter
  // safe first). On the way out of the process it waits for the reader only briefly
  // (kStopWaitMs) and otherwise gives the trace up. False after a failure: nothing more is
  // written, and error() says why in plain words.
  bool Flush();
  // At the end of the run: waits for the reader to take everything as long as it goes on
  // taking, and gives the trace up once it has taken nothing for kEndQuietMs.
  bool FlushToEnd();
  // Writes out what the file takes at once, without waiting: where the adapter is idle
  // but a reader that stalls must not hold the program (a key wait).
  bool WriteOutNow();
  const std::string& error() const { return error_; }
  // Lines are held that the file has not taken yet: a Flush would wait for the reader.
  bool Holding() const { return head_ != pptr(); }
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
  enum class Wait { None, Phase, End };
  bool WriteOut(Wait wait);
  bool AwaitReader(Wait wait);
  bool FlushWaiting(Wait wait);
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
  long waitStarted_ = 0;       // ms: when the present write-out began
  std::string error_;
};

}  // namespace r5x
