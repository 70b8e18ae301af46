// The station runner on one and on three simulated boards, every operation, with one
// station failing at each phase: each station's typed result, the exit code, and every
// adapter left with the programming voltage off, the socket unpowered and the data lines
// released.

#include "cli/station_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/job_fixture.h"
#include "cli/sim_gang.h"
#include "shell/hardware.h"
#include "sim/sim_board.h"
#include "sim/sim_faults.h"

using namespace r5x;

namespace {

// The firmware of the tests: 256 bytes from 0000, none of them FF, so every byte programs.
uint8_t FirmwareByte(uint32_t address) { return static_cast<uint8_t>((address * 7 + 1) % 0xFF); }

void LoadFirmware(SimBoard& board) {
  for (uint32_t a = 0; a < 256; ++a) board.chip().flash()[a] = FirmwareByte(a);
}

void Fault(SimBoard& board, const std::string& text) {
  SimFaults faults;
  ASSERT_EQ(AddSimFault(text, faults), "") << text;
  ApplySimFaults(faults, board);
}

struct RunnerCase {
  const char* name;
  CliCommand command;
  bool loaded;  // every chip holds the firmware before the job
  // What is wrong with the failing station's board; nullptr: nothing.
  std::function<void(SimBoard&)> spoil;
  ExitCode code;
  Ending ending;
  WritePhase phase;
  std::optional<uint32_t> address;  // the byte that decided, where one does
};

std::vector<RunnerCase> Cases() {
  const auto fault = [](const char* text) {
    return [text](SimBoard& board) { Fault(board, text); };
  };
  const auto erased = [](SimBoard& board) {
    std::fill(board.chip().flash().begin(), board.chip().flash().end(), uint8_t{0xFF});
  };
  const auto otherSignature = [](SimBoard& board) {
    board.chip().signature = std::array<uint8_t, 3>{0x1E, 0x99, 0xFF};
  };
  using C = CliCommand;
  using E = Ending;
  using P = WritePhase;
  const ExitCode ok = ExitCode::Ok;
  const ExitCode failed = ExitCode::ChipFailed;
  return {
      {"IdOk", C::Id, false, nullptr, ok, E::Done, P::Done, {}},
      {"IdEmptySocket", C::Id, false, fault("empty-socket"), failed, E::IdEmpty, P::Identify, {}},
      {"IdUnknownSignature", C::Id, false, otherSignature, failed, E::IdUnknown, P::Identify, {}},
      {"BlankOk", C::Blank, false, nullptr, ok, E::Done, P::Done, {}},
      {"BlankEmptySocket",
       C::Blank,
       false,
       fault("empty-socket"),
       failed,
       E::ChipRefused,
       P::Identify,
       {}},
      {"BlankNotBlank", C::Blank, false, LoadFirmware, failed, E::NotBlank, P::Blank, 0x0000},
      {"EraseOk", C::Erase, true, nullptr, ok, E::Done, P::Done, {}},
      // Without the programming voltage the erase leaves the firmware: its first byte.
      {"EraseNoVpp", C::Erase, true, fault("no-vpp"), failed, E::NotBlankAfterErase, P::Blank,
       0x0000},
      {"ReadOk", C::Read, true, nullptr, ok, E::Done, P::Done, {}},
      {"ReadEmptySocket",
       C::Read,
       true,
       fault("empty-socket"),
       failed,
       E::ChipRefused,
       P::Identify,
       {}},
      {"VerifyOk", C::Verify, true, nullptr, ok, E::Done, P::Done, {}},
      {"VerifyErasedChip", C::Verify, true, erased, failed, E::Differs, P::Verify, {}},
      {"WriteOk", C::Write, false, nullptr, ok, E::Done, P::Done, {}},
      {"WriteWrongSignature", C::Write, false, otherSignature, failed, E::Refused, P::Identify, {}},
      {"WriteNoVpp", C::Write, false, fault("no-vpp"), failed, E::WriteFailed, P::Program, 0x0000},
      {"WriteByteThatNeverPrograms", C::Write, false, fault("never-programs:0010"), failed,
       E::WriteFailed, P::Program, 0x0010},
      // A cell that loses its byte after the pulse's own check is caught by the
      // programming run, which reads each byte again before it goes on.
      {"WriteWeakCell", C::Write, false, fault("weak-cell:0020"), failed, E::WriteFailed,
       P::Program, 0x0020},
      {"LockOk", C::Lock, true, nullptr, ok, E::Done, P::Done, {}},
      // Without the programming voltage lock bit 2 does not take: the byte still reads.
      {"LockNoVpp", C::Lock, true, fault("no-vpp"), failed, E::LockNotHeld, P::Lock, {}},
  };
}

class StationRunner : public JobTest, public ::testing::WithParamInterface<RunnerCase> {
 protected:
  // `count` instant AT89C52 boards, each with its own bus, as the program opens a gang.
  std::unique_ptr<Hardware> OpenBoards(size_t count) const {
    std::vector<std::string> images;
    for (size_t i = 1; i <= count; ++i)
      images.push_back(File("board" + std::to_string(i) + ".img"));
    return OpenSimulatedGang(images, DeviceType::AT89C52);
  }

