// The host's files and the run-time error report.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "file_fixture.h"
#include "files/checked_io.h"
#include "files/load_dialog.h"
#include "files/save_dialog.h"
#include "host/files.h"
#include "host/process.h"
#include "support/device_files.h"
#include "support/scripted_files.h"

using namespace r5x;

namespace files_test {
namespace {

// Runs the host's file layer on real files, folders, FIFOs and devices, and checks the small
// status numbers that it gives in place of errno values. A created file goes through Create and
// WriteBlock, then Close or Discard, and the new bytes appear under the name at Close. The last
// cases are death tests: a load runs in a child process, where a failing read or a stop signal has
// to end the program with a set exit code.
TEST(FileErrorCode, MapsHostErrorsToTheFileErrorTable) {
  struct Case {
    int hostError;
    // The direction matters for some errors: ENOENT reads as 2 on input but 3 on output, and EIO
    // as 100 on input but 101 on output.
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
  // A regular file, so a name below it uses a file as a folder and has to give 3, path not found.
  const std::string plain = dir.Write("plain", {1});
  // The host reports ENOENT for a missing file and for a missing folder alike, yet the open has to
  // tell them apart as 2 and 3. The error table alone can't do that.
  struct Case {
    std::string name;
    bool create;
    FileStatus status;
  } cases[] = {
      {dir.Path("missing"), false, 2},    {dir.Path("no/dir/file"), false, 3},
      {plain + "/below", false, 3},       {dir.Path(""), false, 5},  // a directory
      {dir.Path("no/dir/file"), true, 3}, {dir.Path(""), true, 5},
      {plain + "/below", true, 3},        {"", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.create ? " create" : " open"));
    BinaryFile file;
    EXPECT_EQ(c.create ? file.Create(c.name) : file.OpenExisting(c.name), c.status);
    // A failed call must leave the object closed, with nothing to Close or Discard.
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
  // 700 bytes are one full block of 512 and a rest of 188. The short count comes with status 0,
  // since reaching the end is no error.
  const FileTransfer rest = in.ReadBlock(block);
  EXPECT_EQ(rest.count, 188u);
  EXPECT_EQ(rest.status, 0);
  // Index 187 of the second block is file position 512 + 187 = 699, the last byte written.
  EXPECT_EQ(block[187], bytes[699]);
  // At the end of the file a read gives a count of 0. Callers see the end this way, not by a
  // status.
  EXPECT_EQ(in.ReadBlock(block).count, 0u);
  EXPECT_EQ(in.Close(), 0);
}

// The names in a folder, sorted: a left-behind new file shows here.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The directory iterator gives the names in no fixed order, so they are sorted to compare with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BinaryFile, ACreatedFileReplacesTheOldOneOnlyWhenClosed) {
  ScratchDir dir;
  const std::vector<uint8_t> old = PatternBytes(100, 1), fresh = PatternBytes(700, 2);
  const std::string name = dir.Write("f.bin", old);
  // Drop calls neither Close nor Discard and leaves the cleanup to the destructor.
  enum class End { Close, Discard, Drop };
  // Close comes last because it changes the file on disk; the two other ways need the old bytes
  // still there.
  for (const End end : {End::Discard, End::Drop, End::Close}) {
    SCOPED_TRACE(static_cast<int>(end));
    {
      // The object lives in an inner scope, so its destructor has run before the file and the
      // folder are checked.
      BinaryFile file;
      ASSERT_EQ(file.Create(name), 0);
      EXPECT_EQ(file.WriteBlock(fresh).count, fresh.size());
      EXPECT_EQ(ReadBytes(name), old);  // nothing of the new file shows before the close
      if (end == End::Close) {
        EXPECT_EQ(file.Close(), 0);
      } else if (end == End::Discard) {
        file.Discard();
      }
    }
    EXPECT_EQ(ReadBytes(name), end == End::Close ? fresh : old);
    // Whatever holds the new bytes before the close must be gone in all three cases, leaving one
    // name in the folder.
    EXPECT_EQ(Entries(dir.Path("")), (std::vector<std::string>{"f.bin"}));
  }
}

TEST(BinaryFile, ADiscardedNewNameIsNotLeftBehind) {
  ScratchDir dir;
  BinaryFile file;
  ASSERT_EQ(file.Create(dir.Path("new.bin")), 0);
  file.WriteBlock(PatternBytes(10));
  file.Discard();
  EXPECT_TRUE(Entries(dir.Path("")).empty());
  // Discard already closed the file, so a Close after it reports 103, just like a second Close.
  EXPECT_EQ(file.Close(), 103);
}

TEST(BinaryFile, AFullDeviceIsAShortWriteNotAnError) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/full");
  BinaryFile full;
  ASSERT_EQ(full.Create("/dev/full"), 0);
  const std::vector<uint8_t> bytes(512, 1);
  // Writes to /dev/full fail with ENOSPC. The block write turns that into a short count with
  // status 0, so a caller has to compare the count with what it asked for to notice a full disk.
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
  // Opening a FIFO for writing normally blocks until a reader comes. The create runs on its own
  // thread so that a hang shows as a timeout and not as a stuck test.
  auto created = std::async(std::launch::async, [&name] {
    BinaryFile file;
    return file.Create(name);
  });
  if (created.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let the waiting open go on so that the test can end.
    const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
    // The future's destructor waits for the task, so returning before the create has ended would
    // hang here.
    created.wait();
    ::close(reader);
    FAIL() << "the create waited for a reader";
  }
  EXPECT_EQ(created.get(), 152);  // no one at the other end: the device is not ready
}

TEST(BinaryFile, PermissionDenied) {
  // Root passes the permission check, so the open would succeed and the test would fail for no
  // reason.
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
  // A file that does not open counts as not failing on read, and the caller then skips its test.
  if (file.OpenExisting(name) != 0) return false;
  std::array<uint8_t, 16> block{};
  return file.ReadBlock(block).status == 100;
}

using RuntimeErrorDeathTest = FileAppTest;

TEST_F(RuntimeErrorDeathTest, AReadErrorAfterTheOpenEndsTheProgram) {
  if (!ReadingFails("/proc/self/mem")) GTEST_SKIP() << "no file that fails on read";
  // The threadsafe style starts the test program anew for each death statement and runs this test
  // again up to it, so the setup above runs in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadBinaryFile(FileWork(app).load(), app.setup.loadMethod, "/proc/self/mem", 0),
              testing::ExitedWithCode(100), "Runtime error 100");
  EXPECT_EXIT(LoadIntelHexFile(FileWork(app).load(), "/proc/self/mem", 0),
              testing::ExitedWithCode(100), "Runtime error 100");
  EXPECT_EXIT(LoadSRecordFile(FileWork(app).load(), "/proc/self/mem", 0),
              testing::ExitedWithCode(100), "Runtime error 100");
}

