/*
 * Takes one chip through its port in two halves, Program and then Finish, between which the gang
 * reserves serial numbers with the adapters idle.
 */
#include "production/port_worker.h"

#include "cli/report.h"

namespace r5x {

void PortWorker::Program(const FileContents& contents, const std::optional<SerialNumber>& serial) {
  // Clears the last chip's number and serial state too, which Take leaves alone.
  result_ = ChipResult{};
  result_.started = SteadySeconds();
  programmed_ = false;
  finishing_ = false;
  engine_.Start();
  ResetAdapter(adapter_);
  programmed_ = engine_.Identify() && engine_.Fit(contents, *engine_.result().chip, serial) &&
                engine_.Program();
  // A programmed chip is hashed in Finish instead, once its number is in.
  if (!programmed_) engine_.HashChip(/*readBack=*/true);
  Take();
}

void PortWorker::Finish(const std::optional<SerialNumber>& serial, std::optional<uint64_t> number) {
  finishing_ = true;
  const bool ok = engine_.Finish(serial, number);
  engine_.HashChip(/*readBack=*/true);
  // Take overwrites the message, so the texts below must come after it.
  Take();
  const std::string verified = ProgrammedText(result_) + ", verify ok" +
                               ComparedNote(result_, request_.noErase) + WidePulseNote(result_);
  // Without a lock verdict, a failure keeps the engine's own message.
  if (!ok && result_.lock) result_.message = verified + ", but " + LockVerdictText(*result_.lock);
  if (!ok) return;
  result_.message = verified;
  if (result_.lock) result_.message += "; " + LockVerdictText(*result_.lock);
}

}  // namespace r5x