  CliRequest Request(const RunnerCase& c) const {
    CliRequest request;
    request.command = c.command;
    request.delayMs = 0;
    request.simulated = true;
    request.quiet = true;  // no phase lines: standard error holds the failures alone
    if (c.command == CliCommand::Write || c.command == CliCommand::Verify) {
      request.file = File("fw.bin");
    }
    if (c.command == CliCommand::Read) request.file = File("out.bin");
    if (c.command == CliCommand::Lock) request.lockLevel = 3;
    return request;
  }

  JobStreams Streams() {
    JobStreams streams;
    streams.out = [this](const std::string& text) { out += text; };
    streams.err = [this](const std::string& text) { err += text; };
    return streams;
  }

  // Runs the case on `count` boards, the one at `failing` spoilt; returns the results.
  std::vector<OperationResult> RunOn(const RunnerCase& c, size_t count, size_t failing, int& code,
                                     std::unique_ptr<Hardware>& hw) {
    PutFirmwareFile();
    hw = OpenBoards(count);
    EXPECT_NE(hw, nullptr);
    std::vector<Station> stations;
    for (size_t i = 0; i < count; ++i) {
      SimBoard& board = *hw->gangPort(i).board;
      if (c.loaded) LoadFirmware(board);
      if (i == failing && c.spoil) c.spoil(board);
      stations.push_back(hw->gangPort(i));
    }
    if (count == 1) stations[0].name = "";  // alone: the process's own lines
    std::vector<OperationResult> results;
    code = RunOnStations(Request(c), stations, Streams(), nullptr, count == 1, &results);
    return results;
  }

  void PutFirmwareFile() const {
    std::string bytes;
    for (uint32_t a = 0; a < 256; ++a) bytes += static_cast<char>(FirmwareByte(a));
    Put(File("fw.bin"), bytes);
  }

  // Shut down as at the program's end: the programming voltage off, both enables off (the
  // socket unpowered), the data lines released.
  static void ExpectSafe(Hardware& hw, size_t count, const std::string& where) {
    for (size_t i = 0; i < count; ++i) {
      const BoardSignals s = hw.gangPort(i).board->Signals();
      const std::string station = where + " station " + std::to_string(i) + ": ";
      EXPECT_FALSE(s.vppSwitchOn) << station << "programming voltage on";
      EXPECT_FALSE(s.enableA || s.enableB) << station << "an enable on";
      EXPECT_FALSE(s.dataDrive) << station << "data lines driven";
    }
  }

  static void ExpectResult(const OperationResult& result, const RunnerCase& c,
                           const std::string& where) {
    EXPECT_EQ(result.code, c.code) << where;
    EXPECT_EQ(result.ending, c.ending) << where;
    EXPECT_EQ(WritePhaseName(result.phase), std::string(WritePhaseName(c.phase))) << where;
    if (c.address) {
      ASSERT_TRUE(result.address.has_value() || (result.write && result.write->address.has_value()))
          << where;
      const uint32_t at = result.write ? *result.write->address : *result.address;
      EXPECT_EQ(at, *c.address) << where;
    }
    EXPECT_EQ(result.record.ok, c.code == ExitCode::Ok) << where;
    EXPECT_EQ(result.record.exitCode, ToInt(c.code)) << where;
    EXPECT_TRUE(result.ended) << where;
  }

