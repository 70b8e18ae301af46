// Jobs on a gang of simulated boards: every command, the production loop, serial numbers, the log.

#include "production/gang_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <thread>

#include "cli/job_fixture.h"
#include "cli/sim_gang.h"
#include "cli/station_runner.h"
#include "shell/hardware.h"
#include "sim/sim_board.h"
#include "support/json_value.h"

using namespace r5x;

namespace {

// Fixture for gang jobs, driven in two ways. Some tests start the real binary through Run() and
// judge its exit code, its text and the image files. Others open the boards inside the test
// process, so that they can pull a chip from a socket in mid-job, watch the board's signals or
// answer the prompt from a lambda; these pass Stations() and Streams() to the job and read what it
// told from out and err. Ports are counted from 0 in gangPort(), but their names and image files
// count from 1: gangPort(1) is lpt2 and board2.img.
class GangJob : public JobTest {
 protected:
  // Reads the image file afresh on each call, so a test can take it between rounds and compare
  // what each round left on the chip.
  std::vector<uint8_t> ImageOf(const std::string& name) const {
    const std::string bytes = Slurp(File(name));
    return {bytes.begin(), bytes.end()};
  }
  // The size is cut to the image's length, so an image that is too short gives a shorter vector
  // and a failed comparison, not a read past its end.
  static std::vector<uint8_t> Head(const std::vector<uint8_t>& image, size_t size) {
    return {image.begin(),
            image.begin() + static_cast<std::ptrdiff_t>(std::min(size, image.size()))};
  }

  // Three instant AT89C52 boards, opened as the program opens a gang.
  std::unique_ptr<Hardware> OpenBoards(int count) const {
    // The order of the names is the order of the ports: the first image belongs to gangPort(0),
    // which reports as lpt1.
    std::vector<std::string> images;
    for (int i = 1; i <= count; ++i) images.push_back(File(Board(i)));
    return OpenSimulatedGang(images, DeviceType::AT89C52);
  }
  static std::string Board(int i) { return "board" + std::to_string(i) + ".img"; }

  // Makes the list of stations that a job runs on from the ports of an opened gang. The simulated
  // board is not among the fields passed on; a test that sets a fault or reads signals reaches it
  // through hw, which has to stay in scope while the job runs.
  static std::vector<Station> Stations(Hardware& hw) {
    std::vector<Station> stations;
    for (size_t i = 0; i < hw.gangSize(); ++i) {
      const Station port = hw.gangPort(i);
      stations.push_back({port.port, port.delay, port.base, port.name, port.where});
    }
    return stations;
  }

  // The request of the in-process write tests. It names the device, so the chip's size is known
  // before a signature is read, and it takes the firmware from fw.bin, which the test must have
  // made with PutFirmware() before the job starts.
  CliRequest WriteRequest() const {
    CliRequest request;
    request.command = CliCommand::Write;
    request.file = File("fw.bin");
    request.device = DeviceType::AT89C52;
    request.delayMs = 0;
    return request;
  }

  // Both callbacks hold `this` and append, so the streams must not outlive the fixture, and text
  // of an earlier job stays until the test clears it. A test that puts its own lambda in
  // streams.err has to append to err itself, or its later checks on err see nothing.
  JobStreams Streams() {
    JobStreams streams;
    streams.out = [this](const std::string& text) { out += text; };
    streams.err = [this](const std::string& text) { err += text; };
    return streams;
  }
  // What in-process jobs told, all ports mixed in the order it came. Jobs run through the binary
  // leave these empty: their text is in the JobRun.
  std::string out, err;
};

// 2048 bytes are 0x800, so the range told for each port ends at 07FF. The remaining 6144 bytes of
// the 8 KB chip are compared too, which shows that the write touched nothing behind the file.
TEST_F(GangJob, ThreeBoardsWrittenAtOnceEachImageHoldsTheFile) {
  const std::vector<uint8_t> data = PutFirmware(2048);
  const JobRun run = Run("--simulate=at89c52 --instant --delay=0 --image=" + File(Board(1)) +
                         " --image=" + File(Board(2)) + " --image=" + File(Board(3)) +
                         " --device=at89c52 write " + File("fw.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  for (int i = 1; i <= 3; ++i) {
    const std::vector<uint8_t> image = ImageOf(Board(i));
    // This has to stop the test when it fails: the slice from byte 2048 on would otherwise start
    // past the end of a short image.
    ASSERT_EQ(image.size(), 8192u) << i;
    EXPECT_EQ(Head(image, 2048), data) << i;
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 2048, image.end()), Erased(8192 - 2048)) << i;
    const std::string line =
        "lpt" + std::to_string(i) + ": write: 2048 bytes programmed 0000-07FF, verify ok";
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  }
}

