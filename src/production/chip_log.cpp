#include "production/chip_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "host/files.h"
#include "host/process.h"

namespace r5x {

namespace {
// Room a line needs at most, checked at the start.
constexpr off_t kLineRoom = 4096;

// Opened as the trace is: a FIFO that nothing reads from is refused at once (ENXIO) rather
// than waited for without a word. A stop that interrupts the open is taken as a stop. The
// lines are then written blocking, each whole.
int OpenForAppend(const std::string& path) {
  int fd = -1;
  do {
    StopIfRequested();
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
}  // namespace

std::string LogTimeText(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string result = text;  // the offset as +hhmm; ISO 8601 wants +hh:mm
  if (result.size() >= 5) result.insert(result.size() - 2, 1, ':');
  return result;
}

std::string ChipRecordJson(const ChipRecord& record) {
  return ReportObject(record, LogTimeText(record.time));
}

namespace {
// The number after each `"serial":` or `"serial_number":` of a line. Inside a JSON string
// a quote is escaped, so these only ever match a member's name.
void TakeHighest(const std::string& line, std::optional<uint64_t>& highest) {
  for (const char* name : {"\"serial\":", "\"serial_number\":"}) {
    const std::string key = name;
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
      uint64_t value = 0;
      const char* first = line.data() + at + key.size();
      const char* last = line.data() + line.size();
      const auto [end, failed] = std::from_chars(first, last, value);
      if (failed == std::errc() && end != first && (!highest || value > *highest)) highest = value;
    }
  }
}
}  // namespace

std::optional<uint64_t> HighestSerialInLog(const std::string& path, std::string& error) {
  error.clear();
  // A device or a pipe keeps no lines to read back (and /dev/full reads forever).
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the log " + path + ": " + SystemErrorText(errno);
    return std::nullopt;
  }
  std::optional<uint64_t> highest;
  for (std::string line; std::getline(in, line);) TakeHighest(line, highest);
  if (in.bad()) error = "cannot read the log " + path;
  return highest;
}

std::string ChipLog::Error(const char* what, int error) const {
  return std::string(what) + " " + path_ + ": " + SystemErrorText(error);
}

std::unique_ptr<ChipLog> ChipLog::Open(const std::string& path, std::string& error,
                                       std::string* note) {
  const int fd = OpenForAppend(path);
  if (fd < 0) {
    const std::string reason =
        errno == ENXIO ? "a FIFO that nothing reads from" : SystemErrorText(errno);
    error = "cannot open the log " + path + ": " + reason;
    return nullptr;
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::unique_ptr<ChipLog> log(new ChipLog(path, fd, regular));
  if (!regular) return log;  // a device or a pipe tells only when a line is written
  // A line cut by a full disk or a kill is finished, so the next line stays whole.
  char last = '\n';
  if (info.st_size > 0) {
    // A log that may be written but not read is not checked.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    const bool read = reader < 0 || ::pread(reader, &last, 1, info.st_size - 1) == 1;
    const int readError = errno;
    if (reader >= 0) ::close(reader);
    if (!read) {
      error = log->Error("cannot read the log", readError);
      return nullptr;
    }
  }
  if (last != '\n') {
    if (WriteOnce(fd, "\n", 1) != 1) {
      error = log->Error("cannot write the log", errno == 0 ? ShortWriteError(fd) : errno);
      return nullptr;
    }
    if (note) *note = "the log " + path + " ended in a cut line; it was finished with a newline";
  }
  // Room for a line, reserved and given back: a full disk is refused before any chip.
  const off_t end = info.st_size + (last != '\n' ? 1 : 0);
  const int reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, kLineRoom);
  if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    error = log->Error("cannot write the log", errno);
    return nullptr;
  }
  if (reserved == 0) static_cast<void>(::ftruncate(fd, end));
  return log;
}

ChipLog::~ChipLog() { ::close(fd_); }

std::string ChipLog::Append(const ChipRecord& record) { return AppendLine(ChipRecordJson(record)); }

std::string ChipLog::AppendLine(const std::string& json) {
  const std::string line = json + "\n";
  std::lock_guard lock(mutex_);
  const ssize_t n = WriteOnce(fd_, line.data(), line.size());
  if (n == static_cast<ssize_t>(line.size())) return "";
  const int error = n < 0 ? errno : ShortWriteError(fd_);
  std::string message = Error("cannot write the log", error);
  if (n > 0 && !TakeBack(static_cast<off_t>(n))) message += "; a cut line may be left at its end";
  return message;
}

// The part of a line just appended is cut off again, unless another writer has appended
// after it since (then cutting would take that writer's line).
bool ChipLog::TakeBack(off_t written) {
  if (!regular_) return false;
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);  // appending leaves it where the line ended
  struct stat info {};
  if (end < written || ::fstat(fd_, &info) != 0 || info.st_size != end) return false;
  return ::ftruncate(fd_, end - written) == 0;
}

}  // namespace r5x
