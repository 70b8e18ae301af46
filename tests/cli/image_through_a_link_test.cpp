// A chip image named through a link, through the real binary: its lock bits are those
// beside the file a symbolic link names, whichever name is given; a trace is refused on
// that lock file by its real name; an image with two hard-linked names is refused; and a
// new image's temporary left as its second name by a killed run is removed at the next
// start, while a file of that name that is not the image's is kept.

#include <filesystem>

#include "cli/job_fixture.h"

namespace {

namespace fs = std::filesystem;

class ImageThroughALink : public JobTest {
 protected:
  // An erased AT89C51 in chip.img with `lockLine` in chip.img.lock, named also as link.img
  // (a relative symbolic link, as `ln -s chip.img link.img` makes it).
  void PutLinkedImage(const std::string& lockLine) const {
    PutImage(Erased(4096));
    Put(File("chip.img.lock"), lockLine);
    fs::create_symlink("chip.img", File("link.img"));
  }
  JobRun OnImage(const std::string& image, const std::string& args) const {
    return Run("--simulate --instant --delay=0 --image=" + File(image) + " " + args);
  }
};

TEST_F(ImageThroughALink, ASymbolicLinkKeepsTheLockBitsOfTheFileItNames) {
  PutLinkedImage("LB1\n");
  PutFirmware(256);
  // Lock bit 1 forbids programming: a write without the erase cannot program the chip.
  const JobRun refused = OnImage("link.img", "--no-erase write " + File("fw.bin"));
  EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
  EXPECT_EQ(Image(), Erased(4096));
  EXPECT_FALSE(fs::exists(File("link.img.lock")));

  const JobRun locked = OnImage("link.img", "lock 3");
  EXPECT_EQ(locked.code, 0) << locked.err;
  EXPECT_EQ(Slurp(File("chip.img.lock")), "LB1 LB2 LB3\n");
  EXPECT_FALSE(fs::exists(File("link.img.lock")));
  EXPECT_TRUE(fs::is_symlink(File("link.img")));
}

TEST_F(ImageThroughALink, ATraceOnTheRealLockFileIsRefused) {
  PutLinkedImage("LB1\n");
  const JobRun run = OnImage("link.img", "--trace=" + File("chip.img.lock") + " id");
  EXPECT_EQ(run.code, 3) << run.out << run.err;
  EXPECT_NE(run.err.find("it is the lock file " + File("chip.img.lock")), std::string::npos)
      << run.err;
  EXPECT_EQ(Slurp(File("chip.img.lock")), "LB1\n");
}

TEST_F(ImageThroughALink, AnImageWithTwoHardLinkedNamesIsRefused) {
  PutLinkedImage("LB1\n");
  fs::create_hard_link(File("chip.img"), File("hard.img"));
  for (const char* name : {"hard.img", "chip.img"}) {
    const JobRun run = OnImage(name, "id");
    EXPECT_EQ(run.code, 3) << name << ": " << run.out << run.err;
    EXPECT_NE(run.err.find("has 2 names (hard links)"), std::string::npos) << name << run.err;
  }
  EXPECT_FALSE(fs::exists(File("hard.img.lock")));
  EXPECT_EQ(Slurp(File("chip.img.lock")), "LB1\n");
  EXPECT_EQ(Image(), Erased(4096));
}

// A new image is written under FILE.tmp and linked into place as FILE; a run killed before
// it removed FILE.tmp leaves the image with that second name.
TEST_F(ImageThroughALink, ANewImagesTemporaryLeftAsItsSecondNameIsRemoved) {
  PutImage(Erased(4096));
  fs::create_hard_link(File("chip.img"), File("chip.img.tmp"));
  const JobRun run = OnImage("chip.img", "id");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_FALSE(fs::exists(File("chip.img.tmp")));
  EXPECT_EQ(fs::hard_link_count(File("chip.img")), 1u);

  // A file of that name that is not the image is not ours to remove.
  Put(File("chip.img.tmp"), "notes");
  EXPECT_EQ(OnImage("chip.img", "id").code, 0);
  EXPECT_EQ(Slurp(File("chip.img.tmp")), "notes");
}

}  // namespace
