#pragma once
// The two presenters of what a job tells: alone as the process's own lines, in a gang
// under the port's name.

#include <string>

#include "cli/job.h"
#include "cli/report.h"
#include "cli/verdict_lines.h"

namespace r5x {

// Renders what a job tells of its run.
class JobPresenter {
 public:
  virtual ~JobPresenter() = default;
  // The file's format line (a verify's, a write's), before the verdict.
  virtual void FormatLine(const std::string& line) = 0;
  virtual void Verdict(const JobVerdict& verdict) = 0;
  // The --json object, once the run is written out.
  virtual void Record(const JobReport& report) = 0;
};

// A job alone tells its lines as the process's own: an error's with "r5x: " in front;
// its --json object names no port.
class AlonePresenter : public JobPresenter {
 public:
  explicit AlonePresenter(const JobStreams& streams) : streams_(streams) {}
  void FormatLine(const std::string& line) override;
  void Verdict(const JobVerdict& verdict) override;
  void Record(const JobReport& report) override;

 private:
  const JobStreams& streams_;
};

// A port of a gang tells its lines under its name, kept until every port has ended so
// that the ports' verdicts do not run into each other (Flush); its --json object as it is
// (the object names the port).
class GangPresenter : public JobPresenter {
 public:
  explicit GangPresenter(std::string name) : name_(std::move(name)) {}
  void FormatLine(const std::string& line) override;
  void Verdict(const JobVerdict& verdict) override;
  void Record(const JobReport& report) override;
  // What the port told, its results then its errors.
  void Flush(const JobStreams& streams);

 private:
  std::string name_;
  std::string out_, err_;
};

}  // namespace r5x
