// The record readers without the screen: lines in, buffer bytes and EditorStart out.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "support/record_texts.h"

using namespace r5x;

namespace {

// Several loads are expected to start at address 0, so 0 could not show that EditorStart was left
// alone.
constexpr int32_t kUnset = -7;  // EditorStart before a load, to see that none was set

// Serves a text in pieces of `piece` bytes, so lines cross block edges.
RecordText TextOf(const std::string& text, size_t piece = 7) {
  // The lambda owns a copy of the text and its own position, so the source stays usable after
  // TextOf returns.
  return RecordText([text, piece, pos = size_t{0}](std::span<uint8_t> block) mutable {
    // At the end of the text the last term is 0, and a count of 0 tells the reader that nothing
    // follows. A text of 16 characters in pieces of 7 goes out as 7, 7, 2 and then 0.
    const size_t count = std::min({piece, block.size(), text.size() - pos});
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(pos), count, block.begin());
    pos += count;
    return count;
  });
}

// Reads until NextLine returns false. The LastLineCut flag is not kept, so a test that needs it
// has to call NextLine itself.
std::vector<std::string> LinesOf(const std::string& text, size_t piece = 7) {
  RecordText reader = TextOf(text, piece);
  std::vector<std::string> lines;
  for (std::string line; reader.NextLine(line);) lines.push_back(line);
  return lines;
}

// What one load leaves behind. The buffer is checked after an error too, because a load that stops
// does not undo the bytes already stored.
struct LoadResult {
  DataBuffer buffer{};
  int32_t editorStart = kUnset;
  RecordError error = RecordError::None;
};

LoadResult Load(const std::string& text, int32_t offset, RecordHandler handler) {
  LoadResult result;
  // With FF everywhere, a byte stored as 00 can be told from one that was never stored. A record
  // that stores FF would not show.
  result.buffer.fill(0xFF);
  RecordText reader = TextOf(text);
  // The load writes the buffer and EditorStart through state into result, so result has to be
  // declared first and outlive it.
  RecordState state(result.buffer, result.editorStart, offset);
  result.error = StoreRecordLines(reader, handler, state);
  return result;
}

// The buffer expected: erased (FF) except for the listed bytes.
DataBuffer Expected(const std::map<int, uint8_t>& bytes) {
  DataBuffer buffer{};
  buffer.fill(0xFF);
  // The address serves as the index as it stands, so a case may list addresses up to 1FFF, the top
  // of the buffer, and no higher.
  for (const auto& [address, value] : bytes) buffer[static_cast<size_t>(address)] = value;
  return buffer;
}

std::map<int, uint8_t> SameBytes(int from, int count, uint8_t value) {
  std::map<int, uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes[from + i] = value;
  return bytes;
}

// Gives an empty text for equal buffers and stops after 8 differences, so a load at a wrong place
// stays readable. Addresses and values are printed in decimal: 0100 shows as [256].
std::string Differences(const DataBuffer& got, const DataBuffer& want) {
  std::string text;
  int shown = 0;
  for (size_t i = 0; i < got.size() && shown < 8; ++i)
    if (got[i] != want[i]) {
      text += " [" + std::to_string(i) + "] got " + std::to_string(got[i]) + " want " +
              std::to_string(want[i]);
      ++shown;
    }
  return text;
}

struct RecordCase {
  const char* name;
  std::string text;
  int32_t offset;
  // The complete list of stored bytes: an address left out must still hold FF, so a stray write
  // fails the case too.
  std::map<int, uint8_t> bytes;
  int32_t editorStart;
  RecordError error;
};

// Each case gets its own buffer, reader and state through Load, so the order of the cases does not
// matter, and a failed one does not keep the next from running.
void CheckCases(const std::vector<RecordCase>& cases, RecordHandler handler) {
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult got = Load(c.text, c.offset, handler);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.editorStart, c.editorStart);
    const DataBuffer want = Expected(c.bytes);
    // Compared as a plain bool, so that a failure prints the short list from Differences.
    EXPECT_TRUE(got.buffer == want) << Differences(got.buffer, want);
  }
}

using enum RecordError;

