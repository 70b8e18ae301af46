/*
 * Builds the output streams of the process, runs the info command on such streams, and words the
 * line that tells of a stop signal. Results and errors take separate paths, and only the results
 * path remembers a failure. RunInfo's exit code does not reflect a failed write, so its caller
 * learns of one through outError.
 */
#include "cli/job.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/chip_file.h"
#include "cli/exit_codes.h"
#include "cli/file_info.h"
#include "cli/report.h"
#include "host/process.h"

namespace r5x {

JobStreams ProcessStreams(bool outClosed) {
  JobStreams streams;
  streams.outClosed = outClosed;
  // Standard output holds the job's results: written straight through, and a write that
  // fails (a full disk, a closed pipe) is kept for the job to tell, not a stop signal.
  auto error = std::make_shared<std::string>();
  // Both lambdas share ownership of the error text, so it outlives this function and copies of the
  // streams see the same failure.
  streams.out = [error, outClosed](const std::string& text) {
    if (outClosed && !text.empty() && error->empty()) *error = kOutputClosed;
    // Text still buffered in stdio goes out first, keeping its order with the direct writes below.
    std::fflush(stdout);
    // A short write resumes at the remainder: 4 of 10 bytes taken leaves 6 to ask for. After the
    // first error, later calls write nothing.
    for (size_t done = 0; done < text.size() && error->empty();) {
      const ssize_t n = WriteOnce(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd ready{STDOUT_FILENO, POLLOUT, 0};
        ::poll(&ready, 1, -1);  // a descriptor left non-blocking: wait until it takes more
        continue;
      }
      // A write of zero bytes sets no errno and would loop forever, so it counts as EIO.
      if (n <= 0) *error = std::string("standard output: ") + std::strerror(n < 0 ? errno : EIO);
      if (n > 0) done += static_cast<size_t>(n);
    }
  };
  streams.outError = [error] { return *error; };
  streams.err = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  streams.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
  return streams;
}

int RunInfo(const CliRequest& request, const JobStreams& streams) {
  FileContents contents;
  if (std::string error = ReadChipFile(request.file, request.format, contents); !error.empty()) {
    streams.err("r5x: " + error + "\n");
    if (request.json) streams.out(RefusalJson(CliCommand::Info, ToInt(ExitCode::FileError), error));
    return ToInt(ExitCode::FileError);
  }
  if (request.json) {
    streams.out(InfoJson(request.file, contents));
  } else if (!request.quiet) {
    streams.out(InfoText(request.file, contents));
  }
  return ToInt(ExitCode::Ok);
}

std::string StoppedSentence(const std::string& job, const std::string& during, bool every) {
  return job + " stopped by " + SignalName(StopSignal()) + during + "; " +
         (every ? "every adapter was" : "the adapter was") + " made safe (programming voltage off)";
}

}  // namespace r5x
