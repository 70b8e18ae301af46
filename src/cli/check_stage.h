#pragma once
// The stages of `r5x check` as records: what each found, and how a stage's line, the
// "board" line and the JSON object are written from them.

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace r5x {

enum class StageResult { Ok, Fail, Skipped };

struct CheckStage {
  CheckStage() = default;
  CheckStage(std::string name_, StageResult result_, std::string detail_, std::string next_,
             std::vector<std::string> more_ = {})
      : name(std::move(name_)),
        result(result_),
        detail(std::move(detail_)),
        next(std::move(next_)),
        more(std::move(more_)) {}
  std::string name;
  StageResult result = StageResult::Skipped;
  std::string detail;
  std::string next;
  std::vector<std::string> more;  // further findings, then the table, a line each
};

// The stages in the order they run and the JSON lists them.
inline constexpr std::array<const char*, 4> kStageNames{"port", "adapter", "chip", "program"};
// A stage's place in kStageNames; past the end for any other name ("board").
int StageOrder(const std::string& name);

// What proves the board can program, and the stage that tests each.
struct Proven {
  bool dataPath = false;  // the adapter stage, or the self-test
  bool chip = false;      // the chip stage, or the self-test
  bool programs = false;  // the self-test only
};

// What is left to prove, a line each, with the check that tests it.
std::vector<std::string> Untested(const Proven& proven);

// `text` padded with blanks to `width` columns, or followed by one blank when it fills them.
std::string Padded(const std::string& text, size_t width);
// A stage's line, its further findings under it and, unless it passed, its next step.
std::string StageLine(const CheckStage& stage);
// The check's one JSON object: the stages as given, the result, what is untested, the
// message, what it ran on and the exit code. `port` names the station ("" for none).
std::string StagesJson(const std::vector<CheckStage>& stages, int code,
                       const std::vector<std::string>& untested, const std::string& where,
                       const std::string& port);

}  // namespace r5x