// The field is cut off by width alone and converted afterwards, so a character that is no digit
// still uses up its place: 1G2 at width 2 takes 1G, gives 1 and leaves 2. At width 6 the G counts
// as 16 in the last place, so 00010G is 100 + 10 = 110 hex. A line shorter than the width is used
// up without an error.
TEST(TakeHexField, TakesItsWidthAndConvertsByTheRightParser) {
  struct Case {
    std::string line;
    int width;
    int32_t value;
    std::string rest;
  } cases[] = {
      {"AB55", 2, 0xAB, "55"},     {"ab55", 2, 0xAB, "55"},
      {"0100AB", 4, 0x0100, "AB"}, {"1G2", 2, 0x1, "2"},  // G skipped by HexToWord
      {"F", 2, 0xF, ""},           {"", 4, 0, ""},
      {"00010G", 6, 0x110, ""},    {"1fffff", 6, 0x1FFFFF, ""},  // G counts 16
      {"FFFFFFFF00", 8, -1, "00"}, {"12", 6, 0x12, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // TakeHexField moves the start of this view past the field, which is how the rest can be
    // checked below while the string in the table stays whole.
    std::string_view line = c.line;
    EXPECT_EQ(TakeHexField(line, c.width), c.value);
    EXPECT_EQ(line, c.rest);
  }
}

// CR LF is one line end, but LF CR is two, hence the empty line between. The Ctrl-Z text is
// written as two literals because the hex escape would otherwise take in the e and f that follow.
// The NUL text needs its length given, or it would end at the NUL.
TEST(RecordText, EndsLinesAtCarriageReturnLineFeedAndBoth) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"CR", "ab\rcd\r", {"ab", "cd"}},
      {"LF", "ab\ncd\n", {"ab", "cd"}},
      {"LF CR gives an empty line between", "ab\n\rcd", {"ab", "", "cd"}},
      {"last line without an end", "ab\r\ncd", {"ab", "cd"}},
      {"blank lines", "\r\n\r\nab", {"", "", "ab"}},
      {"Ctrl-Z ends the text",
       "ab\r\ncd\x1a"
       "ef\r\ngh",
       {"ab", "cd"}},
      {"Ctrl-Z at a line start", "ab\n\x1a\ncd", {"ab"}},
      {"empty text", "", {}},
      {"NUL is an ordinary character", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 7 split the last CR LF of "ab\r\ncd\r\n": the CR ends the first block and the LF
    // opens the second. The reader must remember the CR there, or an extra empty line would
    // appear. With 512 each text arrives in one block.
    EXPECT_EQ(LinesOf(c.text), c.lines);
    EXPECT_EQ(LinesOf(c.text, 512), c.lines);
  }
}

TEST(RecordText, KeepsLinesUpToTheLongestRecordWhole) {
  // The longest Intel HEX record sets the limit: 9 characters of head, 255 data bytes as 510
  // digits and 2 for the checksum make 521. The longest S-record is shorter, with 4 characters
  // before its 255 counted bytes, 514 in all.
  EXPECT_EQ(kMaxRecordLine, 521u);
  const std::string exact(kMaxRecordLine, 'a'), longer(1400, 'b');
  for (const size_t piece : {size_t{7}, size_t{512}}) {
    SCOPED_TRACE(piece);
    // At exactly 521 characters the line end after it must not count as a character too many.
    EXPECT_EQ(LinesOf(exact + "\r\nz", piece), (std::vector<std::string>{exact, "z"}));
    RecordText text = TextOf(exact + "\r\n" + longer + "\r\nz", piece);
    std::string line;
    ASSERT_TRUE(text.NextLine(line));
    EXPECT_FALSE(text.LastLineCut());
    ASSERT_TRUE(text.NextLine(line));
    EXPECT_EQ(line, std::string(kMaxRecordLine, 'b'));
    EXPECT_TRUE(text.LastLineCut());
    ASSERT_TRUE(text.NextLine(line));  // the rest of the cut line is skipped
    EXPECT_EQ(line, "z");
    // The flag describes the last line returned, so a good line after a cut one clears it.
    EXPECT_FALSE(text.LastLineCut());
  }
  // A cut line that ends with the text is still one line; its rest must not come back as a second
  // one.
  EXPECT_EQ(LinesOf(longer), (std::vector<std::string>{std::string(kMaxRecordLine, 'b')}));
  // The rest to be skipped runs over several blocks here, about 5000 / 512, before the line end is
  // found.
  EXPECT_EQ(LinesOf(std::string(5000, 'c') + "\nd", 512).back(), "d");
}

