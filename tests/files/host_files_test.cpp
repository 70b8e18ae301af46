// The host's files and the run-time error report.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "file_fixture.h"
#include "files/checked_io.h"
#include "files/load_dialog.h"
#include "files/save_dialog.h"
#include "platform/files.h"

namespace files_test {
namespace {

TEST(FileErrorCode, MapsHostErrorsToTheFileErrorTable) {
  struct Case {
    int hostError;
    FileStatus input, output;
  } cases[] = {
      {ENOENT, 2, 3},        {ENOTDIR, 3, 3},   {EMFILE, 4, 4},  {ENFILE, 4, 4},
      {EACCES, 5, 5},        {EPERM, 5, 5},     {EISDIR, 5, 5},  {EROFS, 150, 150},
      {ENODEV, 152, 152},    {ENXIO, 152, 152}, {EIO, 100, 101}, {EBADF, 6, 6},
      {EOVERFLOW, 100, 101},  // anything else reads as a disk error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostError);
    EXPECT_EQ(FileErrorCode(c.hostError, FileDirection::Input), c.input);
    EXPECT_EQ(FileErrorCode(c.hostError, FileDirection::Output), c.output);
  }
}

TEST(BinaryFile, OpenAndCreateFailuresOnTheHost) {
  ScratchDir dir;
  const std::string plain = dir.Write("plain", {1});
  struct Case {
    std::string name;
    bool create;
    FileStatus status;
  } cases[] = {
      {dir.Path("missing"), false, 2},    {dir.Path("no/dir/file"), false, 2},
      {plain + "/below", false, 3},       {dir.Path(""), false, 5},  // a directory
      {dir.Path("no/dir/file"), true, 3}, {dir.Path(""), true, 5},
      {plain + "/below", true, 3},        {"", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.create ? " create" : " open"));
    BinaryFile file;
    EXPECT_EQ(c.create ? file.Create(c.name) : file.OpenExisting(c.name), c.status);
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST(BinaryFile, ReadsAndWritesBlocks) {
  ScratchDir dir;
  const std::string name = dir.Path("blocks");
  BinaryFile out;
  ASSERT_EQ(out.Create(name), 0);
  const std::vector<uint8_t> bytes = PatternBytes(700);
  EXPECT_EQ(out.WriteBlock(bytes).count, 700u);
  EXPECT_EQ(out.Close(), 0);
  EXPECT_EQ(out.Close(), 103);  // " File Not Open"

  BinaryFile in;
  ASSERT_EQ(in.OpenExisting(name), 0);
  std::array<uint8_t, 512> block{};
  EXPECT_EQ(in.ReadBlock(block).count, 512u);
  const FileTransfer rest = in.ReadBlock(block);
  EXPECT_EQ(rest.count, 188u);
  EXPECT_EQ(rest.status, 0);
  EXPECT_EQ(block[187], bytes[699]);
  EXPECT_EQ(in.ReadBlock(block).count, 0u);
  EXPECT_EQ(in.Close(), 0);
}

TEST(BinaryFile, AFullDeviceIsAShortWriteNotAnError) {
  BinaryFile full;
  ASSERT_EQ(full.Create("/dev/full"), 0);
  const std::vector<uint8_t> bytes(512, 1);
  const FileTransfer written = full.WriteBlock(bytes);
  EXPECT_LT(written.count, 512u);
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(full.Close(), 0);
}

TEST(BinaryFile, AFifoWithoutAWriterIsAnEmptyFile) {
  ScratchDir dir;
  const std::string name = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  BinaryFile fifo;
  ASSERT_EQ(fifo.OpenExisting(name), 0);  // must not wait for a writer
  std::array<uint8_t, 16> block{};
  EXPECT_EQ(fifo.ReadBlock(block).count, 0u);
}

TEST(BinaryFile, CreatingAFifoWithoutAReaderDoesNotWait) {
  ScratchDir dir;
  const std::string name = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  auto created = std::async(std::launch::async, [&name] {
    BinaryFile file;
    return file.Create(name);
  });
  if (created.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let the waiting open go on so that the test can end.
    const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
    created.wait();
    ::close(reader);
    FAIL() << "the create waited for a reader";
  }
  EXPECT_EQ(created.get(), 152);  // no one at the other end: the device is not ready
}

TEST(BinaryFile, PermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir dir;
  const std::string name = dir.Write("secret", {1});
  ASSERT_EQ(::chmod(name.c_str(), 0), 0);
  BinaryFile file;
  EXPECT_EQ(file.OpenExisting(name), 5);
}

// /proc/self/mem opens, and reading its first page fails with EIO: a read error after
// a successful open.
bool ReadingFails(const char* name) {
  BinaryFile file;
  if (file.OpenExisting(name) != 0) return false;
  std::array<uint8_t, 16> block{};
  return file.ReadBlock(block).status == 100;
}

using RuntimeErrorDeathTest = FileAppTest;

TEST_F(RuntimeErrorDeathTest, AReadErrorAfterTheOpenEndsTheProgram) {
  if (!ReadingFails("/proc/self/mem")) GTEST_SKIP() << "no file that fails on read";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadBinaryFile(FileWork(app).load(), app.setup.loadMethod, "/proc/self/mem", 0),
              testing::ExitedWithCode(100), "Runtime error 100");
  EXPECT_EXIT(LoadIntelHexFile(FileWork(app).load(), "/proc/self/mem", 0),
              testing::ExitedWithCode(100), "Runtime error 100");
  EXPECT_EXIT(LoadSRecordFile(FileWork(app).load(), "/proc/self/mem", 0),
              testing::ExitedWithCode(100), "Runtime error 100");
}

TEST(RuntimeErrorDeath, AnyFileErrorCodeIsTheExitCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopOnFileError(101), testing::ExitedWithCode(101), "Runtime error 101");
  EXPECT_EXIT(StopOnFileError(6), testing::ExitedWithCode(6), "Runtime error 6");
  StopOnFileError(0);  // success goes on
}

}  // namespace
}  // namespace files_test
