// The write engine on the simulated board: a good write, and a failure at each phase with
// the phase, address, expected and found bytes that the chip's fault must produce.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapter/latch.h"
#include "cli/write_engine.h"
#include "support/sim_rig.h"

namespace {

// Keeps the phases as the engine tells them.
class RecordingFront : public WriteFront {
 public:
  TickSink& Ticks() override { return none_; }
  void Begin(WritePhase phase, unsigned, uint32_t, const char*) override {
    phases.push_back(WritePhaseName(phase));
  }
  void End(const std::string& done) override { lines.push_back(done); }
  void Locking(bool underWay) override {
    if (underWay) phases.push_back("lock");
  }

  std::vector<std::string> phases;
  std::vector<std::string> lines;

 private:
  NoTicks none_;
};

// A file of `size` bytes from 0000, none of them FF, so that every byte programs.
FileContents Firmware(uint32_t size) {
  FileContents contents;
  for (uint32_t a = 0; a < size; ++a) {
    contents.bytes[a] = GivenByte{static_cast<uint8_t>((a * 7 + 1) % 0xFF), 0};
  }
  return contents;
}

uint8_t FileByte(uint32_t address) { return static_cast<uint8_t>((address * 7 + 1) % 0xFF); }

struct EngineRun {
  bool ok = false;
  WriteResult result;
  std::vector<std::string> phases;
  std::vector<std::string> lines;
};

class WriteEngineResult : public ::testing::Test {
 protected:
  WriteEngineResult() {
    request.command = CliCommand::Write;
    request.delayMs = 0;
    rig.app.setup.programDelayMs = 0;
    rig.app.adapter.Configure(rig.app.setup);
  }

  // The whole write: identify, fit, erase, blank check, program, verify, lock.
  EngineRun Write(const FileContents& contents,
                  const std::optional<SerialNumber>& serial = std::nullopt,
                  std::optional<uint64_t> number = std::nullopt) {
    RecordingFront front;
    WriteEngine engine(rig.app.adapter, rig.app.setup, front, request,
                       /*blankBarOverRange=*/false);
    engine.Start();
    ResetAdapter(rig.app.adapter);
    const bool ok = engine.Identify() && engine.Fit(contents, *engine.result().chip, serial) &&
                    engine.Program() && engine.Finish(serial, number);
    ShutdownAdapter(rig.app.adapter);
    return {ok, engine.result(), front.phases, front.lines};
  }

  SimRig rig{DeviceType::AT89C51};
  CliRequest request;
};

using Phases = std::vector<std::string>;

TEST_F(WriteEngineResult, AGoodWriteEndsDoneWithTheFileOnTheChip) {
  request.lockLevel = 2;
  const EngineRun run = Write(Firmware(0x400));
  ASSERT_TRUE(run.ok) << run.result.message;
  const WriteResult& r = run.result;
  EXPECT_EQ(r.phase, WritePhase::Done);
  EXPECT_EQ(r.code, ExitCode::Ok);
  EXPECT_EQ(r.message, "");
  EXPECT_FALSE(r.address);
  EXPECT_FALSE(r.expected);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.chip, DeviceType::AT89C51);
  EXPECT_EQ(SignatureText(r.signature), "1E 51 FF");
  EXPECT_EQ(r.range, (AddressRange{0, 0x3FF}));
  EXPECT_EQ(r.bytes, 0x400u);
  // After the erase the whole chip is compared; lock bit 2 is proven on the first byte.
  EXPECT_EQ(r.compared, std::vector<AddressRange>{(AddressRange{0, 0xFFF})});
  ASSERT_TRUE(r.lock);
  EXPECT_TRUE(r.lock->Held());
  EXPECT_EQ(r.lock->address, 0u);
  EXPECT_EQ(run.phases, (Phases{"erase", "blank", "program", "verify", "lock"}));
  EXPECT_EQ(run.lines.front(), "erase pulse applied");
  for (uint32_t a = 0; a < 0x400; ++a) ASSERT_EQ(rig.chip().flash()[a], FileByte(a)) << a;
  EXPECT_TRUE(rig.chip().lockBits().lb1);
  EXPECT_TRUE(rig.chip().lockBits().lb2);
  EXPECT_FALSE(rig.chip().lockBits().lb3);
  EXPECT_EQ(ProgrammedText(r), "write: 1024 bytes programmed 0000-03FF");
}

