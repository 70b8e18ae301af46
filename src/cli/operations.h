#pragma once
// The commands that drive one station's adapter: id, blank, erase, read, verify, lock, and
// write through the write engine. Each is an operation that tells its phases to a
// StationFront and fills a typed result; the verdict's words are the presenter lines'
// (verdict_lines.h), rendered from that result.

#include <cstdint>
#include <optional>
#include <string>

#include "adapter/adapter.h"
#include "cli/arguments.h"
#include "cli/chip_file.h"
#include "cli/exit_codes.h"
#include "cli/file_place.h"
#include "cli/report.h"
#include "cli/signature.h"
#include "cli/write_engine.h"

namespace r5x {

// What decided an operation's result, for its verdict.
enum class Ending {
  Done,                // the command did what it was asked
  Refused,             // the file, its place or the write's chip check refused: `reason`
  NoPort,              // no parallel port at the station
  ChipRefused,         // the signature check refused the chip: `reason`
  IdEmpty,             // id: nothing answered
  IdUnknown,           // id: a signature no chip of the table has
  IdNotTheDevice,      // id --device: another chip answered
  RangeOutside,        // --range past the chip's last address
  NotBlank,            // blank: `address` read `found`
  NotBlankAfterErase,  // erase: `address` was not erased
  NotProvenErased,     // erase: read FF before and after, and 0000 did not program
  OutputClosed,        // read -: standard output was closed at the start
  NotWritten,          // read: the file could not be written: `reason`
  Differs,             // verify: `record.differences`
  LockNotHeld,         // lock: lock bit 2 did not take (`lock`)
  WriteFailed,         // write: the engine's `write` says where
};

// Where an operation came to. `record` holds what the --json object and the log carry, as
// far as the operation got; the rest is what its verdict needs.
struct OperationResult {
  ExitCode code = ExitCode::Ok;
  Ending ending = Ending::Done;
  WritePhase phase = WritePhase::Identify;  // the phase it ended in; Done when it passed
  std::string reason;    // a refusal's words, from what refused (the file, the placement)
  bool touched = false;  // the adapter was driven: the verdict names what it ran on
  bool ended = false;    // it came to its verdict (else a stop cut it short)
  Signature signature{};
  ChipIdentity identity;                  // what the signature names
  DeviceType chip = DeviceType::AT89C51;  // the chip the operation works on
  std::optional<uint32_t> address;
  std::optional<uint8_t> found;
  std::optional<LockCheck> lock;
  bool probedLockBits = false;  // erase: the chip read FF before, 0000 programmed and erased
  FileFormat format = FileFormat::Binary;  // read: the format written
  bool toOutput = false;                   // read: into standard output
  bool allFF = false;                      // read: every byte read FF
  // blank, read: the data lines (bit N: P0.N) that read 1 in the signature and in every
  // byte read, as a line stuck high would.
  uint8_t highLines = 0;
  std::optional<WriteResult> write;  // write: the engine's result
  JobReport record;
};

// How a station shows an operation's phases and what it passes by (the write engine's
// phases are told here too, by their names).
class StationFront : public WriteFront {
 public:
  // A phase through `bytes` addresses from `first`; `what` names what it does to each
  // ("programmed"), for a line of a phase cut short.
  virtual void Phase(const char* name, unsigned bytes, uint32_t first, const char* what) = 0;
  void Begin(WritePhase phase, unsigned bytes, uint32_t first, const char* what) override {
    Phase(WritePhaseName(phase), bytes, first, what);
  }
  // The file is read between ReadingFile(true) and ReadingFile(false).
  virtual void ReadingFile(bool /*underWay*/) {}
  // The adapter is driven from Driving(true) to Driving(false).
  virtual void Driving(bool /*underWay*/) {}
  // The file fits the chip of `lastAddress`: its format line goes before the verdict.
  virtual void FilePlaced(const FileContents& /*contents*/, const PlacedFile& /*placed*/,
                          uint32_t /*lastAddress*/) {}
  // A write is about to erase and program `placed` on the chip of `lastAddress`.
  virtual void WriteStarts(const PlacedFile& /*placed*/, uint32_t /*lastAddress*/) {}
};

// What an operation needs of its station besides the adapter.
struct OperationPlace {
  uint16_t base = 0;       // the adapter's port base; 0: no parallel port
  bool outClosed = false;  // standard output was closed at the start (read -)
};

// Runs the request's command on `adapter` (idle, not yet reset) and leaves it shut down;
// a job refused before the adapter is driven (its file, no port) leaves it untouched
// (`result.touched` false). `result` is filled as the operation goes, so that a stop
// signal's record can tell how far it got; `front` must outlive the call.
void RunOperation(const CliRequest& request, const OperationPlace& place, Adapter& adapter,
                  StationFront& front, OperationResult& result);

// The file's bytes from `first` up to `at` (not included), as a write counts them.
unsigned GivenBefore(const ChipImage& image, uint32_t first, uint32_t at);

}  // namespace r5x