TEST_F(RuntimeErrorDeathTest, AReadErrorFromTheFileSeamEndsEveryLoader) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = dir.WriteText("any.hex", ":0100000011\r\n");
  ScriptedFiles files;
  // The open works and the read reports 100, so this runs also where the host has no file that
  // fails on read.
  files.readFailure = 100;
  EXPECT_EXIT(LoadBinaryFile(FileWork(app).load(), app.setup.loadMethod, name, 0, files),
              testing::ExitedWithCode(100), "Runtime error 100");
  EXPECT_EXIT(LoadIntelHexFile(FileWork(app).load(), name, 0, files), testing::ExitedWithCode(100),
              "Runtime error 100");
  EXPECT_EXIT(LoadSRecordFile(FileWork(app).load(), name, 0, files), testing::ExitedWithCode(100),
              "Runtime error 100");
}

using StopDuringLoadDeathTest = FileAppTest;

// A FIFO whose writer has sent part of a file and keeps still: every read waits.
TEST_F(StopDuringLoadDeathTest, AStopSignalEndsALoadThatWaitsForItsWriter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  const auto loadUntilStopped = [&](const std::function<LoadStatus(const std::string&)>& load) {
    // The handlers must be in place before the signal is sent; the default action would kill the
    // child without an exit code.
    InstallStopSignals();
    // Opened for both directions, the FIFO does not wait for a partner, and this open end keeps
    // the load from seeing an end of file.
    const int writer = ::open(name.c_str(), O_RDWR);  // the writer that never closes
    // Exit code 1 marks a failed setup, apart from 2 for a load that returned.
    if (writer < 0 || ::write(writer, ":0100", 5) != 5) std::_Exit(1);
    // Sent to the process, as `kill` does: it may reach either thread.
    std::thread([] {
      // Gives the load time to take the five bytes and wait for more before the signal comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(::getpid(), SIGTERM);
    }).detach();
    load(name);
    std::_Exit(2);  // the load ended by itself
  };
  const LoadTarget target = FileWork(app).load();
  const auto hex = [&](const std::string& file) { return LoadIntelHexFile(target, file, 0); };
  const auto srec = [&](const std::string& file) { return LoadSRecordFile(target, file, 0); };
  const auto binary = [&](const std::string& file) {
    return LoadBinaryFile(target, app.setup.loadMethod, file, 0);
  };
  // SIGTERM is 15, so the expected code is 143, the shell's way of showing an end by signal.
  EXPECT_EXIT(loadUntilStopped(hex), testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_EXIT(loadUntilStopped(srec), testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_EXIT(loadUntilStopped(binary), testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST_F(StopDuringLoadDeathTest, AStopSignalIsSeenBetweenTheLinesOfALongFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Blank lines in a regular file: no read waits here, so the load has to look for the signal
  // while it goes through the lines.
  const std::string name = dir.WriteText("blank.hex", std::string(100000, '\n'));
  const auto stoppedLoad = [&] {
    InstallStopSignals();
    ::raise(SIGHUP);  // already pending when the load starts
    LoadIntelHexFile(FileWork(app).load(), name, 0);
    std::_Exit(2);
  };
  EXPECT_EXIT(stoppedLoad(), testing::ExitedWithCode(128 + SIGHUP), "");
}

TEST(RuntimeErrorDeath, AnyFileErrorCodeIsTheExitCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopOnFileError(101), testing::ExitedWithCode(101), "Runtime error 101");
  EXPECT_EXIT(StopOnFileError(6), testing::ExitedWithCode(6), "Runtime error 6");
  // Runs in the test process itself, so a wrong exit here would end the whole test program.
  StopOnFileError(0);  // success goes on
}

}  // namespace
}  // namespace files_test
