// The ppdev back end on a real Linux kernel: a QEMU guest with a PC printer port at 0x378,
// driven by parport_pc and offered as /dev/parport0 by ppdev. The freshly built r5x runs
// there; QEMU logs every guest access to the port, and each of r5x's traced accesses must
// be exactly what reached the port's registers, in order. One boot serves every case.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "support/fake_port.h"
#include "vm/guest_run.h"

using namespace r5x;

namespace {
constexpr int kSkipped = 77;  // ctest's SKIP_RETURN_CODE for this program

// The mark each case writes to the port before it starts (see guest_init.sh).
enum Mark : unsigned {
  kNoPpdev = 1,
  kScreen = 2,
  kNoPermission = 3,
  kSigterm = 4,
  kRead = 5,
  kCheckNoPpdev = 7,
  kCheckAdapter = 8,
  kCheckNoPermission = 9,
  kPinsFault = 10,
  kCheckFault = 11
};

// Whether this r5x has the command-line jobs (`r5x ... read FILE`).
bool HasCommands() {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(R5X_BINARY " --help 2>&1", "r"), ::pclose);
  std::string help;
  char buffer[4096];
  for (size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    help.append(buffer, got);
  }
  return std::regex_search(help, std::regex(R"(^\s+read\b)", std::regex::multiline));
}

// Cannot open or claim the port: 4 for a command-line job (the guest runs `id` where
// there are jobs), 1 for the full-screen program.
int PortErrorCode(bool hasCommands) { return hasCommands ? 4 : 1; }

struct Guest {
  GuestReport report;
  bool hasCommands = false;
  std::string folder;
};
Guest* guest = nullptr;

std::string Listing(const std::vector<RegisterAccess>& accesses, size_t from, size_t count) {
  std::string text;
  for (size_t i = from; i < accesses.size() && i < from + count; ++i) {
    text += "  " + std::to_string(i) + ": " + Describe(accesses[i]) + "\n";
  }
  return text;
}

// What QEMU saw of one r5x run on the port: the kernel's claim writes, the back end's
// own idle write, then the accesses r5x traced.
struct PortRun {
  std::vector<RegisterAccess> claim;
  std::optional<RegisterAccess> idleWrite;
  std::vector<RegisterAccess> traced;
};

// Cuts QEMU's accesses of a case, given how many of them r5x traced at the end.
PortRun Cut(const std::vector<RegisterAccess>& seen, size_t tracedCount) {
  PortRun run;
  if (seen.size() < tracedCount + 1) {
    run.traced = seen;
    return run;
  }
  const size_t tracedFrom = seen.size() - tracedCount;
  run.claim.assign(seen.begin(), seen.begin() + static_cast<long>(tracedFrom - 1));
  run.idleWrite = seen[tracedFrom - 1];
  run.traced.assign(seen.begin() + static_cast<long>(tracedFrom), seen.end());
  return run;
}

const RegisterAccess kClaimControl{true, 2, 0x0C};
const RegisterAccess kIdleControl{true, 2, 0x00};

::testing::AssertionResult SameAccesses(const std::vector<RegisterAccess>& traced,
                                        const std::vector<RegisterAccess>& seen) {
  for (size_t i = 0; i < traced.size() && i < seen.size(); ++i) {
    if (traced[i] == seen[i]) continue;
    return ::testing::AssertionFailure()
           << "access " << i << ": r5x traced '" << Describe(traced[i]) << "', QEMU saw '"
           << Describe(seen[i]) << "'\nr5x:\n"
           << Listing(traced, i < 3 ? 0 : i - 3, 8) << "QEMU:\n"
           << Listing(seen, i < 3 ? 0 : i - 3, 8);
  }
  if (traced.size() != seen.size()) {
    return ::testing::AssertionFailure()
           << "r5x traced " << traced.size() << " accesses, QEMU saw " << seen.size();
  }
  return ::testing::AssertionSuccess();
}

