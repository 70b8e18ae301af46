// The help, the manual and the bash completion name exactly the chips of the chip table:
// a row added to the table and not to them (or a chip named in them that the table does
// not have) is caught here.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "e2e/r5x_terminal.h"
#include "records/chips.h"

namespace {

std::string FileText(const std::string& relative) {
  std::ifstream in(std::string(R5X_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every chip name in the text ("AT89C51", "at89c52"), as the options spell it.
std::set<std::string> ChipsNamed(const std::string& text) {
  static const std::regex kName("[Aa][Tt]89[Cc][0-9A-Za-z]+");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kName);
       it != std::sregex_iterator(); ++it) {
    std::string name = it->str();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.insert(name);
  }
  return names;
}

std::set<std::string> TableChips() {
  std::set<std::string> names;
  for (const r5x::ChipSpec& chip : r5x::kChips) names.insert(std::string(chip.option));
  return names;
}

TEST(ChipNames, HelpManualAndCompletionNameTheTablesChips) {
  const RunResult help = RunR5x("--help");
  ASSERT_EQ(help.code, 0);
  EXPECT_EQ(ChipsNamed(help.out), TableChips()) << "--help";
  const std::string manual = FileText("doc/r5x.1.in");
  ASSERT_FALSE(manual.empty());
  EXPECT_EQ(ChipsNamed(manual), TableChips()) << "doc/r5x.1.in";
  const std::string completion = FileText("completion/r5x.bash");
  ASSERT_FALSE(completion.empty());
  EXPECT_EQ(ChipsNamed(completion), TableChips()) << "completion/r5x.bash";
}

// --device and --simulate each list every chip's option where they are described, and
// the completion offers them for both.
TEST(ChipNames, EachChipOptionIsOfferedWhereTheOptionsAre) {
  const RunResult help = RunR5x("--help");
  std::istringstream lines(help.out);
  std::string line, device, simulate;
  bool inSimulate = false;
  while (std::getline(lines, line)) {
    if (line.rfind("  --device=CHIP", 0) == 0) device = line;
    if (line.rfind("  --simulate[=CHIP]", 0) == 0)
      inSimulate = true;
    else if (inSimulate && line.rfind("  --", 0) == 0)
      inSimulate = false;
    if (inSimulate) simulate += line + "\n";
  }
  const std::string completion = FileText("completion/r5x.bash");
  std::string words;
  for (const r5x::ChipSpec& chip : r5x::kChips) {
    const std::string option(chip.option);
    EXPECT_NE(device.find(option), std::string::npos) << option << " in: " << device;
    EXPECT_NE(simulate.find(option), std::string::npos) << option << " in: " << simulate;
    words += (words.empty() ? "" : " ") + option;
  }
  EXPECT_NE(completion.find("compgen -W '" + words + "'"), std::string::npos)
      << "the completion should offer '" << words << "' for --device and --simulate";
}

}  // namespace
