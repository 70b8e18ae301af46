#include "production/gang_job.h"

#include <cctype>

#include "production/gang_write.h"

namespace r5x {

namespace {
std::string TakeValue(const std::string& arg, const std::string& name, bool& taken) {
  taken = arg.rfind(name + "=", 0) == 0;
  return taken ? arg.substr(name.size() + 1) : "";
}
}  // namespace

std::string TakeProductionOptions(std::vector<std::string>& args, ProductionOptions& options) {
  std::vector<std::string> rest;
  bool optionsEnded = false;  // after "--" every word is the job's: a command or a file
  for (const std::string& arg : args) {
    bool taken = false;
    optionsEnded = optionsEnded || arg == "--";
    if (optionsEnded) {
      rest.push_back(arg);
      continue;
    }
    if (arg == "--repeat") {
      options.repeat = true;
      continue;
    }
    if (const std::string value = TakeValue(arg, "--serial", taken); taken) {
      // A name, not ADDRESS,BYTES,FIRST: a series of the database.
      if (!value.empty() && value.find(',') == std::string::npos &&
          !std::isdigit(static_cast<unsigned char>(value[0]))) {
        options.seriesName = value;
        continue;
      }
      SerialNumber serial;
      if (std::string e = ParseSerialNumber(value, serial); !e.empty()) return e;
      options.serial = serial;
      continue;
    }
    if (arg == "--no-resume") {
      options.fromFirst = true;
      continue;
    }
    if (const std::string value = TakeValue(arg, "--db", taken); taken) {
      if (value.empty()) return "--db needs a file (SQLite) or a postgresql:// URI";
      options.dbTarget = value;
      continue;
    }
    if (const std::string value = TakeValue(arg, "--log", taken); taken) {
      if (value.empty()) return "--log needs a file name";
      options.logPath = value;
      continue;
    }
    rest.push_back(arg);
  }
  args = std::move(rest);
  if (options.fromFirst && (!options.serial || options.logPath.empty())) {
    return "--no-resume goes with --serial and --log";
  }
  if (!options.seriesName.empty() && options.dbTarget.empty()) {
    return "--serial=" + options.seriesName + " names a series of the database: it needs --db";
  }
  return "";
}

int RunGangWrite(const CliRequest& request, const ProductionOptions& production,
                 const std::vector<Station>& stations, const JobStreams& streams,
                 const ReadAnswer& readAnswer, TraceFile* trace) {
  GangWrite job(request, production, stations, streams, readAnswer, trace);
  return job.Run();
}

std::vector<std::string> StationNames(const std::vector<Station>& stations) {
  std::vector<std::string> names;
  names.reserve(stations.size());
  for (const Station& station : stations) names.push_back(station.name);
  return names;
}

}  // namespace r5x