// A failed port must neither stop its neighbours nor be hidden by their success: lpt1 and lpt3 get
// the whole file and their verdict on standard output, while lpt2's failure goes to standard error
// and sets the exit code.
TEST_F(GangJob, AnEmptySocketFailsItsPortWhileTheOthersSucceed) {
  const std::vector<uint8_t> data = PutFirmware(1024);
  auto hw = OpenBoards(3);
  ASSERT_NE(hw, nullptr);
  hw->gangPort(1).board->faults.noChip = true;
  // Default production options mean a single round with no serial number and no log, so the answer
  // function has nothing useful to say and gives no answer.
  const int code = RunGangWrite(WriteRequest(), {}, Stations(*hw), Streams(),
                                [] { return std::optional<std::string>(); });
  EXPECT_EQ(code, 1);  // the chip failed the job
  // The failed chip is not an error of the hardware: closing the gang still reports nothing.
  EXPECT_EQ(hw->Finish(), "");
  EXPECT_EQ(Head(ImageOf(Board(1)), 1024), data);
  EXPECT_EQ(ImageOf(Board(2)), Erased(8192));  // nothing reached the empty socket
  EXPECT_EQ(Head(ImageOf(Board(3)), 1024), data);
  EXPECT_NE(err.find("lpt2: write:"), std::string::npos) << err;
  // With no chip in the socket the three signature bytes read as FF, and the message shows them to
  // the operator.
  EXPECT_NE(err.find("FF FF FF"), std::string::npos) << err;
  EXPECT_NE(out.find("lpt1: write: 1024 bytes programmed 0000-03FF, verify ok"), std::string::npos);
  EXPECT_NE(out.find("lpt3: write: 1024 bytes programmed 0000-03FF, verify ok"), std::string::npos);
}

// The same failure through the command line, where --sim-signature=none stands in for the fault
// flag. Exit code 1 tells a chip failure from a refused command line (2) and from a file that
// cannot be used (3).
TEST_F(GangJob, EmptySocketThroughTheBinaryGivesExitCodeOne) {
  PutFirmware(256);
  const JobRun run =
      Run("--simulate=at89c52 --instant --sim-signature=none --image=" + File(Board(1)) +
          " --image=" + File(Board(2)) + " --device=at89c52 write " + File("fw.bin"));
  EXPECT_EQ(run.code, 1) << run.err;
}

// Four rounds, the second with an empty socket: the good chips get FIRST, FIRST+1 and
// FIRST+2, and the log tells each chip.
TEST_F(GangJob, TheLoopNumbersEachGoodChipAndLogsEveryChip) {
  // With one board, each round handles one chip, and entry i of images, of the answers and of the
  // log all belong to round i, counted from 0.
  const std::vector<uint8_t> data = PutFirmware(512);
  auto hw = OpenBoards(1);
  ASSERT_NE(hw, nullptr);
  SimBoard& board = *hw->gangPort(0).board;
  ProductionOptions production;
  production.repeat = true;
  // Place, width and first number: four bytes from 1FFC fill the chip up to its last address,
  // 1FFF, well clear of the 512 bytes of the file.
  production.serial = SerialNumber{0x1FFC, 4, 1000};
  production.logPath = File("batch.jsonl");
  std::vector<std::vector<uint8_t>> images;
  std::vector<bool> voltageOffWhileWaiting;
  // The question comes after a round, so three Enters start rounds two to four and the q after the
  // fourth ends the loop: four rounds, four questions.
  const std::vector<std::string> answers{"", "", "", "q"};
  size_t asked = 0;
  // Called between two rounds, which makes it the place to look at the round just ended and to set
  // up the next. The image is copied here because the next round writes to the same file.
  const ReadAnswer script = [&]() -> std::optional<std::string> {
    images.push_back(ImageOf(Board(1)));
    voltageOffWhileWaiting.push_back(!board.Signals().VppOn() && !board.Signals().SocketPowered());
    // On the first call asked is 0, so the second round finds the socket empty; the second call
    // sets the flag back to false, and the third round has a chip again.
    board.faults.noChip = asked == 0;  // the second round finds no chip
    // A fifth call would read past the end of answers, so the loop has to end at the q.
    return answers[asked++];
  };
  const int code = RunGangWrite(WriteRequest(), production, Stations(*hw), Streams(), script);
  // One bad chip in any round decides the exit code, even though the rounds after it were good.
  EXPECT_EQ(code, 1);
  ASSERT_EQ(images.size(), 4u);
  // The number lies in the chip with its highest byte first: 1000 is 03E8, stored as 00 00 03 E8
  // in 1FFC-1FFF.
  const auto serialIn = [](const std::vector<uint8_t>& image) {
    return (uint32_t{image[0x1FFC]} << 24) | (uint32_t{image[0x1FFD]} << 16) |
           (uint32_t{image[0x1FFE]} << 8) | image[0x1FFF];
  };
  EXPECT_EQ(serialIn(images[0]), 1000u);
  // The failed second round used up no number, so the third round gets 1001 and not 1002.
  // images[1] is left out, as that round had no chip to number.
  EXPECT_EQ(serialIn(images[2]), 1001u);
  EXPECT_EQ(serialIn(images[3]), 1002u);
  for (size_t round : {0u, 2u, 3u}) EXPECT_EQ(Head(images[round], 512), data) << round;
  for (bool off : voltageOffWhileWaiting) EXPECT_TRUE(off);
  // After each round: the bell and the prompt; at the end the summary.
  size_t prompts = 0;
  // The bell must come directly before the prompt to be counted. Each search starts one character
  // after the last hit, or it would find the same one for ever.
  for (size_t at = 0; (at = err.find(std::string("\a") + kNextChipPrompt, at)) != std::string::npos;
       ++at) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 4u);
  EXPECT_NE(out.find("lpt1: 3 good, 1 bad"), std::string::npos) << out;
  EXPECT_NE(out.find("per chip"), std::string::npos) << out;

  const std::vector<JsonValue> chips = ChipRecordLines(Slurp(File("batch.jsonl")));
  ASSERT_EQ(chips.size(), 4u);
  const char* results[] = {"ok", "failed", "ok", "ok"};
  const char* serials[] = {"1000", "", "1001", "1002"};
  // The checksum in the log is the sum of the file's bytes kept to 16 bits, written as four hex
  // digits. The serial number's bytes are not in it, so the good chips all show the same value
  // although their contents differ.
  uint16_t sum = 0;
  for (uint8_t b : data) sum = static_cast<uint16_t>(sum + b);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(chips[i]["port"].text, "lpt1");
    EXPECT_EQ(chips[i]["file"].text, File("fw.bin"));
    EXPECT_EQ(chips[i]["result"].text, results[i]) << i;
    // The chip that failed has an empty serial in its record, which agrees with its number going
    // to the next good chip.
    EXPECT_EQ(chips[i]["serial"].text, serials[i]) << i;
    EXPECT_EQ(chips[i]["signature"].text, i == 1 ? "FF FF FF" : "1E 52 FF") << i;
    EXPECT_EQ(chips[i]["seconds"].kind, JsonValue::Kind::Number);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%04X", sum);
    // The failed chip's checksum is left open; what its record must have is the FF FF FF signature
    // and a message that gives a reason.
    if (i != 1) {
      EXPECT_EQ(chips[i]["checksum"].text, checksum) << i;
    }
  }
  EXPECT_NE(chips[1]["message"].text, "");
}

