/*
 * Checks how command-line words become hardware options, and which words are refused. ParseOptions
 * fills the Options passed to it and returns an empty string on success or the reason for a
 * refusal. Each test therefore compares that string first and then looks at the fields, starting
 * from a fresh Options.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <array>

using namespace r5x;

namespace {

TEST(Options, BareRunHasNoOptions) {
  Options options;
  EXPECT_EQ(ParseOptions({}, options), "");
  EXPECT_FALSE(options.hardware.simulate);
  EXPECT_TRUE(options.hardware.portDevices.empty());
}

TEST(Options, HardwareOptions) {
  Options options;
  // The ports are given as 1 then 0, so the comparison below fails if the list is sorted instead
  // of kept in the order typed.
  EXPECT_EQ(ParseOptions({"--simulate=at89c52", "--instant", "--image=chip.bin", "--trace=t.log",
                          "--port=/dev/parport1", "--port=/dev/parport0"},
                         options),
            "");
  EXPECT_TRUE(options.hardware.simulate);
  EXPECT_EQ(options.hardware.simChip, DeviceType::AT89C52);
  EXPECT_TRUE(options.hardware.instant);
  EXPECT_EQ(options.hardware.imagePath, "chip.bin");
  EXPECT_EQ(options.hardware.tracePath, "t.log");
  EXPECT_EQ(options.hardware.portDevices,
            (std::vector<std::string>{"/dev/parport1", "/dev/parport0"}));
}

TEST(Options, SimSignatureReachesTheHardwareOptions) {
  Options options;
  // A signature turns simulation on by itself, with no --simulate. Its digits are read in pairs:
  // 1e, 52, 05.
  EXPECT_EQ(ParseOptions({"--sim-signature=1e5205"}, options), "");
  EXPECT_TRUE(options.hardware.simulate);
  EXPECT_EQ(options.hardware.simSignature, (std::array<uint8_t, 3>{0x1E, 0x52, 0x05}));
  EXPECT_FALSE(options.hardware.simEmptySocket);
  Options empty;
  EXPECT_EQ(ParseOptions({"--sim-signature=none"}, empty), "");
  EXPECT_TRUE(empty.hardware.simEmptySocket);
  // Refused in turn: two bytes instead of three, digits that are not hexadecimal, and no value.
  for (const char* bad : {"--sim-signature=1E52", "--sim-signature=1E52GG", "--sim-signature="}) {
    Options refused;
    EXPECT_NE(ParseOptions({bad}, refused), "") << bad;
  }
}

TEST(Options, EachImageIsKeptInOrderTheLastIsTheSingleBoards) {
  Options options;
  EXPECT_EQ(
      ParseOptions({"--image=a.bin", "--simulate", "--image=b.bin", "--image=c.bin"}, options), "");
  EXPECT_EQ(options.hardware.imagePaths, (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
  EXPECT_EQ(options.hardware.imagePath, "c.bin");
}

TEST(Options, BadOptionsAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"},
      {"-x"},
      {"--simulate=no-such-chip"},
      {"--image="},
      {"--trace="},
      {"--port="},
      {"--port=a", "--port=b", "--port=c", "--port=d"},
      {"--image=a", "--image=b", "--image=c", "--image=d"},
      {"positional"}};
  // A new Options for each case keeps ports or images counted in one case from causing the refusal
  // in the next.
  for (const auto& args : bad) {
    Options options;
    EXPECT_NE(ParseOptions(args, options), "") << args[0];
  }
}

}  // namespace
