#include "cli/job.h"

#include <unistd.h>

#include <cstdio>

#include "cli/chip_file.h"
#include "cli/exit_codes.h"
#include "cli/file_info.h"

namespace r5x {

JobStreams ProcessStreams() {
  JobStreams streams;
  streams.out = [](const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  };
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
    return ToInt(ExitCode::FileError);
  }
  if (request.json) {
    streams.out(InfoJson(request.file, contents));
  } else if (!request.quiet) {
    streams.out(InfoText(request.file, contents));
  }
  return ToInt(ExitCode::Ok);
}

}  // namespace r5x