// The chip on lpt1 goes missing once its file is programmed, so the number it was given
// does not program; lpt2's chip takes the next number. No number may be given to two
// good chips, and the good chips' numbers run from FIRST without a gap.
TEST_F(GangJob, ANumberThatDidNotProgramIsGivenAgainAndNeverTwice) {
  // Three rounds on two boards make six chips, and exactly one of them fails. So five numbers must
  // come out good, 500 to 504, whichever port took which.
  PutFirmware(256);
  auto hw = OpenBoards(2);
  ASSERT_NE(hw, nullptr);
  SimBoard& first = *hw->gangPort(0).board;
  ProductionOptions production;
  production.repeat = true;
  production.serial = SerialNumber{0x1FFE, 2, 500};
  production.logPath = File("batch.jsonl");
  JobStreams streams = Streams();
  bool removed = false;
  // The hook uses lpt1's own progress text as its timing: the chip disappears after the file's 256
  // bytes are in and before the number has been programmed. The removed flag lets this happen once
  // only; without it the chips of the later rounds would fail too.
  streams.err = [&](const std::string& text) {
    err += text;
    if (!removed && text.find("lpt1: program: 256 bytes") != std::string::npos) {
      first.faults.noChip = removed = true;
    }
  };
  const std::vector<std::string> answers{"", "", "q"};
  size_t asked = 0;
  std::vector<std::string> serials;  // of the good chips, as the log and the chip tell them
  // At each prompt the log and the chips are compared while the chips of that round are still on
  // the boards. After the last round it would be too late, since each round writes over the images
  // of the one before.
  const ReadAnswer script = [&]() -> std::optional<std::string> {
    const std::vector<JsonValue> chips = ChipRecordLines(Slurp(File("batch.jsonl")));
    // Each round adds one record per port, failed chips included: 2, 4 and then 6 records at the
    // three prompts.
    EXPECT_EQ(chips.size(), 2 * (asked + 1));
    // Only the last two records belong to the round just ended. The min keeps the subtraction from
    // wrapping below zero when the log has fewer than two.
    for (size_t i = chips.size() - std::min<size_t>(2, chips.size()); i < chips.size(); ++i) {
      if (chips[i]["result"].text != "ok") continue;
      const std::vector<uint8_t> image = ImageOf(Board(chips[i]["port"].text == "lpt1" ? 1 : 2));
      // Two bytes, high byte first: 500 is 01F4, so 1FFE holds 01 and 1FFF holds F4. The log must
      // name the number that is really in the chip.
      EXPECT_EQ(std::to_string(image[0x1FFE] << 8 | image[0x1FFF]), chips[i]["serial"].text);
      serials.push_back(chips[i]["serial"].text);
    }
    // The operator changes chips at this point, so neither socket may have programming voltage or
    // supply, and that includes the port whose chip was lost in mid-job.
    for (size_t i = 0; i < 2; ++i) {
      const BoardSignals signals = hw->gangPort(i).board->Signals();
      EXPECT_FALSE(signals.VppOn() || signals.SocketPowered())
          << "lpt" << i + 1 << " at the prompt";
    }
    first.faults.noChip = false;  // a chip back in lpt1's socket
    return answers[asked++];
  };
  RunGangWrite(WriteRequest(), production, Stations(*hw), streams, script);
  // The two ports may take their numbers in either order, so the list is sorted before the
  // comparison. Sorting as text is enough because all the numbers have three digits. A number
  // given twice or left out would still show as a difference.
  std::sort(serials.begin(), serials.end());
  const std::vector<std::string> expected{"500", "501", "502", "503", "504"};
  EXPECT_EQ(serials, expected) << err;
}