TEST(RecordText, NeverReadsPastTheLineItWasAskedFor) {
  // A load that stops on a cut line must not read the rest of an endless source.
  size_t delivered = 0;
  // This source never returns 0 and never holds a line end, so the length limit is all that can
  // end the line.
  RecordText endless([&delivered](std::span<uint8_t> block) {
    std::fill(block.begin(), block.end(), uint8_t{0});
    delivered += block.size();
    return block.size();
  });
  std::string line;
  // Skipping the rest of a cut line has to wait for the next call of NextLine. Done in this call,
  // it would never come to an end.
  ASSERT_TRUE(endless.NextLine(line));
  EXPECT_EQ(line.size(), kMaxRecordLine);
  EXPECT_TRUE(endless.LastLineCut());
  EXPECT_EQ(delivered, 1024u);  // two blocks: the line and the character that makes it too long
}

TEST(RecordLines, ALineLongerThanAnyRecordStopsTheLoadAsInvalid) {
  // The head has 11 characters, so this line has 11 + 511 = 522, one too many, and the next has 11
  // + 510 = 521. The x characters lie behind the one data byte that count 01 asks for and are not
  // read.
  const std::string tooLong = ":0100110022" + std::string(kMaxRecordLine - 10, 'x');
  const std::string longest = ":0100120033" + std::string(kMaxRecordLine - 11, 'x');
  // The line that is too long begins with a valid record for address 0011, yet nothing of it is
  // stored: the length is judged before the content.
  CheckCases(
      {
          {"the longest line is a record",
           ":0100100011\r\n" + longest + "\r\n",
           0,
           {{0x10, 0x11}, {0x12, 0x33}},
           0x10,
           None},
          {"one character more is none",
           ":0100100011\r\n" + tooLong + "\r\n:0100130044\r\n",
           0,
           {{0x10, 0x11}},
           0x10,
           InvalidFileType},
          {"an endless line of NULs", std::string(5000, '\0'), 0, {}, kUnset, InvalidFileType},
      },
      StoreIntelHexRecord);
  // The long line starts with S as a record should, so its length is what gets it refused.
  CheckCases({{"S-records too",
               "S1040010AA00\r\n" + std::string(600, 'S') + "\r\n",
               0,
               {{0x10, 0xAA}},
               0x10,
               InvalidFileType}},
             StoreSRecord);
}

