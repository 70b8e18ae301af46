// The Load dialog reads a file with the lenient reader of the format the Setup menu's
// file type names in the format table, as it always has: the record readers ignore
// checksums, take lower-case digits, need no end record, reduce a 16-bit address plus
// the offset to 17 bits, and stop at a Ctrl-Z; the binary loader takes the bytes the
// load method selects from the start address on.

#include <string>
#include <utility>
#include <vector>

#include "file_fixture.h"
#include "files/load_dialog.h"
#include "formats/format_table.h"

using namespace r5x;

namespace files_test {
namespace {

struct LenientCase {
  const char* what;
  char fileType;
  uint8_t loadMethod;
  std::string text;
  std::string number;                             // the offset or start address typed
  std::vector<std::pair<int, uint8_t>> expected;  // buffer address, byte
  std::string shown;                              // the error after " Loading...", or ""
};

class LenientLoad : public FileAppTest {
 protected:
  // Some screen shown from the `first` on holds the text in a row of the dialog.
  bool ShownSince(size_t first, const std::string& text) const {
    for (size_t n = first; n < keys.screens().size(); ++n) {
      for (int row = 9; row <= 13; ++row) {
        if (TextAt(keys.screens()[n], 1, row, 80).find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
};

TEST_F(LenientLoad, EachFileTypeReadsAsBefore) {
  const LenientCase cases[] = {
      {"lower-case digits, a wrong checksum, no end record",
       'H',
       kLoadAll,
       ":02010000ab55ff\r\n",
       "",
       {{0x100, 0xAB}, {0x101, 0x55}, {0x102, 0xFF}},
       ""},
      {"a type 02 record moves the records by segment x 16",
       'H',
       kLoadAll,
       ":020000020100FB\r\n:0100100042AD\r\n",
       "",
       {{0x1010, 0x42}, {0x10, 0xFF}},
       ""},
      {"a type 04 record above the buffer",
       'H',
       kLoadAll,
       ":020000040001F9\r\n:0100100042AD\r\n",
       "",
       {{0x10, 0xFF}},
       "Exceed buffer error"},
      {"the offset moves the records",
       'H',
       kLoadAll,
       ":0100100042AD\n",
       "100",
       {{0x110, 0x42}, {0x10, 0xFF}},
       ""},
      {"a Ctrl-Z ends the text",
       'H',
       kLoadAll,
       ":0100000011EE\r\n\x1A:0100010022DC\r\n",
       "",
       {{0x0, 0x11}, {0x1, 0xFF}},
       ""},
      {"an S2 record's 24-bit address",
       'S',
       kLoadAll,
       "S20500010042B7\r\n",
       "",
       {{0x100, 0x42}},
       ""},
      {"an S1 address plus the offset wraps at 17 bits",
       'S',
       kLoadAll,
       "S1040200AA00\r\nS9030000FC\r\n",
       "1FF00",
       {{0x100, 0xAA}, {0x200, 0xFF}},
       ""},
      {"S0, S5 and S9 store nothing",
       'S',
       kLoadAll,
       "S00600004844521B\r\nS1040001BB3F\r\nS5030001FB\r\nS9030000FC\r\n",
       "",
       {{0x0, 0xFF}, {0x1, 0xBB}, {0x2, 0xFF}},
       ""},
      {"an Intel HEX line for the S-record reader",
       'S',
       kLoadAll,
       ":0100100042AD\r\n",
       "",
       {{0x10, 0xFF}},
       "Invalid file type"},
      {"odd bytes from the start address",
       'B',
       kLoadOdd,
       std::string("\x01\x02\x03\x04", 4),
       "20",
       {{0x20, 0x02}, {0x21, 0x04}, {0x22, 0xFF}},
       ""},
      {"even bytes",
       'B',
       kLoadEven,
       std::string("\x01\x02\x03\x04", 4),
       "",
       {{0x0, 0x01}, {0x1, 0x03}, {0x2, 0xFF}},
       ""},
  };
  for (const LenientCase& c : cases) {
    SCOPED_TRACE(c.what);
    app.buffer.fill(0xFF);
    app.setup.fileType = c.fileType;
    app.setup.loadMethod = c.loadMethod;
    keys.RecordScreens(true);
    const size_t first = keys.screens().size();
    const std::string name = dir.WriteText("case.file", c.text);
    // An error waits for a key before the next name is asked for.
    keys.Type(name + "<Enter>" + c.number + "<Enter>" + (c.shown.empty() ? "" : "x") + "<Esc>");
    RunLoadDialog(app);
    EXPECT_EQ(keys.KeysLeft(), 0u);
    for (const auto& [address, byte] : c.expected) {
      EXPECT_EQ(app.buffer[static_cast<size_t>(address)], byte) << std::hex << address;
    }
    if (!c.shown.empty()) {
      EXPECT_TRUE(ShownSince(first, " Loading..." + c.shown));
    } else if (FormatForSetupType(c.fileType).carriesAddresses) {
      EXPECT_TRUE(ShownSince(first, " Loading...  complete"));
    }
  }
}

}  // namespace
}  // namespace files_test