// The log holds each chip as soon as it has ended: lpt2's empty socket is in it while
// lpt1 is still programming, so a batch cut short still tells every chip that ended.
TEST_F(GangJob, AChipIsLoggedAsItEndsNotWhenTheRoundEnds) {
  // A single round in which lpt2 fails early on its empty socket while lpt1 has a file to program,
  // so the two chips end at clearly different times.
  PutFirmware(256);
  auto hw = OpenBoards(2);
  ASSERT_NE(hw, nullptr);
  hw->gangPort(1).board->faults.noChip = true;
  ProductionOptions production;
  production.logPath = File("batch.jsonl");
  JobStreams streams = Streams();
  bool loggedWhileLpt1Ran = false;
  // Holds lpt1 inside its own progress message until lpt2's record is in the log file, for two
  // seconds at most. lpt1 cannot end in that time, so a log written only at the end of the round
  // would leave loggedWhileLpt1Ran false. lpt2's record has to reach the file without waiting for
  // this callback to return.
  streams.err = [&](const std::string& text) {
    err += text;
    if (text.find("lpt1: program: 256 bytes") == std::string::npos) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!loggedWhileLpt1Ran && std::chrono::steady_clock::now() < deadline) {
      loggedWhileLpt1Ran = Slurp(File("batch.jsonl")).find("\"lpt2\"") != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  EXPECT_EQ(RunGangWrite(WriteRequest(), production, Stations(*hw), streams,
                         [] { return std::optional<std::string>(); }),
            1);
  EXPECT_TRUE(loggedWhileLpt1Ran) << Slurp(File("batch.jsonl"));
  std::istringstream log(Slurp(File("batch.jsonl")));
  // Keyed by port, because the order of the lines follows the order in which the chips end and not
  // the order of the ports.
  std::map<std::string, std::string> results;
  for (std::string line; std::getline(log, line);) {
    const auto json = ParseJson(line);
    ASSERT_TRUE(json) << line;
    results[(*json)["port"].text] = (*json)["result"].text;
  }
  const std::map<std::string, std::string> expected{{"lpt1", "ok"}, {"lpt2", "failed"}};
  EXPECT_EQ(results, expected);
}

// The 512 bytes of the file fill 0000-01FF. A four-byte number at 01FE would take 01FE-0201 and so
// replace the file's last two bytes.
TEST_F(GangJob, SerialOverTheFileIsRefusedBeforeAnythingIsWritten) {
  PutFirmware(512);
  const JobRun run = Run("--simulate=at89c52 --instant --image=" + File(Board(1)) +
                         " --device=at89c52 write " + File("fw.bin") + " --serial=01FE,4,1");
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find("overlaps the file"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(File(Board(1))));  // a refused job leaves no new image
}

// Without --device the chip's size is not known before its signature, but a number over
// the file's bytes, or past the largest chip, is refused before any adapter is touched.
TEST_F(GangJob, WithoutADeviceASerialPlaceThatFitsNoChipIsRefusedBeforeAnyPortRuns) {
  PutFirmware(512);
  // The first place runs into the file, as 01FE lies below its end at 01FF. The second is clear of
  // the file but takes 1FFE-2001, two bytes past the last address of an 8 KB chip.
  for (const char* serial : {"01FE,4,1", "1FFE,4,1"}) {
    const JobRun run = Run("--simulate=at89c52 --instant --trace=" + File("trace.log") +
                           " --image=" + File(Board(1)) + " --image=" + File(Board(2)) + " write " +
                           File("fw.bin") + " --repeat --serial=" + serial);
    EXPECT_EQ(run.code, 2) << serial << ": " << run.err;
    EXPECT_NE(run.err.find("--serial"), std::string::npos) << run.err;
    // A port name in the text would mean that the refusal came from a port's own job, and so once
    // for each port.
    EXPECT_EQ(run.err.find("lpt"), std::string::npos) << serial << ": told once\n" << run.err;
    EXPECT_TRUE(Slurp(File("trace.log")).empty()) << serial << ": no port was touched";
  }
}

// One byte holds at most 255. The first chip gets that number, and the next one, 256, has no room,
// so the loop must end by itself: the answer function presses Enter every time and would start
// rounds for ever.
TEST_F(GangJob, UsedUpSerialNumbersEndTheLoopBeforeTheRound) {
  PutFirmware(16);
  auto hw = OpenBoards(1);
  ASSERT_NE(hw, nullptr);
  ProductionOptions production;
  production.repeat = true;
  production.serial = SerialNumber{0x1FFF, 1, 255};
  const int code = RunGangWrite(WriteRequest(), production, Stations(*hw), Streams(),
                                [] { return std::optional<std::string>(""); });
  EXPECT_EQ(code, 0);  // every chip was good: the numbers running out ends the loop
  EXPECT_NE(err.find("256 does not fit"), std::string::npos) << err;
  EXPECT_NE(out.find("lpt1: 1 good, 0 bad"), std::string::npos) << out;
}

// --repeat belongs to writing. With blank it is a usage error, exit code 2, and the message says
// which command it goes with.
TEST_F(GangJob, ProductionOptionsWithAnotherCommandAreRefused) {
  const JobRun run = Run("--simulate --instant --image=" + File(Board(1)) +
                         " --image=" + File(Board(2)) + " blank --repeat");
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("write only"), std::string::npos) << run.err;
}

