// The real binary refuses a chip that is not the one expected, and a file that is not
// strictly right, before anything is written; and every class of failure has its exit code.

#include <gtest/gtest.h>

#include <csignal>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "cli/job_fixture.h"
#include "port/port_bus.h"
#include "port/recording_port.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"

using namespace r5x;

namespace {

// The tests lay out files and a chip image, run r5x through Sim or Run, and judge the run by its
// exit code, its two output streams, the image and the programming pulses. Sim takes the simulated
// board's options first and the job second, so --sim-signature can make a board answer with
// another signature than its own. The image outlives a run, so a test that changes between the 4
// KB AT89C51 and the 8 KB AT89C52 puts or removes it in between. The last test also drives the
// adapter code in process, as the reference for the binary's trace.
class ChipCheck : public JobTest {
 protected:
  // This override hides the fixture's own SetUp, so that one is called by hand, and first. The
  // file gives 12, 34 and 56 at 0000-0002.
  void SetUp() override {
    JobTest::SetUp();
    Put(File("fw.hex"), HexRecord(0, {0x12, 0x34, 0x56}) + ":00000001FF\n");
  }
  // Nothing changed on the chip and no programming pulse on the port.
  void ExpectNothingWritten(size_t size) const {
    // Holds only if the caller put an erased image of this size before the run. The image alone is
    // not enough: erasing an erased chip leaves it as it was, and only the pulse would tell.
    EXPECT_EQ(Image(), Erased(size));
    EXPECT_TRUE(Pulses().empty()) << Pulses().size() << " programming pulses";
  }
};

// The counterpart of the refusals below: with the chip that --device names, the same file is
// written.
TEST_F(ChipCheck, TheRightChipPasses) {
  JobRun run = Sim("at89c52", "--device=at89c52 write " + File("fw.hex"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Image()[1], 0x34);
  run = Sim("at89c52", "--device=at89c52 id");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "1E 52 FF  AT89C52 (12 V programming), on the simulated board\n");
}

TEST_F(ChipCheck, RefusedWithoutAnyWrite) {
  // One row is one run. The forced rows show the limit of --force: chip and --device agree there,
  // and the 5 V programming kind alone is reason to refuse.
  struct Case {
    const char* what;
    const char* socket;  // the simulated board's options
    const char* job;
    // The size of the chip in the socket, not of the one named: an AT89C52 with --device=at89c51
    // has 8192 bytes to stay erased.
    size_t size;
    // Looked for anywhere in standard error, so a row may give just the part that matters to it.
    const char* message;
  };
  const Case cases[] = {
      {"the other chip", "at89c51", "--device=at89c52 write", 4096,
       "write: expected an AT89C52 (--device), found an AT89C51 (12 V programming), signature "
       "1E 51 FF; nothing written"},
      {"the other chip, erase", "at89c52", "--device=at89c51 erase", 8192,
       "expected an AT89C51 (--device), found an AT89C52"},
      {"the other chip, lock", "at89c52", "--device=at89c51 lock 1", 8192,
       "expected an AT89C51 (--device), found an AT89C52"},
      {"an empty socket", "at89c51 --sim-signature=none", "--device=at89c51 write", 4096,
       "expected an AT89C51 (--device), found no chip, signature FF FF FF"},
      {"an empty socket without --device", "at89c51 --sim-signature=none", "write", 4096,
       "found no chip, signature FF FF FF"},
      {"an unknown chip", "at89c51 --sim-signature=1E53FF", "write", 4096,
       "found an unknown chip, signature 1E 53 FF"},
      {"a 5 V chip", "at89c52 --sim-signature=1E5205", "--device=at89c52 write", 8192,
       "AT89C52 (5 V programming), signature 1E 52 05"},
      {"a 5 V chip, forced", "at89c52 --sim-signature=1E5205", "--device=at89c52 --force write",
       8192, "5 V programming"},
      {"a 5 V chip, forced erase", "at89c51 --sim-signature=1E5105",
       "--device=at89c51 --force erase", 4096, "5 V programming"},
      {"a 5 V chip, forced lock", "at89c51 --sim-signature=1E5105",
       "--device=at89c51 --force lock 3", 4096, "5 V programming"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Put anew for each row, as the size changes and a write let through in one row must not show
    // up in the next.
    PutImage(Erased(c.size));
    std::string job = c.job;
    // Of the three commands only write takes a file. It is the last word of its rows, so the path
    // can simply be appended; erase and lock run as they stand.
    if (job.find("write") != std::string::npos) job.append(" ").append(File("fw.hex"));
    const JobRun run = Sim(c.socket, job);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    ExpectNothingWritten(c.size);
    // A refused run still leaves the image's lock file behind, with one newline as its whole
    // content.
    EXPECT_EQ(Slurp(File("chip.img.lock")), "\n");
  }
}

// --force takes the named chip's size; a 4 KB chip forced as an AT89C52 takes the write,
// and the whole-chip verify then finds 1000 reading 0000's byte through the alias.
TEST_F(ChipCheck, ForceGoesOnWithTheNamedChip) {
  JobRun run = Sim("at89c51", "--device=at89c52 --force write " + File("fw.hex"));
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("verify error at 1000"), std::string::npos) << run.err;
  EXPECT_EQ(Image()[0], 0x12);
  // Forced on an empty socket the erase goes on, but what reads FF before and after and
  // takes no byte is not called erased.
  run = Sim("at89c51 --sim-signature=none", "--device=at89c51 --force erase");
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("erase: not proven erased"), std::string::npos) << run.err;
}