// The whole of a case on the port: after the kernel's claim writes (the last of which
// leaves control at 0x0C) the back end writes control 0x00, then every access r5x traced
// reaches the registers unchanged, in order, and nothing else.
::testing::AssertionResult RunMatchesTrace(const std::vector<RegisterAccess>& seen,
                                           const std::vector<RegisterAccess>& traced) {
  if (traced.empty()) return ::testing::AssertionFailure() << "r5x traced nothing";
  if (seen.size() < traced.size() + 2) {
    return ::testing::AssertionFailure() << "QEMU saw " << seen.size() << " accesses for "
                                         << traced.size() << " traced ones; the first:\n"
                                         << Listing(seen, 0, 12);
  }
  const PortRun run = Cut(seen, traced.size());
  if (auto same = SameAccesses(traced, run.traced); !same) return same;
  if (*run.idleWrite != kIdleControl) {
    return ::testing::AssertionFailure()
           << "before the traced accesses QEMU saw '" << Describe(*run.idleWrite)
           << "', not the idle write 'out control 00'";
  }
  if (run.claim.empty() || run.claim.size() > 4 || run.claim.back() != kClaimControl) {
    return ::testing::AssertionFailure()
           << "the kernel's claim should end with 'out control 0C'; before the idle write:\n"
           << Listing(run.claim, 0, 12);
  }
  return ::testing::AssertionSuccess();
}

class PpdevGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(guest, nullptr);
    ASSERT_EQ(guest->report.error, "");
  }
  const GuestCase& Case(const std::string& name) {
    static const GuestCase none;
    const auto found = guest->report.cases.find(name);
    EXPECT_NE(found, guest->report.cases.end()) << "the guest did not report " << name;
    return found == guest->report.cases.end() ? none : found->second;
  }
  const std::vector<RegisterAccess>& Seen(Mark mark) {
    static const std::vector<RegisterAccess> none;
    const auto found = guest->report.segments.find(mark);
    EXPECT_NE(found, guest->report.segments.end()) << "QEMU's trace has no mark " << mark;
    return found == guest->report.segments.end() ? none : found->second;
  }
  int PortError() const { return PortErrorCode(guest->hasCommands); }
};

// Replays QEMU's writes into the five latches, as the adapter takes them.
FakePort Replay(const std::vector<RegisterAccess>& seen) {
  FakePort board(0);
  for (const RegisterAccess& access : seen) {
    if (access.out)
      board.Out(static_cast<uint16_t>(access.address), static_cast<uint8_t>(access.value));
  }
  return board;
}

std::vector<LatchCapture> First(const std::vector<LatchCapture>& captures, size_t n) {
  return {captures.begin(), captures.begin() + static_cast<long>(std::min(n, captures.size()))};
}
std::vector<std::pair<int, int>> LatchValues(const std::vector<LatchCapture>& captures) {
  std::vector<std::pair<int, int>> values;
  for (const LatchCapture& c : captures) values.emplace_back(c.latch, c.value);
  return values;
}

TEST_F(PpdevGuest, StartUpAndQuitReachThePortExactlyAsTraced) {
  const GuestCase& screen = Case("screen");
  EXPECT_EQ(screen.exitCode, 0) << screen.stderrText;
  EXPECT_TRUE(RunMatchesTrace(Seen(kScreen), screen.trace));
}

TEST_F(PpdevGuest, ClaimIsFollowedAtOnceByTheIdleControlValue) {
  const std::vector<RegisterAccess>& seen = Seen(kScreen);
  const PortRun run = Cut(seen, Case("screen").trace.size());
  ASSERT_FALSE(run.claim.empty()) << Listing(seen, 0, 12);
  EXPECT_EQ(Describe(run.claim.back()), "out control 0C") << Listing(seen, 0, 12);
  ASSERT_TRUE(run.idleWrite.has_value());
  EXPECT_EQ(Describe(*run.idleWrite), "out control 00") << Listing(seen, 0, 12);
}

TEST_F(PpdevGuest, StartUpResetsAndQuitShutsDownTheAdapter) {
  const FakePort board = Replay(Seen(kScreen));
  const std::vector<LatchCapture>& taken = board.captures();
  // Latches 1..5 with their start values, Enable B off, the 12-volt programming level,
  // the 5-volt supply level, Enable A off.
  const std::vector<std::pair<int, int>> reset = {{1, 0xF7}, {2, 0xFF}, {3, 0x77},
                                                  {4, 0xFF}, {5, 0xFF}, {4, 0xFF},
                                                  {4, 0xFF}, {4, 0x7F}, {3, 0x77}};
  // Latch 4 bit 2 set, Enable B off, data drive released.
  const std::vector<std::pair<int, int>> shutdown = {{4, 0x7F}, {4, 0x7F}, {4, 0x7F}};
  ASSERT_EQ(taken.size(), reset.size() + shutdown.size());
  EXPECT_EQ(LatchValues(First(taken, reset.size())), reset);
  EXPECT_EQ(LatchValues({taken.end() - 3, taken.end()}), shutdown);
}

