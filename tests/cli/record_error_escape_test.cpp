// A record error shows the bytes it names escaped: a control byte or a NUL as a record
// type must not garble or cut the message line.

#include <string>

#include "job_fixture.h"

namespace {

class RecordErrorEscape : public JobTest {};

TEST_F(RecordErrorEscape, AControlByteAsTheRecordTypeIsShownEscaped) {
  struct Case {
    std::string type;
    const char* shown;
  };
  const Case cases[] = {{"\x1b", "S\\x1B"}, {std::string(1, '\0'), "S\\x00"}, {"\x7f", "S\\x7F"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Put(File("c.s19"), "S" + c.type + "123456\n");
    const JobRun run = Sim("at89c51", "verify " + File("c.s19"));
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(run.err.find(std::string("unknown record type ") + c.shown + "\n"), std::string::npos)
        << run.err;
    for (char byte : run.err) EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << run.err;
  }
}

}  // namespace