// The commands that only read the chip read the signature first too: an empty socket
// reads as erased, so without it blank and verify of an erased file would pass with no
// chip there. Nothing is written: no file for read, nothing on the chip.
TEST_F(ChipCheck, ReadingCommandsRefuseAnEmptySocketAndAnotherChip) {
  // As long as the AT89C52 and all FF, so it is exactly what an empty socket would read as: a
  // verify without the signature check would match.
  Put(File("erased.bin"), std::string(8192, '\xFF'));
  struct Case {
    const char* what;
    const char* socket;
    // OUT and ERASED are placeholders for paths in the test's folder, which are known only at run
    // time; the loop puts them in.
    const char* job;
    const char* message;
  };
  const Case cases[] = {
      {"blank, empty socket", "at89c52 --sim-signature=none", "--device=at89c52 blank",
       "blank: expected an AT89C52 (--device), found no chip, signature FF FF FF; check that "
       "the chip is seated in the socket, pin 1 toward the lever; nothing written"},
      {"read, empty socket", "at89c52 --sim-signature=none", "--device=at89c52 read OUT",
       "read: expected an AT89C52 (--device), found no chip, signature FF FF FF"},
      {"verify, empty socket", "at89c52 --sim-signature=none", "--device=at89c52 verify ERASED",
       "verify: expected an AT89C52 (--device), found no chip, signature FF FF FF"},
      {"blank, the other chip", "at89c51", "--device=at89c52 blank",
       "blank: expected an AT89C52 (--device), found an AT89C51 (12 V programming), signature "
       "1E 51 FF"},
      {"read, the other chip", "at89c51", "--device=at89c52 read OUT",
       "read: expected an AT89C52 (--device), found an AT89C51"},
      {"verify, the other chip", "at89c51", "--device=at89c52 verify ERASED",
       "verify: expected an AT89C52 (--device), found an AT89C51"},
      {"read, an unknown chip", "at89c52 --sim-signature=123456", "--device=at89c52 read OUT",
       "read: expected an AT89C52 (--device), found an unknown chip, signature 12 34 56"},
      {"read, empty socket, no --device", "at89c52 --sim-signature=none", "read OUT",
       "read: found no chip, signature FF FF FF"},
      {"blank, empty socket, no --device", "at89c52 --sim-signature=none", "blank",
       "blank: found no chip, signature FF FF FF"},
      {"id, the other chip", "at89c51", "--device=at89c52 id",
       "id: expected an AT89C52 (--device), found an AT89C51 (12 V programming), signature "
       "1E 51 FF"},
      {"id, empty socket", "at89c52 --sim-signature=none", "--device=at89c52 id",
       "id: expected an AT89C52 (--device), found no chip, signature FF FF FF"},
      {"id, the other chip, --force", "at89c51", "--device=at89c52 --force id",
       "id: expected an AT89C52 (--device), found an AT89C51"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(File("chip.img"));  // created erased, the size of the chip
    std::string job = c.job;
    // The search minds case, so the capitals cannot be found in a command or option. The 3 is the
    // length of OUT, as the 6 below is that of ERASED.
    if (const size_t at = job.find("OUT"); at != std::string::npos) {
      job.replace(at, 3, File("out.hex"));
    }
    if (const size_t at = job.find("ERASED"); at != std::string::npos) {
      job.replace(at, 6, File("erased.bin"));
    }
    const JobRun run = Sim(c.socket, job);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The refusal goes to standard error alone; even id prints no signature line on standard
    // output here.
    EXPECT_EQ(run.out, "");
    // The chip must be checked before the output file is made, or a refused read would leave a
    // file that looks like a result.
    EXPECT_FALSE(std::filesystem::exists(File("out.hex")));
    EXPECT_TRUE(Pulses().empty()) << Pulses().size() << " programming pulses";
  }
}

// With --force the chip named decides: an empty socket or an unknown chip is read as it.
TEST_F(ChipCheck, ForceReadsWhateverAnswersAsTheChipNamed) {
  // The third socket holds a real AT89C51 of 4 KB, yet all three runs below cover 0000-1FFF: the
  // range comes from the chip named, not from the one found.
  for (const char* socket :
       {"at89c52 --sim-signature=none", "at89c52 --sim-signature=123456", "at89c51"}) {
    SCOPED_TRACE(socket);
    std::filesystem::remove(File("chip.img"));
    // The right content is the same for each socket, so a file left from the round before would
    // hide a read that wrote nothing.
    std::filesystem::remove(File("out.bin"));
    JobRun run = Sim(socket, "--device=at89c52 --force read " + File("out.bin"));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("read: 8192 bytes 0000-1FFF into"), std::string::npos) << run.out;
    EXPECT_EQ(Slurp(File("out.bin")), std::string(8192, '\xFF'));
    run = Sim(socket, "--device=at89c52 --force blank");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("blank: 0000-1FFF blank"), std::string::npos) << run.out;
    // Verifies the file the read above has just made, so the read has to come first.
    run = Sim(socket, "--device=at89c52 --force verify " + File("out.bin"));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("verify: 8192 bytes 0000-1FFF match"), std::string::npos) << run.out;
  }
}