  std::string out, err;
};

TEST_P(StationRunner, AloneTheStationsResultAndItsAdapterSafe) {
  const RunnerCase& c = GetParam();
  int code = -1;
  std::unique_ptr<Hardware> hw;
  const std::vector<OperationResult> results = RunOn(c, 1, 0, code, hw);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(code, ToInt(c.code)) << err;
  ExpectResult(results[0], c, "alone");
  EXPECT_EQ(results[0].record.port, "");
  // An error's verdict is the process's own, with "r5x: " in front.
  if (c.code != ExitCode::Ok) {
    EXPECT_EQ(err.rfind("r5x: ", 0), 0u) << err;
  }
  ExpectSafe(*hw, 1, "alone");
}

TEST_P(StationRunner, OnThreeTheMiddleFailsAloneAndEveryAdapterIsSafe) {
  const RunnerCase& c = GetParam();
  int code = -1;
  std::unique_ptr<Hardware> hw;
  const std::vector<OperationResult> results = RunOn(c, 3, 1, code, hw);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(code, ToInt(c.code)) << err;
  for (size_t i = 0; i < 3; ++i) {
    const std::string port = "lpt" + std::to_string(i + 1);
    EXPECT_EQ(results[i].record.port, port);
    if (i == 1) {
      ExpectResult(results[i], c, port);
    } else {
      EXPECT_EQ(results[i].code, ExitCode::Ok) << port << err;
      EXPECT_EQ(results[i].phase, WritePhase::Done) << port;
    }
  }
  // Each failure is told under its port's name, and only the failing port's.
  if (c.code != ExitCode::Ok) {
    EXPECT_NE(err.find("lpt2: "), std::string::npos) << err;
    EXPECT_EQ(err.find("lpt1: "), std::string::npos) << err;
    EXPECT_EQ(err.find("lpt3: "), std::string::npos) << err;
  }
  ExpectSafe(*hw, 3, "gang");
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, StationRunner, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RunnerCase>& info) {
                           return std::string(info.param.name);
                         });

// Every command of the station runner has its cases in the table: one that passes and one
// where the failing station fails.
TEST(StationRunnerCases, EveryOperationPassesAndFailsInTheTable) {
  for (const CommandSpec& spec : kCommands) {
    if (!spec.onStations) continue;
    const auto of = [&spec](const RunnerCase& c) { return c.command == spec.command; };
    const auto passes = [&of](const RunnerCase& c) { return of(c) && c.code == ExitCode::Ok; };
    const auto fails = [&of](const RunnerCase& c) { return of(c) && c.code != ExitCode::Ok; };
    const std::vector<RunnerCase> cases = Cases();
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), passes)) << spec.name << ": no case passes";
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), fails)) << spec.name << ": no case fails";
  }
}

// The typed result carries what the verdict and the record need: the byte that decided
// a blank check, the differences of a verify, the lock check.
class StationRunnerResult : public JobTest {};

TEST_F(StationRunnerResult, CarriesWhatDecided) {
  auto hw = OpenSimulatedGang({File("board.img")}, DeviceType::AT89C51);
  ASSERT_NE(hw, nullptr);
  SimBoard& board = *hw->gangPort(0).board;
  board.chip().flash()[0x0123] = 0x5A;
  std::string out, err;
  JobStreams streams;
  streams.out = [&](const std::string& t) { out += t; };
  streams.err = [&](const std::string& t) { err += t; };
  Station station = hw->gangPort(0);
  station.name = "";
  CliRequest request;
  request.delayMs = 0;
  request.simulated = true;

  request.command = CliCommand::Blank;
  std::vector<OperationResult> results;
  EXPECT_EQ(RunOnStations(request, {station}, streams, nullptr, true, &results), 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].address, 0x0123u);
  EXPECT_EQ(results[0].found, uint8_t{0x5A});
  ASSERT_EQ(results[0].record.differences.size(), 1u);
  EXPECT_EQ(results[0].record.differences[0].chip, 0x5A);
  EXPECT_EQ(results[0].record.chip, "AT89C51");
  EXPECT_EQ(results[0].record.signature, "1E 51 FF");
  // The AT89C51's 4 KB: the whole chip checked.
  EXPECT_EQ(results[0].record.range->last, 0x0FFFu);

  request.command = CliCommand::Lock;
  request.lockLevel = 2;
  results.clear();
  EXPECT_EQ(RunOnStations(request, {station}, streams, nullptr, true, &results), 0) << err;
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].lock.has_value());
  // Lock bit 2 is proven on the first byte that held data: it read 5A and now reads FF.
  EXPECT_EQ(results[0].lock->address, 0x0123u);
  EXPECT_EQ(results[0].lock->before, 0x5A);
  EXPECT_EQ(results[0].lock->after, 0xFF);
  EXPECT_TRUE(results[0].lock->Held());
}

}  // namespace
