#include "production/gang_job.h"

#include "production/gang_write.h"

namespace r5x {

int RunGangWrite(const CliRequest& request, const ProductionOptions& production,
                 const std::vector<Station>& stations, const JobStreams& streams,
                 const ReadAnswer& readAnswer, TraceFile* trace) {
  GangWrite job(request, production, stations, streams, readAnswer, trace);
  return job.Run();
}

}  // namespace r5x