// The chip named and found: the reading commands do their work as before.
TEST_F(ChipCheck, ReadingCommandsWithTheRightChipGoOn) {
  std::vector<uint8_t> programmed = Erased(4096);
  // One byte other than FF is enough to tell a real read from that of an empty socket, and to make
  // the blank check below fail.
  programmed[0x123] = 0x5A;
  PutImage(programmed);
  JobRun run = Sim("at89c51", "--device=at89c51 read " + File("out.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Slurp(File("out.bin")), std::string(programmed.begin(), programmed.end()));
  run = Sim("at89c51", "--device=at89c51 verify " + File("out.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  run = Sim("at89c51", "--device=at89c51 blank");
  // A refused chip exits with 1 too. The message is what shows that the chip was accepted and the
  // check ran up to address 0123.
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("blank: not blank at 0123 (byte 5A)"), std::string::npos) << run.err;
}

TEST_F(ChipCheck, ReadKeepsThePermissionsOfTheFileItReplaces) {
  namespace fs = std::filesystem;
  PutImage(Erased(4096));
  Put(File("out.hex"), "old");
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(File("out.hex"), mode);
  const JobRun run = Sim("at89c51", "read --overwrite " + File("out.hex"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Slurp(File("out.hex")).substr(0, 9), ":10000000");
  EXPECT_EQ(fs::status(File("out.hex")).permissions(), mode);
}

// A folder where a file is meant is named as such, never read as an empty file (a verify
// would pass on an erased chip) nor taken for a lack of permission.
TEST_F(ChipCheck, AFolderIsNoFile) {
  std::filesystem::create_directory(File("folder"));
  for (const char* command : {"verify", "write", "read"}) {
    const JobRun run = Sim("at89c51", std::string(command) + " " + File("folder"));
    EXPECT_EQ(run.code, 3) << command;
    EXPECT_NE(run.err.find(File("folder") + ": it is a folder"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // The read must not have put a file in the folder's place.
  EXPECT_TRUE(std::filesystem::is_directory(File("folder")));
  EXPECT_TRUE(Pulses().empty());
}

// A file that gives no byte at all (an empty file, an end record alone) is refused: it
// is almost always a build that went wrong, and against an erased chip it would pass.
TEST_F(ChipCheck, AFileWithoutDataIsNoFileToVerify) {
  Put(File("empty.bin"), "");
  Put(File("eof.hex"), ":00000001FF\n");
  // Two ways to no data: a file of length zero, and a well-formed Intel HEX file whose only record
  // is the end.
  for (const char* name : {"empty.bin", "eof.hex"}) {
    const JobRun run = Sim("at89c51", std::string("verify ") + File(name));
    EXPECT_EQ(run.code, 3) << name;
    EXPECT_EQ(run.err, "r5x: " + File(name) + ": no data to verify\n");
  }
}

TEST_F(ChipCheck, IdNamesTheFiveVoltKindAndFailsOnAnEmptySocket) {
  JobRun run = Sim("at89c52 --sim-signature=1E5205", "id");
  // Just naming a 5 V chip is a success; the third signature byte, 05 instead of FF, is what tells
  // the kind.
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "1E 52 05  AT89C52 (5 V programming), on the simulated board\n");
  // The first run was on an 8 KB board. The two runs below are both on a 4 KB one and can share an
  // image.
  std::filesystem::remove(File("chip.img"));
  run = Sim("at89c51 --sim-signature=none", "id");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("FF FF FF  no chip"), std::string::npos) << run.err;
  run = Sim("at89c51 --sim-signature=123456", "id");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("12 34 56  unknown chip"), std::string::npos) << run.err;
}

// The 5 V kind is refused only where the chip would be changed; a plain read needs neither
// --device nor --force.
TEST_F(ChipCheck, ReadingAFiveVoltChipIsAllowed) {
  const JobRun run = Sim("at89c52 --sim-signature=1E5205", "read " + File("out.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Slurp(File("out.bin")).size(), 8192u);
}

// Each file is refused with its line, and nothing reaches the chip.
TEST_F(ChipCheck, StrictFilesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* name;
    // Every Intel HEX file here begins with a right record, 12 at 0000. A loader that programmed
    // record by record would have changed the chip before it met the fault.
    const char* content;
    const char* error;  // after "FILE:"
  };
  const Case cases[] = {
      {"sum.hex", ":0100000012ED\n:0100010034CB\n:00000001FF\n",
       "2: checksum CB is wrong (should be CA)"},
      {"type.hex", ":0100000012ED\n:0100000612E7\n:00000001FF\n", "2: unknown record type 06"},
      {"short.hex", ":0100000012ED\n:02000000AB\n:00000001FF\n", "2: byte count 02 does not"},
      {"digit.hex", ":0100000012ED\n:01000000X2ED\n:00000001FF\n", "2: 'X' is not a hexadecimal"},
      {"start.hex", ":0100000012ED\n0100000012ED\n:00000001FF\n", "2: an Intel HEX record"},
      {"outside.hex", ":0100000012ED\n\n:01100000AB44\n:00000001FF\n",
       "3: address 1000 is outside the AT89C51 (0000-0FFF)"},
      {"noend.hex", ":0100000012ED\n:0100010034CA\n", "3: no end-of-file record"},
      {"sum.s19", "S00600004844521B\nS104000012E9\nS9030000FB\n", "3: checksum FB is wrong"},
      {"type.s19", "S00600004844521B\nS404000012E9\nS9030000FC\n", "2: unknown record type S4"},
      {"count.s19", "S104000012E9\nS1050001C6\nS9030000FC\n", "2: byte count 05 does not"},
      {"outside.s19", "S104000012E9\nS2050010001DCD\nS9030000FC\n",
       "2: address 1000 is outside the AT89C51"},
      {"lower.s19", "S104000012E9\ns104000134C6\nS9030000FC\n", "2: an S-record must start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutImage(Erased(4096));
    Put(File(c.name), c.content);
    const JobRun run = Sim("at89c51", "write " + File(c.name));
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(run.err.find(File(c.name) + ":" + c.error), std::string::npos) << run.err;
    ExpectNothingWritten(4096);
  }
}

TEST_F(ChipCheck, ExitCodeForEachClassOfFailure) {
  // Address 1800 lies inside the AT89C52 (0000-1FFF) and outside the AT89C51 (0000-0FFF), so the
  // file is well formed and only too big for the smaller chip.
  Put(File("big.hex"), HexRecord(0x1800, {1}) + ":00000001FF\n");
  PutImage(Erased(4096));
  struct Case {
    const char* what;
    // The whole command line, as Run adds no simulated board: the rows choose their own, and info
    // needs none.
    std::string args;
    int code;
  };
  // The codes by class: 1 when the chip is not as the job needs it, 2 for a wrong command line, 3
  // for a file or folder, including the image and the trace, and 4 for the port.
  const Case cases[] = {
      {"success", "--simulate --instant id", 0},
      {"not blank", "--simulate=at89c51 --instant --image=" + File("prog.img") + " blank", 1},
      {"no chip", "--simulate --sim-signature=none --instant id", 1},
      {"unknown option", "--frobnicate id", 2},
      {"unknown command", "--simulate frob", 2},
      {"missing file", "--simulate --instant verify " + File("missing.hex"), 3},
      {"file too big for the chip",
       "--simulate --instant --device=at89c51 write " + File("big.hex"), 3},
      {"file too big for the chip found", "--simulate=at89c51 --instant write " + File("big.hex"),
       3},
      {"unwritable output", "--simulate --instant read " + File("no/such/dir/out.hex"), 3},
      {"image in a missing folder",
       "--simulate --instant --image=" + File("no/such/dir/chip.img") + " id", 3},
      {"trace in a missing folder",
       "--simulate --instant --trace=" + File("no/such/dir/trace.log") + " id", 3},
      {"port cannot be opened", "--port=" + File("no-such-parport") + " id", 4},
      {"a folder to verify", "--simulate --instant verify " + File("folder"), 3},
      {"a folder to write", "--simulate --instant write " + File("folder"), 3},
      {"a folder to describe", "info " + File("folder"), 3},
      {"a folder to read into", "--simulate --instant read " + File("folder"), 3},
      {"a file that gives no bytes to verify", "--simulate --instant verify " + File("eof.hex"), 3},
  };
  // The table holds only the paths. The folder, eof.hex and prog.img must exist before the loop
  // runs, or those rows would fail for another reason.
  std::filesystem::create_directory(File("folder"));
  Put(File("eof.hex"), ":00000001FF\n");
  std::vector<uint8_t> programmed = Erased(4096);
  programmed[7] = 0;
  Put(File("prog.img"), std::string(programmed.begin(), programmed.end()));
  for (const Case& c : cases) {
    const JobRun run = Run(c.args);
    EXPECT_EQ(run.code, c.code) << c.what << ": " << run.err;
  }
}

// The write job programs each byte with the same port sequence as the Program menu's
// program and verify, after Auto Program's erase and blank check.
TEST_F(ChipCheck, WriteTracesTheProgramSequenceOfTheMenu) {
  const std::vector<uint8_t> data{0x12, 0xFF, 0x00, 0x5A};
  Put(File("fw.hex"), HexRecord(0x0100, data) + ":00000001FF\n");
  ASSERT_EQ(Sim("at89c51", "--device=at89c51 write " + File("fw.hex")).code, 0);
  const std::string trace = Slurp(File("trace.log"));

  // The menu's Program on the same board: ProgramRange of the range, then CompareRange of
  // the whole chip, as the write compares it after the erase.
  SimClock clock(SimClock::Pace::Instant);
  SimBoard board(clock, DeviceType::AT89C51);
  PortBus bus;
  bus.Attach(kLptBases[0], board);
  std::ostringstream menuTrace;
  RecordingPort recorder(bus, clock);
  SetupChoices setup;
  setup.programDelayMs = 0;
  Adapter adapter(recorder, recorder, setup);
  SetAdapterBase(adapter, kLptBases[0]);
  ResetAdapter(adapter);
  ReadSignature(adapter);
  EraseChip(adapter);
  class Count : public TickSink {
   public:
    void Tick() override {}
  } ticks;
  BlankCheck(adapter, ticks, 0x100, 0x103);
  DataBuffer buffer{};
  buffer.fill(0xFF);
  std::copy(data.begin(), data.end(), buffer.begin() + 0x100);
  recorder.SetTrace(&menuTrace);
  ProgramRange(adapter, buffer, ticks, 0x100, 0x103, 0x100);
  CompareRange(adapter, buffer, ticks, 0, 0x0FFF, 0);
  recorder.SetTrace(nullptr);
  ASSERT_GT(menuTrace.str().size(), 1000u);
  EXPECT_NE(trace.find(menuTrace.str()), std::string::npos);
  // The erase pulse, then three bytes programmed (FF is skipped) with pulses of 1 ms.
  const std::vector<unsigned long> widths = PulseWidths(Pulses());
  EXPECT_EQ(widths, (std::vector<unsigned long>{500, 1, 1, 1}));
  EXPECT_EQ(board.chip().flash()[0x100], 0x12);
}

}  // namespace