// Valid files as tools write them, with records of every length up to the largest.
TEST(RecordLines, LongRecordsLoadByteForByte) {
  // The count of an S-record covers address, data and checksum, so the most data it can hold is
  // 255 - 2 - 1 = 252 bytes for S1, 251 for S2 and 250 for S3. An Intel HEX count covers the data
  // alone and reaches 255.
  const std::vector<uint8_t> data = record_texts::PatternBytes(3000, 3);
  struct Case {
    std::string name;
    std::string text;
    RecordHandler handler;
  } cases[] = {
      {"Intel HEX, 255-byte records", record_texts::IntelHexText(data, 255), StoreIntelHexRecord},
      {"Intel HEX, 128-byte records", record_texts::IntelHexText(data, 128), StoreIntelHexRecord},
      {"S19, 200-byte records", record_texts::SRecordText(data, 200, 2), StoreSRecord},
      {"S19, 252-byte records", record_texts::SRecordText(data, 252, 2), StoreSRecord},
      {"S28, 251-byte records", record_texts::SRecordText(data, 251, 3), StoreSRecord},
      {"S37, 250-byte records", record_texts::SRecordText(data, 250, 4), StoreSRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult got = Load(c.text, 0, c.handler);
    EXPECT_EQ(got.error, None);
    DataBuffer want{};
    want.fill(0xFF);
    std::copy(data.begin(), data.end(), want.begin());
    EXPECT_TRUE(got.buffer == want) << Differences(got.buffer, want);
  }
}

TEST(IntelHexRecord, StoresDataRecords) {
  // The count decides how many bytes are stored, not the length of the line: count 04 with the
  // single byte AB gives AB and three 00. EditorStart keeps the first address stored to, even when
  // a later record lies lower.
  CheckCases(
      {
          {"two bytes at 0100", ":02010000AB55FD", 0, {{0x100, 0xAB}, {0x101, 0x55}}, 0x100, None},
          {"checksum not looked at",
           ":02010000AB5500",
           0,
           {{0x100, 0xAB}, {0x101, 0x55}},
           0x100,
           None},
          {"lower-case digits", ":02010000ab55fd", 0, {{0x100, 0xAB}, {0x101, 0x55}}, 0x100, None},
          {"offset 100", ":02010000AB55FD", 0x100, {{0x200, 0xAB}, {0x201, 0x55}}, 0x200, None},
          {"foreign characters skipped", ":01010000XA", 0, {{0x100, 0x0A}}, 0x100, None},
          {"cut line stores 00",
           ":04010000AB",
           0,
           {{0x100, 0xAB}, {0x101, 0}, {0x102, 0}, {0x103, 0}},
           0x100,
           None},
          {"EditorStart from the first record",
           ":0100200011\r\n:0100100022",
           0,
           {{0x20, 0x11}, {0x10, 0x22}},
           0x20,
           None},
          {"blank lines skipped", "\r\n\r\n:0100100022\r\n\r\n", 0, {{0x10, 0x22}}, 0x10, None},
          {"LF line ends",
           ":0100100022\n:0100110033\n",
           0,
           {{0x10, 0x22}, {0x11, 0x33}},
           0x10,
           None},
          {"record type 06 stored as data", ":0100100622", 0, {{0x10, 0x22}}, 0x10, None},
      },
      StoreIntelHexRecord);
}

TEST(IntelHexRecord, ReducesAddressPlusOffsetTo17Bits) {
  // The sum is masked with 1FFFF: 1FFFF + 1 = 20000 becomes 0, and -1 becomes 1FFFF. The buffer
  // ends at 1FFF, so a reduced address can still lie above it. EditorStart is set before that is
  // found out, so it holds the address that failed.
  CheckCases(
      {
          {"offset 1FFFF, address 0001", ":02000100AB55", 0x1FFFF, {{0, 0xAB}, {1, 0x55}}, 0, None},
          {"offset 1F000, address 1000", ":01100000AB", 0x1F000, {{0, 0xAB}}, 0, None},
          {"offset 10000 lies above the buffer", ":01010000AB", 0x10000, {}, 0x10100, ExceedBuffer},
          {"negative offset wraps to 1FFFF", ":01000000AB", -1, {}, 0x1FFFF, ExceedBuffer},
          {"offset FFFFF", ":01000100AB", 0xFFFFF, {{0, 0xAB}}, 0, None},
      },
      StoreIntelHexRecord);
}

TEST(IntelHexRecord, StopsAtTheTopOfTheBuffer) {
  // The limit is tested for each byte, not for the record as a whole: of 4 bytes at 1FFE the two
  // that fit are stored, then the load ends and later lines are not read.
  CheckCases(
      {
          {"record at 2000",
           ":012000"
           "00AB\r\n:0100000011",
           0,
           {},
           0x2000,
           ExceedBuffer},
          {"record at 1FFE with 4 bytes",
           ":041FFE0011223344",
           0,
           {{0x1FFE, 0x11}, {0x1FFF, 0x22}},
           0x1FFE,
           ExceedBuffer},
          {"the load stops at the error",
           ":041FFE0011223344\r\n:0100000055",
           0,
           {{0x1FFE, 0x11}, {0x1FFF, 0x22}},
           0x1FFE,
           ExceedBuffer},
      },
      StoreIntelHexRecord);
}

TEST(IntelHexRecord, CountFFStoresTheWholeRecordAndAShortLineAsZeros) {
  // 255 data bytes take 510 characters after the 9 of the head: all of them are stored.
  std::string line = ":FF000000";
  for (int i = 0; i < 255; ++i) line += "AB";
  line += "00";
  // A line that stops after 123 bytes: the bytes it does not hold are stored as 00.
  std::string shortLine = line.substr(0, 9 + 2 * 123);
  std::map<int, uint8_t> cut = SameBytes(0, 123, 0xAB);
  // 123 bytes read and 132 filled in make up the 255 of the count.
  for (const auto& [address, value] : SameBytes(123, 132, 0x00)) cut[address] = value;
  CheckCases({{"FF bytes", line, 0, SameBytes(0, 255, 0xAB), 0, None},
              {"FF bytes on a short line", shortLine, 0, cut, 0, None}},
             StoreIntelHexRecord);
}

TEST(IntelHexRecord, EndOfFileAndAddressRecordsStoreNothing) {
  // A linear address record gives the upper 16 bits, so 0001 with address 0010 is 10010. A segment
  // is multiplied by 16, so 0100 is 1000, and the offset is added on top. EditorStart is set by a
  // data record with at least one byte, not by the other types.
  CheckCases(
      {
          {"end-of-file record, later lines still read",
           ":00000001FF\r\n:0100100022",
           0,
           {{0x10, 0x22}},
           0x10,
           None},
          {"linear address 0000", ":020000040000FA\r\n:0100100022", 0, {{0x10, 0x22}}, 0x10, None},
          {"linear address 0001 lies above the buffer",
           ":020000040001F9\r\n:0100100022",
           0,
           {},
           0x10010,
           ExceedBuffer},
          {"segment 0100 is 1000",
           ":020000020100FB\r\n:01000000AA",
           0,
           {{0x1000, 0xAA}},
           0x1000,
           None},
          {"segment 0200 is 2000", ":020000020200FA\r\n:01000000AA", 0, {}, 0x2000, ExceedBuffer},
          {"segment and offset",
           ":020000020100FB\r\n:01000000AA",
           0x10,
           {{0x1010, 0xAA}},
           0x1010,
           None},
          {"a later address record replaces the upper address",
           ":020000040001F9\r\n:020000040000FA\r\n:0100100022",
           0,
           {{0x10, 0x22}},
           0x10,
           None},
          {"start segment and start linear records",
           ":0400000300001234B3\r\n:04000005000000CD2A",
           0,
           {},
           kUnset,
           None},
          {"address record only", ":020000040000FA", 0, {}, kUnset, None},
          {"empty data record sets no EditorStart",
           ":00010000FF\r\n:0100200011",
           0,
           {{0x20, 0x11}},
           0x20,
           None},
      },
      StoreIntelHexRecord);
}

TEST(IntelHexRecord, ALineNotStartingWithAColonStopsTheLoad) {
  // The colon has to be the very first character: a blank before it ends the load, although an
  // empty line is skipped.
  CheckCases(
      {
          {"blank first", ":0100100022\r\n :0100110033", 0, {{0x10, 0x22}}, 0x10, InvalidFileType},
          {"S-record", "S1050100AB55F9", 0, {}, kUnset, InvalidFileType},
          {"binary garbage", std::string("\x01\xff\xfe:", 4), 0, {}, kUnset, InvalidFileType},
      },
      StoreIntelHexRecord);
}

TEST(SRecord, StoresS1S2AndS3Records) {
  // The count includes the address and the checksum: S1 with 06 has 6 - 2 - 1 = 3 data bytes, here
  // AB and two 00 for the missing digits.
  CheckCases(
      {
          {"S1 at 0100", "S1050100AB55F9", 0, {{0x100, 0xAB}, {0x101, 0x55}}, 0x100, None},
          {"S1 wrong checksum", "S1050100AB5500", 0, {{0x100, 0xAB}, {0x101, 0x55}}, 0x100, None},
          {"S2 at 000100", "S206000100AB55F8", 0, {{0x100, 0xAB}, {0x101, 0x55}}, 0x100, None},
          {"S3 at 00000100", "S30700000100AB55F7", 0, {{0x100, 0xAB}, {0x101, 0x55}}, 0x100, None},
          {"S2 address digits by HexToLong",
           "S20600010GAB55",
           0,
           {{0x110, 0xAB}, {0x111, 0x55}},
           0x110,
           None},
          {"S1 offset 100", "S1040010AA", 0x100, {{0x110, 0xAA}}, 0x110, None},
          {"EditorStart from the first data record",
           "S1040020AA\nS1040010BB",
           0,
           {{0x20, 0xAA}, {0x10, 0xBB}},
           0x20,
           None},
          {"cut line stores 00",
           "S1060100AB",
           0,
           {{0x100, 0xAB}, {0x101, 0}, {0x102, 0}},
           0x100,
           None},
      },
      StoreSRecord);
}

TEST(SRecord, AddressReductionAndTheTopOfTheBuffer) {
  // S1 addresses are reduced to 17 bits, S2 and S3 addresses are not, so 1 + 1FFFF is 0 for S1 but
  // 20000 for S2. For S3 the 32-bit EditorStart shows 0 while the limit still sees the sum
  // unwrapped, so nothing is stored at 0.
  CheckCases(
      {
          {"S1 offset 1FFFF reduced to 17 bits", "S1040001AB", 0x1FFFF, {{0, 0xAB}}, 0, None},
          {"S2 offset 1FFFF not reduced", "S205000001AB", 0x1FFFF, {}, 0x20000, ExceedBuffer},
          {"first S2 at 002000", "S205002000AB55", 0, {}, 0x2000, ExceedBuffer},
          {"S3 at FFFFFFFF plus 1 does not wrap to 0",
           "S306FFFFFFFFAB",
           1,
           {},
           static_cast<int32_t>(0x00000000),
           ExceedBuffer},
          {"S1 at 1FFF with two bytes", "S1051FFFAB55", 0, {{0x1FFF, 0xAB}}, 0x1FFF, ExceedBuffer},
      },
      StoreSRecord);
}

TEST(SRecord, CountsBelowTheHeaderWrap) {
  // From 1F80 there is room for 80 hex, or 128, of the 255 bytes that the wrapped count asks for.
  std::map<int, uint8_t> to1F80 = SameBytes(0x1F80, 0x80, 0x00);
  // The data count is taken modulo 256 after the header is subtracted: for S1, 02 - 3 gives 255
  // and 00 - 3 gives 253. These lines hold no data digits, so the bytes are 00.
  CheckCases(
      {
          {"S1 count 02 gives 255 bytes", "S1021000", 0, SameBytes(0x1000, 255, 0x00), 0x1000,
           None},
          {"S1 count 00 gives 253 bytes", "S1001000", 0, SameBytes(0x1000, 253, 0x00), 0x1000,
           None},
          {"S2 count 03 gives 255 bytes", "S203001000", 0, SameBytes(0x1000, 255, 0x00), 0x1000,
           None},
          {"S3 count 04 gives 255 bytes", "S30400001000", 0, SameBytes(0x1000, 255, 0x00), 0x1000,
           None},
          {"the top of the buffer stops a wrapped count", "S1021F80", 0, to1F80, 0x1F80,
           ExceedBuffer},
      },
      StoreSRecord);
}

TEST(SRecord, OtherTypesStoreNothing) {
  // S9 does not end the load. The S0 header has address 0000 and data, so stored like S1 it would
  // overwrite the start of the buffer and set EditorStart to 0.
  CheckCases(
      {
          {"S9 and S5, later records read",
           "S9030000FC\nS5030001FB\nS1040010AA",
           0,
           {{0x10, 0xAA}},
           0x10,
           None},
          {"S0 header sets no EditorStart",
           "S00600004844521B\nS1040020AA",
           0,
           {{0x20, 0xAA}},
           0x20,
           None},
          {"S7 and S8", "S70500000000FA\nS804000000FB", 0, {}, kUnset, None},
          {"letters and characters below 0", "SX040010AA\nS/040010AA\nS", 0, {}, kUnset, None},
      },
      StoreSRecord);
}

TEST(SRecord, ALineNotStartingWithSStopsTheLoad) {
  // The first letter must be a capital S. What the line before stored stays in the buffer.
  CheckCases(
      {
          {"Intel HEX line", ":02010000AB55FD", 0, {}, kUnset, InvalidFileType},
          {"lower-case s", "S1040010AA\ns1040011BB", 0, {{0x10, 0xAA}}, 0x10, InvalidFileType},
      },
      StoreSRecord);
}

TEST(RecordErrorText, NamesTheTwoErrors) {
  EXPECT_EQ(RecordErrorText(InvalidFileType), "Invalid file type");
  EXPECT_EQ(RecordErrorText(ExceedBuffer), "Exceed buffer error");
  EXPECT_EQ(RecordErrorText(None), "");
}

}  // namespace
