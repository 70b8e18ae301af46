// The bar follows the bytes one by one: every drawing shows the bytes done at that moment
// and the time left at the pace of the bytes so far, on a fake clock of 1/256 s a byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/progress_bar.h"

using namespace r5x;

namespace {

TEST(ProgressPerByte, EachDrawingShowsTheBytesDoneAndTheTimeLeft) {
  std::vector<std::string> drawn;
  double now = 50.0;
  ProgressBar bar([&drawn](const std::string& text) { drawn.push_back(text); },
                  [&now] { return now; }, /*terminal=*/true, /*quiet=*/false);
  bar.Begin("program", 2048);
  for (unsigned done = 1; done <= 2048; ++done) {
    now += 1.0 / 256;
    bar.Progress(done);
  }
  // A drawing at the start and one whenever 0.1 s has passed since the last: after 26
  // bytes (0.1016 s), then every 26 bytes more, 78 in all; the last at byte 2028.
  ASSERT_EQ(drawn.size(), 79u);
  const auto text = [&drawn](size_t k) { return drawn[k].substr(drawn[k].rfind('\r') + 1); };
  EXPECT_EQ(text(0), "program  [..............................]   0%  0/2048 bytes  -- left");
  // Bytes 2..26 in 25/256 s: 2022 left at that pace take 7.9 s.
  EXPECT_EQ(text(1), "program  [..............................]   1%  26/2048 bytes  7.9 s left");
  // 1040 bytes: 1008 left take 3.9 s; 50.8 % of the bar is 15 of its 30.
  EXPECT_EQ(text(40),
            "program  [###############...............]  50%  1040/2048 bytes  3.9 s left");
  // 2028 bytes: 20 left take 0.1 s; the bar is not full before the last byte.
  EXPECT_EQ(text(78),
            "program  [##############################]  99%  2028/2048 bytes  0.1 s left");
}

// A programming run waits 1.1 s before its first byte: the time left follows the bytes'
// own pace, not that wait spread over the first few bytes.
TEST(ProgressPerByte, TheTimeLeftLeavesOutTheWaitBeforeTheFirstByte) {
  std::string last;
  double now = 0;
  // The text of the latest drawing, without the blanks that wipe a longer one before it.
  const auto keep = [&last](const std::string& text) {
    last = text.substr(text.rfind('\r') + 1);
    last.erase(last.find_last_not_of(' ') + 1);
  };
  ProgressBar bar(
      keep, [&now] { return now; }, /*terminal=*/true, /*quiet=*/false);
  bar.Begin("program", 2048);
  now += 1.1;
  for (unsigned done = 1; done <= 27; ++done) {
    now += 1.0 / 256;
    bar.Progress(done);
  }
  // Drawn at the first byte, then 0.1 s on at the 27th. Bytes 2..27 took 26/256 s: the
  // 2021 left take 7.9 s (not the 90 s of 27 bytes in 1.2 s).
  EXPECT_EQ(last, "program  [..............................]   1%  27/2048 bytes  7.9 s left");
  bar.Begin("verify", 2048);
  now += 0.2;
  bar.Progress(1);  // one byte gives no pace yet
  EXPECT_EQ(last, "verify   [..............................]   0%  1/2048 bytes  -- left");
}

TEST(ProgressPerByte, NeverPastTheEndAndFullOnlyAtTheLastByte) {
  EXPECT_EQ(ProgressBar::Render("verify", 8191, 8192, 0.001),
            "verify   [##############################]  99%  8191/8192 bytes  0.0 s left");
  EXPECT_EQ(ProgressBar::Render("verify", 9000, 8192, 5.0),
            "verify   [##############################] 100%  8192/8192 bytes  0.0 s left");
}

}  // namespace
