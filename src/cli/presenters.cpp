/*
 * Turns a job's format line, verdict and JSON record into output text. The alone presenter writes
 * to the streams at once; the gang presenter appends to two buffers, which stay silent until Flush
 * writes and empties them.
 */
#include "cli/presenters.h"

namespace r5x {

namespace {
// Each non-empty line of `lines` under the port's name.
std::string UnderPort(const std::string& name, const std::string& lines) {
  std::string told;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    if (end > at) told.append(name).append(": ").append(lines, at, end - at).append("\n");
    // Steps past the newline; after a last line without one this lands beyond the size and ends
    // the loop.
    at = end + 1;
  }
  return told;
}
}  // namespace

void AlonePresenter::FormatLine(const std::string& line) { streams_.out(line + "\n"); }

void AlonePresenter::Verdict(const JobVerdict& verdict) {
  (verdict.toErr ? streams_.err : streams_.out)((verdict.failed ? "r5x: " : "") + verdict.message +
                                                "\n" + verdict.details);
}

void AlonePresenter::Record(const JobReport& report) { streams_.out(ReportJson(report)); }

void GangPresenter::FormatLine(const std::string& line) { out_ += UnderPort(name_, line); }

void GangPresenter::Verdict(const JobVerdict& verdict) {
  (verdict.toErr ? err_ : out_) += UnderPort(name_, verdict.message + "\n" + verdict.details);
}

void GangPresenter::Record(const JobReport& report) { out_ += ReportJson(report); }

void GangPresenter::Flush(const JobStreams& streams) {
  if (!out_.empty()) streams.out(out_);
  if (!err_.empty()) streams.err(err_);
  // Emptied so that a second Flush does not repeat what was told.
  out_.clear();
  err_.clear();
}

}  // namespace r5x
