/*
 * Turns stage records into text: aligned lines for a person and one JSON object for a script.
 * StageLine and StagesJson take the stages as given, without sorting them or filling gaps.
 * Untested turns the proven flags into the list that StagesJson prints and builds its message
 * from.
 */
#include "cli/check_stage.h"

#include "cli/exit_codes.h"
#include "cli/report.h"

namespace r5x {

namespace {
const char* ResultWord(StageResult result) {
  switch (result) {
    case StageResult::Ok:
      return "ok";
    case StageResult::Fail:
      return "FAIL";
    default:
      return "skipped";
  }
}

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (size_t i = 0; i < texts.size(); ++i)
    json.append(i == 0 ? "" : ",").append(JsonString(texts[i]));
  return json + "]";
}

const char* ResultOf(int code) {
  if (code == ToInt(ExitCode::Ok)) return "ok";
  return code == ToInt(ExitCode::Untested) ? "untested" : "failed";
}

// What the check found, in one line for the JSON: the failing stage's finding, or the
// board's verdict.
std::string CheckMessage(const std::vector<CheckStage>& stages, int code,
                         const std::vector<std::string>& untested) {
  // The first failed stage in the given order wins; later failures show only in the stages list.
  // The last return serves a run with no failed stage and a code other than Ok.
  for (const CheckStage& s : stages) {
    if (s.result == StageResult::Fail) return s.name + ": " + s.detail;
  }
  if (code == ToInt(ExitCode::Ok)) return "the board programs";
  std::string text = "not proven to program; not tested: ";
  for (size_t i = 0; i < untested.size(); ++i) text += (i == 0 ? "" : "; ") + untested[i];
  return text;
}
}  // namespace

int StageOrder(const std::string& name) {
  for (size_t i = 0; i < kStageNames.size(); ++i) {
    if (name == kStageNames[i]) return static_cast<int>(i);
  }
  return static_cast<int>(kStageNames.size());
}

std::vector<std::string> Untested(const Proven& proven) {
  // The flags are read one by one: programs being true does not clear the other two, so a passed
  // self-test must be recorded in all three.
  std::vector<std::string> left;
  if (!proven.dataPath)
    left.push_back("the data path with the socket empty (check --empty-socket)");
  if (!proven.chip) left.push_back("the chip's signature (check with a chip in the socket)");
  if (!proven.programs) {
    left.push_back("the address lines, mode pins, ALE/PROG and 12 V (check --test-chip)");
  }
  return left;
}

std::string Padded(const std::string& text, size_t width) {
  // A text that fills the width still gets a blank, so columns cannot run together: "ok" at 8 gets
  // six blanks, "UNTESTED" at 8 gets one.
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string StageLine(const CheckStage& stage) {
  // The columns take 9 and 8 characters, which is why further findings are indented by 17 and the
  // next step by 9. Without a detail the line would end in padding, so trailing blanks are cut.
  std::string line = Padded(stage.name, 9) + Padded(ResultWord(stage.result), 8) + stage.detail;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += "\n";
  for (const std::string& more : stage.more) line += std::string(17, ' ') + more + "\n";
  if (stage.result != StageResult::Ok && !stage.next.empty()) {
    line += std::string(9, ' ') + "next: " + stage.next + "\n";
  }
  return line;
}

std::string StagesJson(const std::vector<CheckStage>& stages, int code,
                       const std::vector<std::string>& untested, const std::string& where,
                       const std::string& port) {
  // Empty values differ by key: port and more are left out, next and where are written as null.
  std::string json = "{\"command\":\"check\"," +
                     (port.empty() ? std::string() : "\"port\":" + JsonString(port) + ",") +
                     "\"stages\":[";
  for (size_t i = 0; i < stages.size(); ++i) {
    const CheckStage& s = stages[i];
    json += (i == 0 ? "" : ",");
    json += "{\"stage\":" + JsonString(s.name) + ",\"result\":" +
            JsonString(s.result == StageResult::Fail ? "failed" : ResultWord(s.result)) +
            ",\"detail\":" + JsonString(s.detail) +
            ",\"next\":" + (s.next.empty() ? std::string("null") : JsonString(s.next)) +
            (s.more.empty() ? "" : ",\"more\":" + JsonStrings(s.more)) + "}";
  }
  return json + "],\"result\":" + JsonString(ResultOf(code)) +
         ",\"untested\":" + JsonStrings(untested) +
         ",\"message\":" + JsonString(CheckMessage(stages, code, untested)) +
         ",\"where\":" + (where.empty() ? std::string("null") : JsonString(where)) +
         ",\"exit_code\":" + std::to_string(code) + "}\n";
}

}  // namespace r5x