TEST_F(WriteEngineResult, TheSerialNumberIsProgrammedAndComparedWithTheWholeChip) {
  const SerialNumber serial{0x0FFE, 2, 0};
  const EngineRun run = Write(Firmware(0x100), serial, 0x1234);
  ASSERT_TRUE(run.ok) << run.result.message;
  EXPECT_EQ(run.result.phase, WritePhase::Done);
  EXPECT_EQ(run.result.serialPlace, (AddressRange{0x0FFE, 0x0FFF}));
  EXPECT_EQ(run.result.compared, (std::vector<AddressRange>{{0, 0xFFF}}));
  EXPECT_EQ(rig.chip().flash()[0x0FFE], 0x12);  // most significant byte first
  EXPECT_EQ(rig.chip().flash()[0x0FFF], 0x34);
  EXPECT_EQ(run.phases, (Phases{"erase", "blank", "program", "program", "verify"}));
}

TEST_F(WriteEngineResult, AnEmptySocketFailsAtIdentifyBeforeAnythingIsWritten) {
  rig.board.faults.noChip = true;
  const EngineRun run = Write(Firmware(0x100));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.result.phase, WritePhase::Identify);
  EXPECT_EQ(run.result.code, ExitCode::ChipFailed);
  EXPECT_EQ(SignatureText(run.result.signature), "FF FF FF");
  EXPECT_EQ(run.result.identity.kind, ChipKind::Empty);
  EXPECT_FALSE(run.result.chip);
  EXPECT_FALSE(run.result.address);
  EXPECT_EQ(run.result.message.rfind("write: ", 0), 0u) << run.result.message;
  EXPECT_TRUE(run.phases.empty());
}

TEST_F(WriteEngineResult, AnotherChipThanTheDeviceNamedFailsAtIdentify) {
  request.device = DeviceType::AT89C52;
  const EngineRun run = Write(Firmware(0x100));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.result.phase, WritePhase::Identify);
  EXPECT_EQ(run.result.identity.kind, ChipKind::Programmable);
  EXPECT_EQ(run.result.identity.type, DeviceType::AT89C51);
  EXPECT_TRUE(run.phases.empty());
}

TEST_F(WriteEngineResult, AByteBeyondTheChipFailsAtFitBeforeTheErase) {
  FileContents contents = Firmware(0x10);
  contents.bytes[0x1000] = GivenByte{0x55, 0};  // the AT89C51 ends at 0FFF
  rig.chip().flash()[0] = 0x00;
  const EngineRun run = Write(contents);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.result.phase, WritePhase::Fit);
  EXPECT_EQ(run.result.code, ExitCode::FileError);  // a byte beyond the chip is the file's error
  EXPECT_FALSE(run.result.range);
  EXPECT_TRUE(run.phases.empty());
  EXPECT_EQ(rig.chip().flash()[0], 0x00);  // not erased
}

// A chip whose erase never happens (no programming voltage) keeps its old bytes: the
// blank check stops at the first of them.
TEST_F(WriteEngineResult, AnEraseThatDidNotTakeFailsAtBlankWithTheByteFound) {
  rig.board.faults.noVpp = true;
  rig.chip().flash()[0x0123] = 0x5A;
  rig.chip().flash()[0x0200] = 0x00;
  const EngineRun run = Write(Firmware(0x400));
  EXPECT_FALSE(run.ok);
  const WriteResult& r = run.result;
  EXPECT_EQ(r.phase, WritePhase::Blank);
  EXPECT_EQ(r.code, ExitCode::ChipFailed);
  EXPECT_EQ(r.address, 0x0123u);
  EXPECT_EQ(r.expected, 0xFF);
  EXPECT_EQ(r.found, 0x5A);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(r.message, "write: the chip is not blank after the erase, at 0123; nothing programmed");
  EXPECT_EQ(run.phases, (Phases{"erase", "blank"}));
  EXPECT_EQ(run.lines.back(), "291 bytes blank, not blank at 0123");
}