TEST_F(PpdevGuest, SecondProgramOnTheHeldPortIsToldItIsBusy) {
  const GuestCase& busy = Case("busy");
  EXPECT_EQ(busy.exitCode, PortError()) << busy.stderrText;
  EXPECT_NE(busy.stderrText.find("/dev/parport0"), std::string::npos) << busy.stderrText;
  EXPECT_NE(busy.stderrText.find(
                "the port is in use by another program (the printer driver lp, or another r5x)"),
            std::string::npos)
      << busy.stderrText;
  // The kernel refuses the exclusive claim at once, well before the 2 s a blocked claim may
  // wait; starting the program on an emulated processor takes part of this.
  EXPECT_LE(busy.ms, 1500) << busy.stderrText;
  EXPECT_TRUE(busy.trace.empty()) << "the second r5x reached the port";
}

TEST_F(PpdevGuest, UserWithoutPermissionIsToldToJoinTheLpGroup) {
  const GuestCase& denied = Case("no-permission");
  EXPECT_EQ(denied.exitCode, PortError()) << denied.stderrText;
  EXPECT_NE(denied.stderrText.find("lp group"), std::string::npos) << denied.stderrText;
  EXPECT_TRUE(Seen(kNoPermission).empty()) << Listing(Seen(kNoPermission), 0, 12);
}

TEST_F(PpdevGuest, WithoutPpdevTheUserIsToldToLoadIt) {
  const GuestCase& missing = Case("no-ppdev");
  EXPECT_EQ(missing.exitCode, PortError()) << missing.stderrText;
  EXPECT_NE(missing.stderrText.find("modprobe ppdev"), std::string::npos) << missing.stderrText;
  EXPECT_TRUE(Seen(kNoPpdev).empty()) << Listing(Seen(kNoPpdev), 0, 12);
}

TEST_F(PpdevGuest, SigtermDuringProgrammingLeavesTheRealPortSafe) {
  const GuestCase& stopped = Case("sigterm");
  EXPECT_EQ(stopped.exitCode, 128 + SIGTERM) << stopped.stderrText;
  const std::vector<RegisterAccess>& seen = Seen(kSigterm);
  EXPECT_TRUE(RunMatchesTrace(seen, stopped.trace));

  const FakePort board = Replay(seen);
  bool voltageWasOn = false;
  for (const LatchCapture& c : board.captures()) voltageWasOn |= c.latch == 1 && !(c.value & 0x40);
  ASSERT_TRUE(voltageWasOn) << "the signal came before programming began";
  EXPECT_TRUE(board.latch(1) & 0x40) << "programming voltage still on";
  EXPECT_TRUE(board.latch(1) & 0x80) << "ALE/PROG low";
  EXPECT_TRUE(board.latch(3) & 0x20) << "Enable A on";
  EXPECT_TRUE(board.latch(4) & 0x40) << "Enable B on";
  EXPECT_TRUE(board.latch(4) & 0x08) << "data drive on";
}

