// The help, the manual and the bash completion name exactly the formats of the format
// table where --format is described: its names, the extensions a written file's format
// is guessed from, and the format of every other name. A row added to the table and not
// to them (or a name in them that the table does not have) is caught here.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "e2e/r5x_terminal.h"
#include "formats/format_table.h"

namespace {

using r5x::FormatSpec;
using r5x::kFormats;

std::string FileText(const std::string& relative) {
  std::ifstream in(std::string(R5X_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::set<std::string> TableExtensions() {
  std::set<std::string> names;
  for (const FormatSpec& format : kFormats) {
    for (std::string_view extension : format.extensions) names.insert(std::string(extension));
  }
  return names;
}

// Every ".ext" word of the text: a dot, a lower-case letter and letters or digits.
std::set<std::string> ExtensionsNamed(const std::string& text) {
  static const std::regex kExtension("(^|[ \"(])(\\.[a-z][a-z0-9]*)");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kExtension);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[2].str());
  }
  return names;
}

// The text from the line that starts with `first` up to the line that starts with
// `next` (not included).
std::string Section(const std::string& text, const std::string& first, const std::string& next) {
  const size_t start = text.find(first);
  if (start == std::string::npos) return {};
  const size_t end = text.find(next, start + first.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(FormatNames, TheHelpDescribesTheTablesFormats) {
  const RunResult help = RunR5x("--help");
  ASSERT_EQ(help.code, 0);
  const std::string option = Section(help.out, "\n  --format=FORMAT", "\n  --no-erase");
  ASSERT_FALSE(option.empty()) << help.out;
  // The help wraps its lines: a longer list of formats moves the breaks.
  const std::string flat = std::regex_replace(option, std::regex("\\s+"), " ");
  std::string names;
  for (size_t i = 0; i < kFormats.size(); ++i) {
    names += std::string(i == 0                     ? ""
                         : i + 1 == kFormats.size() ? " or "
                                                    : ", ") +
             std::string(kFormats[i].option);
  }
  EXPECT_TRUE(Has(flat, "--format=FORMAT " + names + ";")) << option;
  EXPECT_EQ(ExtensionsNamed(option), TableExtensions()) << option;
  EXPECT_TRUE(Has(flat, "else " + std::string(r5x::FallbackFormat().name) + ")")) << option;
  // Each row's extensions, in the table's order, as one group.
  for (const FormatSpec& format : kFormats) {
    std::string group;
    for (std::string_view extension : format.extensions) {
      group.append(group.empty() ? "" : " ").append(extension);
    }
    if (!group.empty()) {
      EXPECT_TRUE(Has(flat, group + ";")) << group << " in " << option;
    }
  }
  // A name that is no row's is refused with the table's names.
  const RunResult wrong = RunR5x("--format=hexx info fw.hex");
  EXPECT_EQ(wrong.code, 2) << wrong.out;
  EXPECT_TRUE(Has(wrong.out, "--format must be " + names + ", not 'hexx'")) << wrong.out;
}

TEST(FormatNames, TheManualDescribesTheTablesFormats) {
  const std::string manual = FileText("doc/r5x.1.in");
  ASSERT_FALSE(manual.empty());
  std::string names;
  for (const FormatSpec& format : kFormats) {
    names += (names.empty() ? "" : " | ") + std::string(format.option);
  }
  const std::string option = Section(manual, ".BR \\-\\-format= { " + names + " }\n", "\n.TP\n");
  ASSERT_FALSE(option.empty()) << "the manual should describe --format= { " << names << " }";
  const std::string guess = Section(option, "default comes from its extension", "\n.TP");
  ASSERT_FALSE(guess.empty()) << option;
  EXPECT_EQ(ExtensionsNamed(guess), TableExtensions()) << guess;
  EXPECT_TRUE(Has(guess, "any other name gives " + std::string(r5x::FallbackFormat().name)))
      << guess;
}

TEST(FormatNames, TheCompletionOffersTheTablesNames) {
  const std::string completion = FileText("completion/r5x.bash");
  ASSERT_FALSE(completion.empty());
  std::string words;
  for (const FormatSpec& format : kFormats) {
    words.append(words.empty() ? "" : " ").append(format.option);
  }
  const std::string option = Section(completion, "--format)", ";;");
  EXPECT_TRUE(Has(option, "compgen -W '" + words + "'"))
      << "the completion should offer '" << words << "' for --format: " << option;
}

}  // namespace

// The README's opening lists the table's formats ("binary, Intel HEX and Motorola S-record
// files"), and doc/command-line.md's --format row their names and extensions.
TEST(FormatNames, TheReadmeAndTheCommandLineReferenceNameTheTablesFormats) {
  const std::string readme = std::regex_replace(FileText("README.md"), std::regex("\\s+"), " ");
  std::string names;
  for (size_t i = 0; i < kFormats.size(); ++i) {
    names += std::string(i == 0                     ? ""
                         : i + 1 == kFormats.size() ? " and "
                                                    : ", ") +
             std::string(kFormats[i].name);
  }
  EXPECT_TRUE(Has(readme, "; " + names + " files;")) << "the README should name: " << names;

  const std::string reference = FileText("doc/command-line.md");
  std::string options;
  for (const FormatSpec& format : kFormats) {
    options += (options.empty() ? "" : "\\|") + std::string(format.option);
  }
  const std::string row = Section(reference, "| `--format=" + options + "` |", "\n");
  ASSERT_FALSE(row.empty()) << "doc/command-line.md should have the row --format=" << options;
  // Markdown quotes each extension: `.hex`.
  EXPECT_EQ(ExtensionsNamed(std::regex_replace(row, std::regex("`"), " ")), TableExtensions())
      << row;
  for (const FormatSpec& format : kFormats) {
    if (format.detect != nullptr) {
      EXPECT_TRUE(Has(row, std::string(format.kind))) << row;
    }
  }
  EXPECT_TRUE(Has(row, "else " + std::string(r5x::FallbackFormat().name))) << row;
}