// A data bit stuck high at one address: its byte reads back with that bit set whatever
// the pulse, so programming stops there; the bytes before it programmed.
TEST_F(WriteEngineResult, AByteThatWillNotProgramFailsAtProgramWithTheByteReadBack) {
  constexpr uint32_t kAt = 0x0080;
  constexpr unsigned kBit = 0;
  ASSERT_EQ(FileByte(kAt) & (1u << kBit), 0u);  // the file wants that bit 0
  rig.chip().faults.stuckBits.push_back({static_cast<uint16_t>(kAt), kBit, true});
  const EngineRun run = Write(Firmware(0x400));
  EXPECT_FALSE(run.ok);
  const WriteResult& r = run.result;
  EXPECT_EQ(r.phase, WritePhase::Program);
  EXPECT_EQ(r.address, kAt);
  EXPECT_EQ(r.FailedAt(), kAt);
  EXPECT_EQ(r.expected, FileByte(kAt));
  EXPECT_EQ(r.found, FileByte(kAt) | (1u << kBit));
  EXPECT_EQ(r.bytes, kAt);  // every byte before it, none from it on
  EXPECT_EQ(r.message, "write: the byte at 0080 (" + Hex(FileByte(kAt), 2) +
                           ") did not program; programming stopped there; the bytes before it "
                           "programmed: a weak cell, try another chip");
  EXPECT_EQ(run.phases, (Phases{"erase", "blank", "program"}));
  EXPECT_EQ(rig.chip().flash()[kAt + 1], 0xFF);  // nothing after it
}

// A weak cell passes the read-back right after its write and reads erased by the verify.
TEST_F(WriteEngineResult, AByteThatFadesFailsAtVerifyWithTheErasedByte) {
  constexpr uint16_t kAt = 0x0100;
  rig.chip().faults.fadingBytes.push_back({kAt, 100});
  const EngineRun run = Write(Firmware(0x400));
  EXPECT_FALSE(run.ok);
  const WriteResult& r = run.result;
  EXPECT_EQ(r.phase, WritePhase::Verify);
  EXPECT_EQ(r.address, kAt);
  EXPECT_FALSE(r.FailedAt());
  EXPECT_EQ(r.expected, FileByte(kAt));
  EXPECT_EQ(r.found, 0xFF);
  EXPECT_EQ(r.bytes, 0x400u);  // every byte programmed
  EXPECT_EQ(r.message, "write: verify error at 0100");
  EXPECT_EQ(run.phases, (Phases{"erase", "blank", "program", "verify"}));
  EXPECT_FALSE(rig.chip().lockBits().lb1);
}

// Without the erase a byte the file gives as FF is not programmed but is compared: a chip
// that holds another byte there fails the verify with it.
TEST_F(WriteEngineResult, WithoutTheEraseAnOldByteUnderTheFileFailsAtVerify) {
  request.noErase = true;
  request.lockLevel = 3;
  FileContents contents = Firmware(0x40);
  contents.bytes[0x20] = GivenByte{0xFF, 0};
  rig.chip().flash()[0x20] = 0x3C;
  const EngineRun run = Write(contents);
  EXPECT_FALSE(run.ok);
  const WriteResult& r = run.result;
  EXPECT_EQ(r.phase, WritePhase::Verify);
  EXPECT_EQ(r.address, 0x20u);
  EXPECT_EQ(r.expected, 0xFF);
  EXPECT_EQ(r.found, 0x3C);
  EXPECT_EQ(run.phases, (Phases{"program", "verify"}));
  EXPECT_FALSE(rig.chip().lockBits().lb1);  // no lock bits on a chip that failed
}

}  // namespace
