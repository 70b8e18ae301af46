// Every row of the option table through the parse (with "=", as the next word, and after
// "--", where it is a file name), and the help and the completion held to the table: an
// option added to one and not to the others is caught here.

#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/chip_file.h"
#include "shell/options.h"

namespace {

using r5x::CliCommand;
using r5x::OptionPart;
using r5x::OptionValue;

// A value each option takes and a line it goes with (its command and what else it needs).
struct OptionCase {
  std::string_view name;
  std::string value;
  std::vector<std::string> line;
};

// In the table's order: a row without its case fails the test.
const std::vector<OptionCase>& Cases() {
  static const std::vector<OptionCase> cases{
      {"--port", "/dev/parport0", {"id"}},
      {"--simulate", "at89c52", {"id"}},
      {"--image", "img", {"id"}},
      {"--instant", "", {"id"}},
      {"--trace", "trace", {"id"}},
      {"--no-realtime", "", {"id"}},
      {"--sim-signature", "1E5205", {"id"}},
      {"--sim-fault", "no-vpp", {"id"}},
      {"--help", "", {}},
      {"--version", "", {}},
      {"--device", "at89c52", {"id"}},
      {"--force", "", {"--device=at89c51", "id"}},
      {"--range", "0100-01FF", {"read", "out.bin"}},
      {"--offset", "0010", {"verify", "fw.bin"}},
      {"--format", "bin", {"verify", "fw.bin"}},
      {"--overwrite", "", {"read", "out.bin"}},
      {"--no-erase", "", {"write", "fw.hex"}},
      {"--erase-all", "", {"write", "fw.hex"}},
      {"--delay", "15", {"erase"}},
      {"--lock", "2", {"write", "fw.hex"}},
      {"--all", "", {"verify", "fw.hex"}},
      {"--json", "", {"id"}},
      {"--quiet", "", {"id"}},
      {"--empty-socket", "", {"check"}},
      {"--chip", "", {"check"}},
      {"--test-chip", "", {"check"}},
      {"--yes", "", {"check", "--test-chip"}},
      {"--repeat", "", {"write", "fw.hex"}},
      {"--serial", "0FF0,2,1", {"write", "fw.hex"}},
      {"--log", "log", {"write", "fw.hex"}},
      {"--no-resume", "", {"--serial=0FF0,2,1", "--log=log", "write", "fw.hex"}},
      {"--db", "p.sqlite", {"write", "fw.hex"}},
      {"--serial", "S", {"--db=p.sqlite", "write", "fw.hex"}},
      {"--since", "2024-05-01", {}},  // the db commands' own line: not parsed here
      {"--until", "2024-05-01", {}},
  };
  return cases;
}

struct Parsed {
  std::string error;
  std::string summary;  // every field an option can set
};

Parsed Parse(const std::vector<std::string>& args) {
  r5x::CliRequest request;
  r5x::ProductionOptions production;
  r5x::Options options;
  const std::optional<r5x::StartFailure> failure =
      r5x::ParseCommandLine(args, request, production, options);
  std::ostringstream s;
  const r5x::HardwareOptions& h = options.hardware;
  s << static_cast<int>(request.command) << " file=" << request.file
    << " lock=" << request.lockLevel
    << " device=" << (request.device ? static_cast<int>(*request.device) : -1)
    << " force=" << request.force << " overwrite=" << request.overwrite
    << " range=" << (request.range ? r5x::RangeText(*request.range) : "")
    << " offset=" << request.offset.value_or(~0u)
    << " format=" << (request.format ? static_cast<int>(*request.format) : -1)
    << " noErase=" << request.noErase << " eraseAll=" << request.eraseAll
    << " delay=" << request.delayMs << " all=" << request.all << " json=" << request.json
    << " quiet=" << request.quiet << " empty=" << request.emptySocket
    << " chip=" << request.chipStage << " test=" << request.testChip << " yes=" << request.yes
    << " repeat=" << production.repeat
    << " serial=" << (production.serial ? production.serial->first : 0)
    << " log=" << production.logPath << " fromFirst=" << production.fromFirst
    << " db=" << production.dbTarget << " series=" << production.seriesName
    << " help=" << options.help << " version=" << options.version
    << " ports=" << h.portDevices.size() << " simulate=" << h.simulate
    << " simChip=" << static_cast<int>(h.simChip) << " images=" << h.imagePaths.size()
    << " instant=" << h.instant << " realtime=" << h.realtime << " trace=" << h.tracePath
    << " signature=" << h.simSignature.has_value() << " faults=" << h.simFaults.Any();
  return {failure ? failure->message : "", s.str()};
}

std::vector<std::string> Line(std::vector<std::string> front,
                              const std::vector<std::string>& rest) {
  front.insert(front.end(), rest.begin(), rest.end());
  return front;
}

TEST(OptionTable, EveryRowHasItsCase) {
  ASSERT_EQ(Cases().size(), r5x::kOptions.size());
  for (size_t i = 0; i < Cases().size(); ++i) EXPECT_EQ(Cases()[i].name, r5x::kOptions[i].name);
  // Every row the one reading of a line meets has its parser; the db line reads its own.
  for (const r5x::OptionSpec& row : r5x::kOptions) {
    EXPECT_EQ(row.parse != nullptr, row.part != OptionPart::Database) << row.name;
  }
}

// "--opt=VALUE" and "--opt VALUE" are one; an option's value only after "=" is not the
// next word; each takes effect (the line without it parses otherwise).
TEST(OptionTable, EveryOptionParsesWithEqualsAndAsTheNextWord) {
  for (size_t i = 0; i < Cases().size(); ++i) {
    const OptionCase& c = Cases()[i];
    const r5x::OptionSpec& row = r5x::kOptions[i];
    if (row.part == OptionPart::Database) continue;
    SCOPED_TRACE(std::string(c.name));
    const std::string name(c.name);
    const Parsed without = Parse(c.line);
    if (row.value == OptionValue::None) {
      const Parsed bare = Parse(Line({name}, c.line));
      EXPECT_EQ(bare.error, "");
      EXPECT_NE(bare.summary, without.summary);
      if (!row.alias.empty()) {
        EXPECT_EQ(Parse(Line({std::string(row.alias)}, c.line)).summary, bare.summary);
      }
      continue;
    }
    const Parsed equals = Parse(Line({name + "=" + c.value}, c.line));
    EXPECT_EQ(equals.error, "");
    EXPECT_NE(equals.summary, without.summary);
    const Parsed separate = Parse(Line({name, c.value}, c.line));
    if (row.value == OptionValue::Required) {
      EXPECT_EQ(separate.error, "");
      EXPECT_EQ(separate.summary, equals.summary);
      EXPECT_EQ(Parse(Line(c.line, {name})).error, r5x::NeedsValueText(name));
    } else {
      EXPECT_NE(separate.summary, equals.summary);  // the next word is not its value
      EXPECT_EQ(Parse(Line({name}, c.line)).error, "");
    }
  }
}

// After "--" no word is an option, on every part of the line: each is the write's FILE,
// and nothing else is set.
TEST(OptionTable, AfterTheEndOfOptionsEveryOptionIsAFileName) {
  for (const r5x::OptionSpec& row : r5x::kOptions) {
    for (const std::string& word : {std::string(row.name), std::string(row.name) + "=x"}) {
      SCOPED_TRACE(word);
      const Parsed after = Parse({"write", "--", word});
      EXPECT_EQ(after.error, "");
      Parsed plain = Parse({"write", "FILE"});
      plain.summary.replace(plain.summary.find("file=FILE"), 9, "file=" + word);
      EXPECT_EQ(after.summary, plain.summary);
    }
  }
}

// The per-command help lists exactly the job options that the parse lets go with it.
TEST(OptionTable, EachCommandsHelpListsTheOptionsItTakes) {
  // Every command of the table, with an argument where it takes one.
  std::vector<std::pair<CliCommand, std::vector<std::string>>> commands;
  for (const r5x::CommandSpec& spec : r5x::kCommands) {
    std::vector<std::string> line{std::string(spec.name)};
    if (spec.takesArgument) {
      line.push_back(spec.command == CliCommand::Lock   ? "1"
                     : spec.command == CliCommand::Read ? "out.bin"
                                                        : "fw.hex");
    }
    commands.emplace_back(spec.command, line);
  }
  for (size_t i = 0; i < Cases().size(); ++i) {
    const r5x::OptionSpec& row = r5x::kOptions[i];
    if (row.part != OptionPart::Job) continue;
    const std::string name(row.name);
    const std::string word = row.value == OptionValue::None ? name : name + "=" + Cases()[i].value;
    for (const auto& [command, line] : commands) {
      SCOPED_TRACE(name + " with " + line.front());
      const bool refused =
          Parse(Line({word}, line)).error.find("does not go with") != std::string::npos;
      const std::string help = r5x::CommandHelpText(command);
      const bool listed = help.find("  " + name) != std::string::npos ||
                          help.find(", " + name + " ") != std::string::npos;
      EXPECT_EQ(listed, !refused);
    }
  }
}

TEST(OptionTable, TheHelpNamesEveryOption) {
  const std::string help = r5x::UsageText();
  for (const r5x::OptionSpec& row : r5x::kOptions) {
    EXPECT_NE(help.find(std::string(row.name)), std::string::npos) << row.name;
    if (!row.alias.empty()) {
      EXPECT_NE(help.find(std::string(row.alias) + ", "), std::string::npos) << row.alias;
    }
  }
}

std::string FileText(const std::string& relative) {
  std::ifstream in(std::string(R5X_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> words;
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// Between `start` and the next `end` of the completion.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const size_t from = text.find(start);
  EXPECT_NE(from, std::string::npos) << start;
  if (from == std::string::npos) return "";
  const size_t at = from + start.size();
  return text.substr(at, text.find(end, at) - at);
}

// The command-line reference's table has a row for every command of the command table,
// with its argument where it takes one ("| `read FILE` |", "| `lock N` |").
TEST(OptionTable, TheReferenceHasARowForEveryCommand) {
  const std::string reference = FileText("doc/command-line.md");
  for (const r5x::CommandSpec& spec : r5x::kCommands) {
    const std::string row = "\n| `" + std::string(spec.name) + (spec.takesArgument ? " " : "`");
    EXPECT_NE(reference.find(row), std::string::npos) << spec.name;
  }
}

// "--" ends the options on every line, and the help and both references say so.
TEST(OptionTable, TheHelpAndTheReferencesSayTwoDashesEndTheOptions) {
  const std::string help = r5x::UsageText();
  EXPECT_NE(help.find("-- ends the options"), std::string::npos);
  EXPECT_NE(FileText("doc/r5x.1.in").find(".B \\-\\-\nends the options"), std::string::npos);
  EXPECT_NE(FileText("doc/command-line.md").find("`--` ends the options"), std::string::npos);
}

// The completion knows which options take the next word as their value, offers every
// option as the table spells it, and completes the values the table says it does.
TEST(OptionTable, TheCompletionFollowsTheTable) {
  const std::string completion = FileText("completion/r5x.bash");
  std::set<std::string> valued, offered, completed;
  for (const r5x::OptionSpec& row : r5x::kOptions) {
    const std::string name(row.name);
    if (row.value == OptionValue::Required) valued.insert(name);
    if (row.value != OptionValue::Required) offered.insert(name);
    if (row.value != OptionValue::None) offered.insert(name + "=");
    if (!row.alias.empty()) offered.insert(std::string(row.alias));
    if (row.completion != r5x::OptionCompletion::None) completed.insert(name);
  }
  EXPECT_EQ(Words(Between(completion, "_r5x_value_options='", "'")), valued);
  EXPECT_EQ(Words(Between(completion, "COMPREPLY=($(compgen -W '--port=", "'")), [&] {
    std::set<std::string> rest = offered;
    rest.erase("--port=");
    return rest;
  }());
  // The options named in the arms of the value's case.
  std::set<std::string> arms;
  const std::string cases = Between(completion, "case $prev in", "esac");
  static const std::regex kArm(R"(^\s*(--[a-z-]+(\s*\|\s*--[a-z-]+)*)\))");
  std::istringstream lines(cases);
  for (std::string line; std::getline(lines, line);) {
    std::smatch arm;
    if (!std::regex_search(line, arm, kArm)) continue;
    std::string names = arm[1];
    for (char& c : names) c = c == '|' ? ' ' : c;
    for (const std::string& name : Words(names)) arms.insert(name);
  }
  EXPECT_EQ(arms, completed);
}

}  // namespace
