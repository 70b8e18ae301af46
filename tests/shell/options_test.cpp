#include "shell/options.h"

#include <gtest/gtest.h>

namespace {

TEST(Options, BareRunHasNoOptions) {
  Options options;
  EXPECT_EQ(ParseOptions({}, options), "");
  EXPECT_FALSE(options.simulate);
  EXPECT_TRUE(options.portDevices.empty());
}

TEST(Options, HardwareOptions) {
  Options options;
  EXPECT_EQ(ParseOptions({"--simulate=at89c52", "--instant", "--image=chip.bin", "--trace=t.log",
                          "--port=/dev/parport1", "--port=/dev/parport0"},
                         options),
            "");
  EXPECT_TRUE(options.simulate);
  EXPECT_EQ(options.simChip, DeviceType::AT89C52);
  EXPECT_TRUE(options.instant);
  EXPECT_EQ(options.imagePath, "chip.bin");
  EXPECT_EQ(options.tracePath, "t.log");
  EXPECT_EQ(options.portDevices, (std::vector<std::string>{"/dev/parport1", "/dev/parport0"}));
}

TEST(Options, EachImageIsKeptInOrderTheLastIsTheSingleBoards) {
  Options options;
  EXPECT_EQ(
      ParseOptions({"--image=a.bin", "--simulate", "--image=b.bin", "--image=c.bin"}, options), "");
  EXPECT_EQ(options.imagePaths, (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
  EXPECT_EQ(options.imagePath, "c.bin");
}

TEST(Options, BadOptionsAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"},
      {"-x"},
      {"--simulate=at89c55"},
      {"--image="},
      {"--trace="},
      {"--port="},
      {"--port=a", "--port=b", "--port=c", "--port=d"},
      {"--image=a", "--image=b", "--image=c", "--image=d"},
      {"positional"}};
  for (const auto& args : bad) {
    Options options;
    EXPECT_NE(ParseOptions(args, options), "") << args[0];
  }
}

}  // namespace
