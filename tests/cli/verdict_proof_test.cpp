// What each verdict proves, through the real binary on the simulated board: the write's
// verify against a chip whose upper half aliases onto the lower, lock bit 2 checked where
// the chip holds data, an erase of a locked chip without the programming voltage, and the
// readings that lock bit 2 or a stuck data line give alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/job_fixture.h"

namespace {

class VerdictProof : public JobTest {
 protected:
  // Intel HEX of `size` bytes from `address`, none of them FF.
  void PutHex(const std::string& name, uint16_t address, size_t size) const {
    std::string text;
    for (size_t at = 0; at < size; at += 16) {
      std::vector<uint8_t> record(16);
      for (size_t i = 0; i < 16; ++i) record[i] = static_cast<uint8_t>((at + i) * 7 % 0xFF);
      text += HexRecord(static_cast<uint16_t>(address + at), record);
    }
    Put(File(name), text + ":00000001FF\n");
  }
  // The chip holds 256 bytes at 0000 and lock bits 1 and 2.
  void LockedChip() const {
    PutHex("fw.hex", 0, 256);
    ASSERT_EQ(Sim("at89c52", "write " + File("fw.hex")).code, 0);
    ASSERT_EQ(Sim("at89c52", "lock 2").code, 0);
    ASSERT_EQ(Slurp(File("chip.img.lock")), "LB1 LB2\n");
  }
};

// Firmware that lives only in 1000-1FFF (a build for code at 1000) on a 4 KB chip that
// answers the AT89C52's signature lands on 0000-0FFF; reading back 1000-1FFF through the
// same alias matched, but 0000 must read FF after the erase, and it does not.
TEST_F(VerdictProof, AWriteThroughAnAliasFailsTheWholeChipVerify) {
  PutHex("upper.hex", 0x1000, 0x1000);
  const std::string remarked =
      "--sim-fault=remarked-4k --instant --delay=0 --image=" + File("chip.img") + " ";
  const JobRun run = Run(remarked + "write " + File("upper.hex"));
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("verify error at 0000"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("verify ok"), std::string::npos) << run.out;
  std::filesystem::remove(File("chip.img"));
  const JobRun good = Sim("at89c52", "write " + File("upper.hex"));
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_NE(good.out.find("write: 4096 bytes programmed 1000-1FFF, verify ok (compared "
                          "0000-1FFF), "),
            std::string::npos)
      << good.out;
}

// Without the erase only the file's bytes are compared with the file; through the alias
// they match, but 0000-0FFF, which the file does not give, must keep the bytes it read
// before the write (FF here), and they do not.
TEST_F(VerdictProof, AWriteWithoutTheEraseThroughAnAliasFailsOnTheBytesItChanged) {
  PutHex("upper.hex", 0x1000, 0x800);
  const std::string remarked =
      "--sim-fault=remarked-4k --instant --delay=0 --image=" + File("chip.img") + " ";
  const JobRun run = Run(remarked + "--no-erase write " + File("upper.hex"));
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("1000-17FF, verify error at 0000, which the file does not give: it read "
                         "FF before the write and reads 00 now"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("verify ok"), std::string::npos) << run.out;
  std::filesystem::remove(File("chip.img"));
  const JobRun json = Run(remarked + "--no-erase --json write " + File("upper.hex"));
  EXPECT_NE(json.out.find("\"result\":\"failed\""), std::string::npos) << json.out;
  std::filesystem::remove(File("chip.img"));
  const JobRun good = Sim("at89c52", "--no-erase write " + File("upper.hex"));
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_NE(good.out.find("write: 2048 bytes programmed 1000-17FF, verify ok (compared "
                          "1000-17FF), "),
            std::string::npos)
      << good.out;
}

TEST_F(VerdictProof, RemarkedChipIsAFaultOfItsOwn) {
  const JobRun id = Run("--sim-fault=remarked-4k --instant id");
  EXPECT_EQ(id.code, 0) << id.err;
  EXPECT_EQ(id.out.rfind("1E 52 FF  AT89C52", 0), 0u) << id.out;
  const JobRun wrong = Run("--sim-fault=remarked-8k --instant id");
  EXPECT_EQ(wrong.code, 2);
  EXPECT_NE(wrong.err.find("remarked-4k"), std::string::npos) << wrong.err;
}

// Lock bit 2 makes every byte read FF: where the chip held data that is checked; on an
// erased chip nothing can show it, and the verdict says only what was done.
TEST_F(VerdictProof, LockSaysWhatItProved) {
  PutHex("fw.hex", 0x0100, 16);
  struct Case {
    const char* what;
    bool programmed;
    std::string options;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"held", true, "", 0,
       "lock: lock bits 1 to 2 programmed; lock bit 2 checked: 0100 read 00, now reads FF"},
      {"no programming voltage", true, "--sim-fault=no-vpp ", 1,
       "lock: lock bit 2 did not take: 0100 still reads 00 (with lock bit 2 it reads FF)"},
      {"erased chip", false, "", 0,
       "lock: lock pulses applied for lock bits 1 to 2; this chip cannot report its lock bits"},
      {"erased chip, no programming voltage", false, "--sim-fault=no-vpp ", 0,
       "lock: lock pulses applied for lock bits 1 to 2; this chip cannot report its lock bits"},
  };
  const auto prepare = [this](bool programmed) {
    PutImage(Erased(8192));
    std::filesystem::remove(File("chip.img.lock"));
    if (programmed) {
      EXPECT_EQ(Sim("at89c52", "write " + File("fw.hex")).code, 0);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(c.programmed);
    const JobRun text = Sim("at89c52", c.options + "lock 2");
    EXPECT_EQ(text.code, c.code);
    EXPECT_NE((c.code == 0 ? text.out : text.err).find(c.message), std::string::npos)
        << text.out << text.err;
    prepare(c.programmed);
    const JobRun json = Sim("at89c52", c.options + "--json lock 2");
    EXPECT_NE(json.out.find("\"message\":\"" + c.message), std::string::npos) << json.out;
  }
}

// write --lock=2 checks lock bit 2 on the first byte it programmed, in the verdict and in
// the production log's record.
TEST_F(VerdictProof, WriteWithLockChecksLockBit2InTheVerdictAndTheLog) {
  PutHex("fw.hex", 0x0200, 32);
  const JobRun run = Sim("at89c52", "--lock=2 write " + File("fw.hex"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\nlock: lock bits 1 to 2 programmed; lock bit 2 checked: 0200 read 00, "
                         "now reads FF"),
            std::string::npos)
      << run.out;
  PutImage(Erased(8192));
  std::filesystem::remove(File("chip.img.lock"));
  const JobRun logged =
      Sim("at89c52", "--log=" + File("chips.log") + " --lock=2 write " + File("fw.hex"));
  EXPECT_EQ(logged.code, 0) << logged.err;
  EXPECT_NE(Slurp(File("chips.log")).find("lock bit 2 checked: 0200 read 00, now reads FF"),
            std::string::npos)
      << Slurp(File("chips.log"));
}

// A chip locked with lock bits 1 and 2 reads FF before and after an erase that had no
// programming voltage: it is not called erased, and its data is still there. With the
// voltage the erase is proven by a byte that then programs.
TEST_F(VerdictProof, AnEraseOfALockedChipIsProvenOrNotClaimed) {
  LockedChip();
  const std::vector<uint8_t> held = Image();
  const JobRun failed = Sim("at89c52", "--sim-fault=no-vpp erase");
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.err.find("erase: not proven erased"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.out.find("chip erased"), std::string::npos) << failed.out;
  // Nor does its progress: the erase phase tells the pulse, the blank check what it read.
  EXPECT_EQ(failed.err.find("chip erased"), std::string::npos) << failed.err;
  EXPECT_EQ(Image(), held);
  EXPECT_EQ(Slurp(File("chip.img.lock")), "LB1 LB2\n");
  const JobRun json = Sim("at89c52", "--sim-fault=no-vpp --json erase");
  EXPECT_NE(json.out.find("\"result\":\"failed\""), std::string::npos) << json.out;

  const JobRun erased = Sim("at89c52", "erase");
  EXPECT_EQ(erased.code, 0) << erased.err;
  EXPECT_EQ(erased.out.rfind("erase: chip erased, no lock bit left (0000 programmed and erased "
                             "again), ",
                             0),
            0u)
      << erased.out;
  EXPECT_EQ(Image(), Erased(8192));
  EXPECT_EQ(Slurp(File("chip.img.lock")), "\n");
  // A chip that read data before the erase and FF after it is erased: no byte is spent.
  ASSERT_EQ(Sim("at89c52", "write " + File("fw.hex")).code, 0);
  const JobRun plain = Sim("at89c52", "erase");
  EXPECT_EQ(plain.out.rfind("erase: chip erased, ", 0), 0u) << plain.out;
  EXPECT_EQ(plain.out.find("no lock bit left"), std::string::npos) << plain.out;
}

// blank and read cannot tell a programmed chip with lock bit 2 from an erased one, and say
// so, in the text and the JSON object.
TEST_F(VerdictProof, BlankAndReadSayALockedChipReadsTheSame) {
  LockedChip();
  const std::string note = "a programmed chip with lock bit 2 set reads the same (FF throughout)";
  const JobRun blank = Sim("at89c52", "blank");
  EXPECT_EQ(blank.code, 0) << blank.err;
  EXPECT_NE(blank.out.find("\nnote: " + note), std::string::npos) << blank.out;
  const JobRun read = Sim("at89c52", "read " + File("out.bin"));
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_NE(read.out.find(", every byte FF, on the simulated board\nnote: " + note),
            std::string::npos)
      << read.out;
  const JobRun json = Sim("at89c52", "--json blank");
  EXPECT_NE(json.out.find(note), std::string::npos) << json.out;
}

// A data line stuck high that the signature leaves intact (P0.4 is 1 in 1E, 52 and FF)
// reads a programmed chip wrong; where no byte read showed the line low, read and blank
// point to the loopback. A good board with firmware that uses every line says nothing.
TEST_F(VerdictProof, ReadNamesTheLinesNoByteShowedLow) {
  PutHex("fw.hex", 0, 256);
  ASSERT_EQ(Sim("at89c52", "write " + File("fw.hex")).code, 0);
  const JobRun stuck = Sim("at89c52", "--sim-fault=stuck:P0.4=1 read " + File("out.bin"));
  EXPECT_EQ(stuck.code, 0) << stuck.err;
  EXPECT_NE(stuck.out.find("\nnote: P0.4 read 1 in every byte, as a line stuck high would; `r5x "
                           "check --empty-socket` proves the data path"),
            std::string::npos)
      << stuck.out;
  const JobRun good = Sim("at89c52", "--overwrite read " + File("out.bin"));
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_EQ(good.out.find("note:"), std::string::npos) << good.out;
  PutImage(Erased(8192));
  const JobRun blank = Sim("at89c52", "blank");
  EXPECT_NE(blank.out.find("note: P0.1 and P0.4 read 1 in every byte"), std::string::npos)
      << blank.out;
}

// The chip has only a chip erase: a write of a range that is not the whole chip is
// refused before anything is touched unless --erase-all or --no-erase says what becomes
// of the rest; --erase-all names what is lost before the erase. One rule for a single
// job and a gang.
TEST_F(VerdictProof, AWriteOfARangeSaysTheWholeChipIsErased) {
  PutHex("fw.hex", 0, 0x800);
  std::vector<uint8_t> old = Erased(8192);
  old[0x0100] = 0x11;
  old[0x1000] = 0x22;
  const std::string lost = "0000-01FF and 0400-1FFF";
  for (const char* gang : {"", "--log="}) {
    SCOPED_TRACE(*gang ? "gang" : "single");
    const std::string log = *gang ? std::string(gang) + File("chips.log") + " " : "";
    PutImage(old);
    const JobRun refused = Sim("at89c52", log + "--range=0200-03FF write " + File("fw.hex"));
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("write: --range 0200-03FF is not the whole chip, and the chip has "
                               "only a chip erase: " +
                               lost +
                               " would be lost; --no-erase keeps them, --erase-all "
                               "erases them"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Image(), old);

    const JobRun erased =
        Sim("at89c52", log + "--range=0200-03FF --erase-all write " + File("fw.hex"));
    EXPECT_EQ(erased.code, 0) << erased.err;
    const size_t told =
        erased.err.find("write: the whole chip is erased: " + lost + " are lost (--erase-all)\n");
    EXPECT_NE(told, std::string::npos) << erased.err;
    EXPECT_LT(told, erased.err.find("erase: erase pulse applied")) << erased.err;
    EXPECT_EQ(Image()[0x0100], 0xFF);
    EXPECT_EQ(Image()[0x1000], 0xFF);

    PutImage(old);
    const JobRun kept =
        Sim("at89c52", log + "--range=0200-03FF --no-erase write " + File("fw.hex"));
    EXPECT_EQ(kept.code, 0) << kept.err;
    EXPECT_EQ(Image()[0x0100], 0x11);
    EXPECT_EQ(Image()[0x1000], 0x22);
  }
  // The whole chip as the range erases nothing that is not asked for.
  const JobRun whole = Sim("at89c52", "--range=0000-1FFF write " + File("fw.hex"));
  EXPECT_EQ(whole.code, 0) << whole.err;
  const JobRun both =
      Sim("at89c52", "--range=0200-03FF --erase-all --no-erase write " + File("fw.hex"));
  EXPECT_EQ(both.code, 2);
}

}  // namespace