// Every device command on three boards at once: each port tells its verdict under its
// name, and each board's image shows the command's work.
struct GangCommandCase {
  // Becomes the last part of the test's name, so it has to be unique among the cases and made of
  // letters and digits.
  const char* name;
  const char* command;  // " FILE" is the firmware file
  bool loaded;          // the boards hold the firmware before the job
  // "FILE" in it stands for the full path of the firmware file, as in the command.
  const char* verdict;  // what each port tells after its name
  bool erasedAfter;     // else the boards hold the firmware after the job
  // The text of the .lock file next to each image after the job, without its line end; empty when
  // no lock bit is programmed.
  const char* lockBits;
};

// The parameter interface is added to GangJob, so the cases use the same helpers and scratch
// folder as the plain tests.
class GangCommand : public GangJob, public ::testing::WithParamInterface<GangCommandCase> {};

TEST_P(GangCommand, RunsOnEveryBoardAndTellsEachPort) {
  const GangCommandCase& c = GetParam();
  const std::vector<uint8_t> data = PutFirmware(256);
  // The firmware followed by FF up to the full 8 KB. It serves both as the chip's contents before
  // a job and as what a write of the 256 bytes to an erased chip must give, so one comparison
  // covers both.
  std::vector<uint8_t> loaded = Erased(8192);
  std::copy(data.begin(), data.end(), loaded.begin());
  for (int i = 1; i <= 3; ++i) {
    // Without a file the board starts on a new, erased image, which is what the blank check and
    // the write need.
    if (c.loaded) Put(File(Board(i)), std::string(loaded.begin(), loaded.end()));
  }
  std::string command = c.command;
  if (const size_t at = command.find(" FILE"); at != std::string::npos) {
    // Five characters are replaced, as the blank before FILE is part of the match and is put back
    // with the path. In the verdict below only the four letters are replaced.
    command.replace(at, 5, " " + File("fw.bin"));
  }
  const JobRun run =
      Run("--simulate=at89c52 --instant --delay=0 --image=" + File(Board(1)) +
          " --image=" + File(Board(2)) + " --image=" + File(Board(3)) + " " + command);
  EXPECT_EQ(run.code, 0) << run.err;
  std::string verdict = c.verdict;
  if (const size_t at = verdict.find("FILE"); at != std::string::npos) {
    verdict.replace(at, 4, File("fw.bin"));
  }
  for (int i = 1; i <= 3; ++i) {
    const std::string line = "lpt" + std::to_string(i) + ": " + verdict;
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(ImageOf(Board(i)), c.erasedAfter ? Erased(8192) : loaded) << i;
    // The .lock file is expected after each command, even one that programs no lock bit: then it
    // holds just the line end.
    EXPECT_EQ(Slurp(File(Board(i)) + ".lock"), std::string(c.lockBits) + "\n") << i;
  }
}

