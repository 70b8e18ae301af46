// Loads and saves through the real binary under the faults a user meets: a FIFO whose
// writer keeps still, records as long as the formats allow, a disk that is full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "e2e/r5x_terminal.h"

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256 + 3);
  return data;
}

// From the open File pull-down (Load highlighted): Save, the range and the name, up to
// the key that decides what follows.
::testing::AssertionResult SaveThroughFileMenu(TmuxSession& s, const std::string& end,
                                               const std::string& path) {
  s.SendBytes(term::Down);
  s.SendBytes(term::Enter);
  if (!s.WaitForText("SAVE to FILE")) return ::testing::AssertionFailure() << s.TextAll();
  s.SendBytes("0");
  s.SendBytes(term::Enter);
  s.SendBytes(end);
  s.SendBytes(term::Enter);
  if (!s.WaitForText("FILE NAME :")) return ::testing::AssertionFailure() << s.TextAll();
  s.SendBytes(path);
  s.SendBytes(term::Enter);
  return ::testing::AssertionSuccess();
}

TEST(FileSafety, AStopSignalEndsALoadFromAFifoWhoseWriterKeepsStill) {
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  const std::string fifo = dir.File("fifo.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR);  // held open, never closed in time
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, ":0100", 5), 5);

  TmuxSession s(R5x({"--simulate", "--instant"}), {});
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  s.SendBytes(term::Right);
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("   Load   ")) << s.TextAll();
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("FILE NAME :")) << s.TextAll();
  s.SendBytes(fifo);
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("Offset    :")) << s.TextAll();
  s.SendBytes(term::Enter);
  ASSERT_TRUE(s.WaitForText("Loading...")) << s.TextAll();
  usleep(300000);  // the load waits in its read
  ASSERT_TRUE(s.Signal(SIGTERM));
  const std::optional<int> code = s.WaitForExit();
  ::close(writer);
  ASSERT_TRUE(code.has_value()) << "the load did not stop\n" << s.TextAll();
  EXPECT_EQ(*code, 128 + SIGTERM);
  EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore());
}

TEST(FileSafety, RecordsOf255BytesLoadByteForByte) {
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  const std::vector<uint8_t> data = Pattern(3000);
  WriteText(dir.File("long.hex"), IntelHex(data, 255, "\r\n"));
  const std::string saved = dir.File("back.bin");

  TmuxSession s(R5x({"--simulate", "--instant"}), {});
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  ASSERT_TRUE(LoadThroughFileMenu(s, dir.File("long.hex")));
  // The buffer as the program holds it, saved back as raw bytes: 0 to BB7 is 3000 bytes.
  ASSERT_TRUE(SaveThroughFileMenu(s, "BB7", saved));
  ASSERT_TRUE(s.WaitUntil([&] { return ReadBytes(saved).size() == data.size(); })) << s.TextAll();
  EXPECT_EQ(ReadBytes(saved), data);
}

// A small tmpfs mounted for the test, filled up but for the good file on it.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::string& path) : path_(path) {
    ::mkdir(path.c_str(), 0700);
    if (::mount("r5x-full", path.c_str(), "tmpfs", 0, "size=64k") != 0) {
      why_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~FullFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Writes a filler file until the file system has no room left.
  void Fill() const {
    const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::vector<char> block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

TEST(FileSafety, ASaveOverAGoodFileOnAFullDiskLeavesItIntact) {
  SKIP_WITHOUT_TMUX();
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small full file system needs root";
  ScratchDir dir;
  FullFileSystem disk(dir.File("m"));
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::vector<uint8_t> good = Pattern(4096);
  const std::string name = dir.File("m/fw.bin");
  {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(good.data()),
              static_cast<std::streamsize>(good.size()));
  }
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  disk.Fill();
  WriteText(dir.File("new.hex"), IntelHex(Pattern(8192), 32, "\r\n"));

  TmuxSession s(R5x({"--simulate", "--instant"}), {});
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  ASSERT_TRUE(LoadThroughFileMenu(s, dir.File("new.hex")));
  ASSERT_TRUE(SaveThroughFileMenu(s, "1FFF", name));
  ASSERT_TRUE(s.WaitForText("is exist Over wr")) << s.TextAll();
  s.SendBytes("Y");
  ASSERT_TRUE(s.WaitForText("Write Error or Disk Full")) << s.TextAll();
  s.SendBytes("x");
  ASSERT_TRUE(s.WaitUntil([&] { return s.TextAll().find("SAVE to FILE") == std::string::npos; }))
      << s.TextAll();

  EXPECT_EQ(ReadBytes(name), good);
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("m")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "fw.bin"}));  // no new file left behind
}

}  // namespace