// `check` on the real kernel: each port failure the guest can set up, and the adapter
// stage on a port with nothing attached.
TEST_F(PpdevGuest, CheckNamesEachPortFailure) {
  struct Expected {
    const char* name;
    Mark mark;  // the case's own part of QEMU's trace; the busy case has none
    std::vector<std::string> words;
  };
  const Expected cases[] = {
      {"check-no-ppdev",
       kCheckNoPpdev,
       {"port     FAIL", "no /dev/parport* node", "modprobe ppdev"}},
      {"check-no-permission",
       kCheckNoPermission,
       {"port     FAIL", "permission denied", "adduser"}},
      {"check-busy", kScreen, {"port     FAIL", "in use by another program", "next:"}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    const GuestCase& run = Case(c.name);
    EXPECT_EQ(run.exitCode, 4) << run.stdoutText << run.stderrText;
    for (const std::string& word : c.words) {
      EXPECT_NE(run.stdoutText.find(word), std::string::npos) << word << " in\n" << run.stdoutText;
    }
    if (c.mark != kScreen) EXPECT_TRUE(Seen(c.mark).empty()) << Listing(Seen(c.mark), 0, 12);
  }
}

TEST_F(PpdevGuest, CheckFindsNoAdapterOnAnEmptyPort) {
  const GuestCase& run = Case("check-adapter");
  EXPECT_EQ(run.exitCode, 1) << run.stdoutText << run.stderrText;
  EXPECT_NE(run.stdoutText.find("port     ok      /dev/parport0 opened and claimed"),
            std::string::npos)
      << run.stdoutText;
  EXPECT_NE(run.stdoutText.find("adapter  FAIL    no adapter answers"), std::string::npos)
      << run.stdoutText;
  const std::vector<RegisterAccess>& seen = Seen(kCheckAdapter);
  EXPECT_TRUE(RunMatchesTrace(seen, run.trace));
  const FakePort board = Replay(seen);
  EXPECT_TRUE(board.latch(1) & 0x40) << "programming voltage still on";
  EXPECT_TRUE(board.latch(1) & 0x80) << "ALE/PROG low";
  EXPECT_TRUE(board.latch(3) & 0x20) << "Enable A on";
  EXPECT_TRUE(board.latch(4) & 0x40) << "Enable B on";
  EXPECT_TRUE(board.latch(4) & 0x08) << "data drive on";
}

// A fault with the programming voltage on, in pins and in check: QEMU's own log of the
// port ends with the adapter safe, and the trace was written.
TEST_F(PpdevGuest, AFaultInPinsOrCheckLeavesTheRealPortSafe) {
  if (!guest->hasCommands) GTEST_SKIP() << "this r5x has no command-line mode";
  for (const auto& [name, mark] :
       {std::pair{"pins-fault", kPinsFault}, std::pair{"check-fault", kCheckFault}}) {
    SCOPED_TRACE(name);
    const GuestCase& run = Case(name);
    EXPECT_EQ(run.exitCode, 128 + SIGSEGV) << run.stdoutText << run.stderrText;
    EXPECT_FALSE(run.trace.empty()) << "the trace was not written";
    const FakePort board = Replay(Seen(mark));
    bool voltageWasOn = false;
    for (const LatchCapture& c : board.captures()) {
      voltageWasOn |= c.latch == 1 && !(c.value & 0x40);
    }
    EXPECT_TRUE(voltageWasOn) << "the fault came before the programming voltage";
    EXPECT_TRUE(board.latch(1) & 0x40) << "programming voltage still on";
    EXPECT_TRUE(board.latch(1) & 0x80) << "ALE/PROG low";
    EXPECT_TRUE(board.latch(3) & 0x20) << "Enable A on";
    EXPECT_TRUE(board.latch(4) & 0x40) << "Enable B on";
    EXPECT_TRUE(board.latch(4) & 0x08) << "data drive on";
  }
}

TEST_F(PpdevGuest, CommandLineReadReachesThePortExactlyAsTraced) {
  if (!guest->hasCommands) {
    GTEST_SKIP() << "waits for the command-line mode: this r5x has no 'read' command";
  }
  const GuestCase& read = Case("read");
  EXPECT_EQ(read.exitCode, 0) << read.stdoutText << read.stderrText;
  // --range=0000-003F: 64 bytes, in binary (the file name has no extension).
  EXPECT_NE(read.stderrText.find("size=64"), std::string::npos) << read.stderrText;
  EXPECT_TRUE(RunMatchesTrace(Seen(kRead), read.trace));
}

// Why the guest cannot run here, or "".
std::string Unrunnable(const GuestParts& parts) {
#ifdef R5X_SANITIZED_BUILD
  (void)parts;
  return "this build is instrumented with sanitizers; the guest runs the plain build";
#else
  return parts.missing.empty() ? "" : "missing " + parts.missing;
#endif
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const GuestParts parts = FindGuestParts();
  if (const std::string why = Unrunnable(parts); !why.empty()) {
    std::printf("SKIPPED: the ppdev guest test cannot run: %s\n", why.c_str());
    return kSkipped;
  }
  Guest booted;
  booted.hasCommands = HasCommands();
  std::string pattern = (std::filesystem::temp_directory_path() / "r5x-vm-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  booted.folder = pattern;
  booted.report =
      BootGuest(parts, {R5X_BINARY, R5X_VM_HELPER, R5X_VM_INIT, booted.hasCommands}, booted.folder);
  std::printf("guest booted with %s\n", booted.report.accel.c_str());
  guest = &booted;
  const int result = RUN_ALL_TESTS();
  // Kept for a look when something failed.
  std::error_code ec;
  if (result == 0 && std::getenv("R5X_VM_KEEP") == nullptr) {
    std::filesystem::remove_all(booted.folder, ec);
  } else {
    std::printf("the guest's files are in %s\n", booted.folder.c_str());
  }
  return result;
}