// Write and Lock name the device on the command line; the other commands learn the chip from its
// signature. "lock 2" means up to level 2, so LB1 and LB2 are both programmed.
INSTANTIATE_TEST_SUITE_P(
    EachCommand, GangCommand,
    ::testing::Values(
        GangCommandCase{"Id", "id", true, "1E 52 FF  AT89C52 (12 V programming)", false, ""},
        GangCommandCase{"Blank", "blank", false, "blank: 0000-1FFF blank", true, ""},
        GangCommandCase{"Erase", "erase", true, "erase: chip erased", true, ""},
        GangCommandCase{"Verify", "verify FILE", true, "verify: 8192 bytes 0000-1FFF match FILE",
                        false, ""},
        GangCommandCase{"Write", "--device=at89c52 write FILE", false,
                        "write: 256 bytes programmed 0000-00FF, verify ok", false, ""},
        GangCommandCase{"Lock", "--device=at89c52 lock 2", true,
                        "lock: lock bits 1 to 2 programmed", false, "LB1 LB2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GangJob, ReadOnSeveralPortsWritesAFilePerPort) {
  std::vector<std::vector<uint8_t>> images;
  for (int i = 1; i <= 3; ++i) {
    std::vector<uint8_t> image(8192);
    // The contents differ from board to board, so files swapped between ports would be noticed:
    // board 1 starts 01 02 03, board 2 starts 02 04 06, board 3 starts 03 06 09.
    for (size_t a = 0; a < image.size(); ++a) image[a] = static_cast<uint8_t>(a * i + i);
    Put(File(Board(i)), std::string(image.begin(), image.end()));
    images.push_back(image);
  }
  const std::string boards = "--simulate=at89c52 --instant --image=" + File(Board(1)) +
                             " --image=" + File(Board(2)) + " --image=" + File(Board(3));
  const JobRun run = Run(boards + " read " + File("chip.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  // With several ports the name given is only a pattern: chip.bin itself is not made, just
  // chip-lpt1.bin to chip-lpt3.bin.
  EXPECT_FALSE(std::filesystem::exists(File("chip.bin")));
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "chip-lpt" + std::to_string(i) + ".bin";
    EXPECT_EQ(ImageOf(name), images[static_cast<size_t>(i - 1)]) << name;
    EXPECT_NE(run.out.find("lpt" + std::to_string(i) + ": read: 8192 bytes 0000-1FFF into " +
                           File(name) + " (binary)"),
              std::string::npos)
        << run.out;
  }
  // The extension still gives the format; the file reads back as each board's chip.
  const JobRun hex = Run(boards + " --range=0000-00FF read " + File("chip.hex"));
  ASSERT_EQ(hex.code, 0) << hex.err;
  for (int i = 1; i <= 3; ++i) {
    const std::string name = File("chip-lpt" + std::to_string(i) + ".hex");
    EXPECT_EQ(Slurp(name).substr(0, 1), ":") << name;
    const JobRun verify = Run("--simulate=at89c52 --instant --image=" + File(Board(i)) +
                              " --range=0000-00FF verify " + name);
    EXPECT_EQ(verify.code, 0) << name << ": " << verify.err;
  }
}

// The port goes before the last dot of the file's own name: fw.v1.bin keeps its .v1. A dot in a
// folder's name (a.b/fw) or at the start of the file's name (.chip) begins no extension, so there
// the port goes at the end.
TEST(PortFileName, PutsThePortBeforeTheExtension) {
  const struct {
    const char* file;
    const char* named;
  } cases[] = {
      {"fw.hex", "fw-lpt2.hex"},         {"fw", "fw-lpt2"},
      {"out/fw.s19", "out/fw-lpt2.s19"}, {"a.b/fw", "a.b/fw-lpt2"},
      {"fw.v1.bin", "fw.v1-lpt2.bin"},   {"/tmp/.chip", "/tmp/.chip-lpt2"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortFileName(c.file, "lpt2"), c.named) << c.file;
}

// One empty socket among three: that port fails, the two others do their job, and the
// exit code is the chip failure's.
TEST_F(GangJob, AnEmptySocketFailsEachReadingCommandOnItsPortOnly) {
  // Blank and verify run both with and without a named device, since an empty socket is found in
  // different ways: with a device named the message says which chip was expected, without one it
  // only has to come from the right port and command.
  const std::vector<uint8_t> data = PutFirmware(256);
  std::vector<uint8_t> loaded = Erased(8192);
  std::copy(data.begin(), data.end(), loaded.begin());
  const struct {
    CliCommand command;
    std::optional<DeviceType> device;  // an empty socket fails with the chip named too
    bool loaded;
    const char* good;
    const char* bad;
  } cases[] = {
      {CliCommand::Blank, std::nullopt, false, "blank: 0000-1FFF blank", "lpt2: blank: "},
      {CliCommand::Verify, std::nullopt, true, "verify: 8192 bytes 0000-1FFF match",
       "lpt2: verify: "},
      {CliCommand::Blank, DeviceType::AT89C52, false, "blank: 0000-1FFF blank",
       "lpt2: blank: expected an AT89C52"},
      {CliCommand::Verify, DeviceType::AT89C52, true, "verify: 8192 bytes 0000-1FFF match",
       "lpt2: verify: expected an AT89C52"},
      {CliCommand::Read, DeviceType::AT89C52, true, "read: 8192 bytes 0000-1FFF into",
       "lpt2: read: expected an AT89C52"},
  };
  for (const auto& c : cases) {
    // All cases share the fixture's two strings; text left from the case before could satisfy a
    // search in this one.
    out.clear();
    err.clear();
    for (int i = 1; i <= 3; ++i) {
      const std::vector<uint8_t> image = c.loaded ? loaded : Erased(8192);
      Put(File(Board(i)), std::string(image.begin(), image.end()));
    }
    // The images are put in place first, so that the boards open on this case's contents and not
    // on those of the case before.
    auto hw = OpenBoards(3);
    ASSERT_NE(hw, nullptr);
    hw->gangPort(1).board->faults.noChip = true;
    CliRequest request;
    request.command = c.command;
    request.device = c.device;
    // For read this is the file to make, and each port puts its name into it; verify takes the
    // firmware from it. Blank uses no file.
    request.file = File(c.command == CliCommand::Read ? "out.bin" : "fw.bin");
    const int code = RunOnStations(request, Stations(*hw), Streams(), nullptr, /*alone=*/false);
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(hw->Finish(), "");
    const std::string name = CommandName(c.command);
    EXPECT_NE(out.find(std::string("lpt1: ") + c.good), std::string::npos) << name << out;
    EXPECT_NE(out.find(std::string("lpt3: ") + c.good), std::string::npos) << name << out;
    // The failed port says nothing on standard output, so a script that reads the verdicts there
    // does not take lpt2 for done.
    EXPECT_EQ(out.find("lpt2:"), std::string::npos) << name << out;
    EXPECT_NE(err.find(c.bad), std::string::npos) << name << err;
    EXPECT_NE(err.find("FF FF FF"), std::string::npos) << name << err;
    if (c.command == CliCommand::Read) {
      EXPECT_TRUE(std::filesystem::exists(File("out-lpt1.bin")));
      // A port that could not read its chip leaves no file behind that could pass for the contents
      // of a chip.
      EXPECT_FALSE(std::filesystem::exists(File("out-lpt2.bin")));
    }
  }
}

// The file is common to all ports, so it is a single failure with exit code 3. The second search
// starts just after the first hit and must find nothing, which shows that the path is told once
// and not once per port.
TEST_F(GangJob, AFileThatCannotBeReadIsToldOnceAndNoPortRuns) {
  const JobRun run = Run("--simulate=at89c52 --instant --image=" + File(Board(1)) +
                         " --image=" + File(Board(2)) + " verify " + File("missing.hex"));
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_EQ(run.err.find("lpt"), std::string::npos) << run.err;
  const size_t first = run.err.find(File("missing.hex"));
  ASSERT_NE(first, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(File("missing.hex"), first + 1), std::string::npos) << run.err;
}

// The ports run at the same time and may end in any order, yet the objects come in the order lpt1,
// lpt2, lpt3. Each line of standard output has to parse, so no plain progress text may be mixed
// in.
TEST_F(GangJob, JsonGivesOneObjectPerPortInPortOrder) {
  const JobRun run =
      Run("--simulate=at89c52 --instant --image=" + File(Board(1)) + " --image=" + File(Board(2)) +
          " --image=" + File(Board(3)) + " --json blank");
  EXPECT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<JsonValue> ports;
  for (std::string line; std::getline(lines, line);) {
    const auto json = ParseJson(line);
    ASSERT_TRUE(json) << line;
    ports.push_back(*json);
  }
  ASSERT_EQ(ports.size(), 3u) << run.out;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ports[i]["port"].text, "lpt" + std::to_string(i + 1));
    EXPECT_EQ(ports[i]["command"].text, "blank");
    EXPECT_EQ(ports[i]["chip"].text, "AT89C52");
    EXPECT_EQ(ports[i]["result"].text, "ok");
  }
}

// A write goes through the production code and not the path of the other commands, so its objects
// are checked separately. 64 bytes give the range 0000-003F.
TEST_F(GangJob, JsonOfAGangWriteGivesOneObjectPerChip) {
  PutFirmware(64);
  const JobRun run =
      Run("--simulate=at89c52 --instant --delay=0 --image=" + File(Board(1)) +
          " --image=" + File(Board(2)) + " --json --device=at89c52 write " + File("fw.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<JsonValue> chips;
  for (std::string line; std::getline(lines, line);) {
    const auto json = ParseJson(line);
    ASSERT_TRUE(json) << line;
    chips.push_back(*json);
  }
  ASSERT_EQ(chips.size(), 2u) << run.out;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(chips[i]["port"].text, "lpt" + std::to_string(i + 1));
    EXPECT_EQ(chips[i]["command"].text, "write");
    EXPECT_EQ(chips[i]["range"].text, "0000-003F");
    EXPECT_EQ(chips[i]["result"].text, "ok");
  }
}

// At the prompt the chips can be changed: the trace, written out before r5x waits for the
// operator, ends with every adapter safe, and Enter and then the end of the input give a
// second round and the summary.
TEST_F(GangJob, AtThePromptTheTraceShowsEveryAdapterSafe) {
  PutFirmware(256);
  const std::string errFile = File("stderr.txt");
  // The strings must live until the exec, because argv only points into them.
  const std::vector<std::string> args{R5X_BINARY,
                                      "--simulate=at89c52",
                                      "--instant",
                                      "--image=" + File(Board(1)),
                                      "--image=" + File(Board(2)),
                                      "--trace=" + File("trace.log"),
                                      "--delay=0",
                                      "--device=at89c52",
                                      "write",
                                      File("fw.bin"),
                                      "--repeat"};
  // The pipe is the operator's keyboard: a line end written to it is Enter, and closing it is the
  // end of the input. The child has to close its copy of the write end, or it would keep its own
  // input open and never see that end.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFd, STDERR_FILENO);
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  // Counts the prompts in the error file read afresh, which is how the test follows the progress
  // of a process it cannot look into.
  const auto prompts = [&] {
    const std::string text = Slurp(errFile);
    size_t count = 0;
    for (size_t at = 0; (at = text.find(kNextChipPrompt, at)) != std::string::npos; ++at) ++count;
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (prompts() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(prompts(), 1u) << Slurp(errFile);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // r5x waits for the answer
  const std::string trace = Slurp(File("trace.log"));
  EXPECT_EQ(trace.back(), '\n') << "the trace is written out to its last line";
  const auto boards = ReplayByPort(trace);
  ASSERT_EQ(boards.size(), 2u) << trace.substr(trace.size() - std::min<size_t>(200, trace.size()));
  for (const auto& [name, replay] : boards) ExpectAdapterSafe(replay, name + ": ");
  // This Enter answers the first prompt and starts the second round. The close that follows leaves
  // the second prompt with an ended input, which ends the loop in the ordinary way with exit code
  // 0.
  ASSERT_EQ(::write(input[1], "\n", 1), 1);
  ::close(input[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Slurp(errFile);
  EXPECT_EQ(prompts(), 2u) << Slurp(errFile);
}

// On a terminal, an Enter typed while a round runs is not the answer to the question that
// comes after it: a round starts only for a key pressed once the chips could be changed.
TEST_F(GangJob, KeysTypedDuringARoundDoNotStartTheNext) {
  PutFirmware(256);
  const std::vector<std::string> args{R5X_BINARY,
                                      "--simulate=at89c52",
                                      "--instant",
                                      "--image=" + File(Board(1)),
                                      "--image=" + File(Board(2)),
                                      "--delay=0",
                                      "--device=at89c52",
                                      "write",
                                      File("fw.bin"),
                                      "--repeat"};
  int master = -1;
  // The child gets a terminal for its input, output and errors, as an operator's session has; keys
  // typed ahead wait in the terminal, and how r5x treats them can be seen. All its text arrives
  // mixed on master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ASSERT_EQ(::write(master, "\n", 1), 1);  // typed ahead, while the first round runs
  std::string screen;
  // Collects the screen for the given time. The 20 ms poll keeps a silent program from blocking
  // the test, and a read that gives nothing means the other side has gone, so it returns early.
  const auto readFor = [&](std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      pollfd fd{master, POLLIN, 0};
      if (::poll(&fd, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      screen.append(buffer, static_cast<size_t>(n));
    }
  };
  const auto prompts = [&] {
    size_t count = 0;
    for (size_t at = 0; (at = screen.find(kNextChipPrompt, at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  };
  // Waits up to about 10 seconds for the first prompt, then another half second. If the early
  // Enter had been taken as the answer, the second round would run in that time and a second
  // prompt would show.
  for (int i = 0; i < 100 && prompts() == 0; ++i) readFor(std::chrono::milliseconds(100));
  readFor(std::chrono::milliseconds(500));
  EXPECT_EQ(prompts(), 1u) << screen;
  // Typed after the prompt, so this one counts. Reading goes on afterwards to get the summary,
  // which must name one chip only: proof that no second round ran.
  ASSERT_EQ(::write(master, "q\n", 2), 2);
  readFor(std::chrono::milliseconds(1000));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_NE(screen.find("lpt1: 1 good, 0 bad"), std::string::npos) << screen;
}

TEST_F(GangJob, AStopSignalDuringAGangRunLeavesEveryAdapterSafe) {
  PutFirmware(1024);
  const std::string errFile = File("stderr.txt");
  // Unlike the other jobs here this one runs without --instant, so that programming takes long
  // enough for the signal to arrive in the middle of it.
  const std::vector<std::string> args{R5X_BINARY,
                                      "--simulate=at89c52",
                                      "--image=" + File(Board(1)),
                                      "--image=" + File(Board(2)),
                                      "--image=" + File(Board(3)),
                                      "--trace=" + File("trace.log"),
                                      "--delay=4",
                                      "--device=at89c52",
                                      "write",
                                      File("fw.bin")};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFd, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Every port past its blank check; a second and a half later the first bytes are in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // True once all three ports have told their blank check; only then is each of them about to
  // program, so the signal finds no port that has yet to start.
  const auto blanks = [&] {
    const std::string text = Slurp(errFile);
    return text.find("lpt1: blank:") != std::string::npos &&
           text.find("lpt2: blank:") != std::string::npos &&
           text.find("lpt3: blank:") != std::string::npos;
  };
  while (!blanks() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The process must end by its own exit and not be killed by the signal, because only then has it
  // had the chance to switch the adapters off. The code is 128 + 15, 143.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_NE(Slurp(errFile).find("every adapter was made safe"), std::string::npos)
      << Slurp(errFile);
  // The trace is played back for each port, and the latches are looked at as the last write left
  // them. In each of the five masks a set bit is the safe state, so a bit that is clear means
  // something was left on or, for ALE/PROG, held low.
  auto boards = ReplayByPort(Slurp(File("trace.log")));
  ASSERT_EQ(boards.size(), 3u);
  for (auto& [name, replay] : boards) {
    EXPECT_TRUE(replay.latch(1) & 0x40) << name << ": programming voltage still on";
    EXPECT_TRUE(replay.latch(1) & 0x80) << name << ": ALE/PROG low";
    EXPECT_TRUE(replay.latch(3) & 0x20) << name << ": Enable A on";
    EXPECT_TRUE(replay.latch(4) & 0x08) << name << ": data drive on";
    EXPECT_TRUE(replay.latch(4) & 0x40) << name << ": Enable B on";
  }
  for (int i = 1; i <= 3; ++i) {
    const std::vector<uint8_t> image = ImageOf(Board(i));
    // Shows that the stop came after programming had begun on each board. Without this the latch
    // checks could pass on a job that had never switched the voltage on.
    EXPECT_NE(image, Erased(8192)) << "board " << i << " had begun programming";
  }
}

}  // namespace
