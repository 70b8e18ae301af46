// The check's stages on a simulated board in the test process, where the socket can hold
// a chip while the user claims it is empty, and the user can answer the questions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/check_job.h"
#include "support/sim_rig.h"

namespace {

struct Collected {
  std::string out;
  JobStreams streams;
  Collected() {
    streams.out = [this](const std::string& text) { out += text; };
    streams.err = [this](const std::string& text) { out += text; };
  }
};

int RunOn(SimRig& rig, const CliRequest& request, Collected& collected,
          const CheckPrompt& prompt = {}) {
  return RunCheck(request, {true, "the simulated board", ""},
                  Station{rig.bus, rig.clock, SimRig::kBase, "", "", nullptr, nullptr},
                  collected.streams, prompt);
}

TEST(CheckStages, TheAdapterStageRefusesWhenAChipAnswers) {
  SimRig rig(DeviceType::AT89C52);  // a chip in the socket, though the user says empty
  CliRequest request;
  request.command = CliCommand::Check;
  request.emptySocket = true;
  Collected collected;
  rig.board.RecordLatchWrites(true);
  EXPECT_EQ(RunOn(rig, request, collected), 1);
  EXPECT_NE(collected.out.find("a chip answers in the socket (signature 1E 52 FF)"),
            std::string::npos)
      << collected.out;
  // The data drive never came on, so nothing was driven against the chip's outputs.
  for (const SimBoard::LatchEvent& event : rig.board.LatchLog()) {
    if (event.latch == 4) {
      EXPECT_TRUE(event.value & 0x08) << "data drive switched on";
    }
  }
  EXPECT_EQ(rig.board.Contentions(), 0u);
}

// Any answer but an empty socket's (FF at every address, or that with a stuck-low line or
// two) keeps the data drive off: another maker's chip, one in backwards, a damaged one.
TEST(CheckStages, TheAdapterStageRefusesAnyAnswerButTheEmptySocketPattern) {
  const std::array<uint8_t, 3> answers[] = {
      {0xC0, 0xFF, 0xEE}, {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFE}, {0xF0, 0xF0, 0xF0}};
  for (const std::array<uint8_t, 3>& answer : answers) {
    SimRig rig(DeviceType::AT89C51);
    rig.board.chip().signature = answer;
    CliRequest request;
    request.command = CliCommand::Check;
    request.emptySocket = true;
    Collected collected;
    rig.board.RecordLatchWrites(true);
    EXPECT_EQ(RunOn(rig, request, collected), 1);
    EXPECT_NE(collected.out.find("a chip answers in the socket"), std::string::npos)
        << collected.out;
    for (const SimBoard::LatchEvent& event : rig.board.LatchLog()) {
      if (event.latch == 4) {
        EXPECT_TRUE(event.value & 0x08) << "data drive switched on";
      }
    }
  }
}

// An empty socket read through a stuck-low data line is still an empty socket: the stage
// runs and names the line.
TEST(CheckStages, AnEmptySocketSeenThroughAStuckLowLineIsTested) {
  SimRig rig(DeviceType::AT89C51);
  rig.board.faults.noChip = true;
  rig.board.faults.stuckLow = 0x01;
  CliRequest request;
  request.command = CliCommand::Check;
  request.emptySocket = true;
  Collected collected;
  EXPECT_EQ(RunOn(rig, request, collected), 1);
  EXPECT_NE(collected.out.find("P0.0 (socket pin 39) is stuck low"), std::string::npos)
      << collected.out;
}

TEST(CheckStages, OnATerminalEveryStageRunsAfterItsQuestion) {
  SimRig rig(DeviceType::AT89C51);
  CliRequest request;
  request.command = CliCommand::Check;
  Collected collected;
  std::vector<std::string> asked;
  const CheckPrompt prompt = [&](const std::string& question) {
    asked.push_back(question);
    rig.board.faults.noChip = asked.size() == 1;  // the user empties the socket, then fills it
    return true;
  };
  EXPECT_EQ(RunOn(rig, request, collected, prompt), 5) << collected.out;  // no self-test
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], kEmptySocketQuestion);
  EXPECT_EQ(asked[1], kInsertChipQuestion);
  EXPECT_NE(collected.out.find("adapter  ok"), std::string::npos) << collected.out;
  EXPECT_NE(collected.out.find("chip     ok      AT89C51"), std::string::npos) << collected.out;
}

// Nothing tested is no success.
TEST(CheckStages, QuittingAtAQuestionSkipsTheRest) {
  SimRig rig(DeviceType::AT89C51);
  CliRequest request;
  request.command = CliCommand::Check;
  Collected collected;
  EXPECT_EQ(RunOn(rig, request, collected, [](const std::string&) { return false; }), 5);
  EXPECT_NE(collected.out.find("stopped at the question"), std::string::npos) << collected.out;
  EXPECT_NE(collected.out.find("board    UNTESTED"), std::string::npos) << collected.out;
  EXPECT_NE(collected.out.find("adapter  skipped"), std::string::npos) << collected.out;
  EXPECT_NE(collected.out.find("chip     skipped"), std::string::npos) << collected.out;
}

}  // namespace
