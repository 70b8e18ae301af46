// The bar follows the bytes one by one: every drawing shows the bytes done at that moment
// and the time left at the pace so far, on a fake clock of 1/256 s a byte.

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
  // 26 bytes in 26/256 s: 2022 left at that pace take 7.9 s.
  EXPECT_EQ(text(1), "program  [..............................]   1%  26/2048 bytes  7.9 s left");
  // 1040 bytes in 4.0625 s: 1008 left take 3.9 s; 50.8 % of the bar is 15 of its 30.
  EXPECT_EQ(text(40),
            "program  [###############...............]  50%  1040/2048 bytes  3.9 s left");
  // 2028 bytes: 20 left take 0.1 s; the bar is not full before the last byte.
  EXPECT_EQ(text(78),
            "program  [##############################]  99%  2028/2048 bytes  0.1 s left");
}

TEST(ProgressPerByte, NeverPastTheEndAndFullOnlyAtTheLastByte) {
  EXPECT_EQ(ProgressBar::Render("verify", 8191, 8192, 10.0),
            "verify   [##############################]  99%  8191/8192 bytes  0.0 s left");
  EXPECT_EQ(ProgressBar::Render("verify", 9000, 8192, 10.0),
            "verify   [##############################] 100%  8192/8192 bytes  0.0 s left");
}

}  // namespace
