// Progress bars: the frame's text, intermediate frames only on a terminal, one finished line.
#include "common/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace lorvex {
namespace {

using namespace std::chrono_literals;

// Checks the progress bar at two levels: the text of a single formatted frame, then the bytes a
// live bar writes to a string stream. In that stream a carriage return belongs to a redrawn frame
// and a newline to the finished line, so counting the two characters tells redrawing from
// finishing. Sleeps much longer than the refresh interval give a bar time to draw, or to show that
// it stays silent.
size_t CountOf(const std::string& text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

TEST(ProgressBar, FrameShowsCountBarPercentageAndSpeed) {
  struct Case {
    int64_t current, total;
    std::chrono::nanoseconds elapsed;
    std::string expected;
  };
  // 5 items in 2s is 2.5 a second and shows as 2/s, while 25000 in 500ms is 50000 a second and
  // shows as 50.0k/s. The 0 / 0 row covers a zero total and a zero elapsed time together: a full
  // bar and a speed of 0.
  const Case cases[] = {
      {0, 10, 1s, "0 / 10 [>---------]   0.00% 0/s"},
      {5, 10, 2s, "5 / 10 [=====>----]  50.00% 2/s"},
      {10, 10, 2s, "10 / 10 [==========] 100.00% 5/s"},
      {0, 0, 0s, "0 / 0 [==========] 100.00% 0/s"},
      {25000, 25000, 500ms, "25000 / 25000 [==========] 100.00% 50.0k/s"},
      {3000000, 3000000, 1s, "3000000 / 3000000 [==========] 100.00% 3.00M/s"},
  };
  for (const auto& c : cases) {
    // A narrow line keeps the bar at its minimum width of ten cells.
    EXPECT_EQ(ProgressBar::Format(c.current, c.total, c.elapsed, 20), c.expected)
        << c.current << "/" << c.total;
  }
  std::string wide = ProgressBar::Format(1, 4, 1s, 80);
  EXPECT_EQ(wide.size(), 80u) << wide;
  EXPECT_NE(wide.find("25.00%"), std::string::npos) << wide;
}

TEST(ProgressBar, WithoutATerminalOnlyTheFinishedLineIsDrawn) {
  std::ostringstream out;
  {
    ProgressBar bar(3, {.out = &out, .interactive = 0, .refresh = 1ms});
    bar.Increment();
    // Twenty refresh intervals pass, so a bar that redraws on a timer would have written something
    // by now.
    std::this_thread::sleep_for(20ms);
    bar.Increment();
    EXPECT_EQ(out.str(), "") << "an intermediate frame was written to a log";
    bar.Finish();
    // The second call must add nothing, or the newline count below would be 2.
    bar.Finish();
  }
  std::string text = out.str();
  EXPECT_EQ(CountOf(text, '\n'), 1u) << text;
  EXPECT_EQ(CountOf(text, '\r'), 0u) << text;
  // Searching backwards from position 0 can match only at the start. The finished line keeps the
  // count reached, 2 of 3, and does not jump to the total.
  EXPECT_EQ(text.rfind("2 / 3 [", 0), 0u) << text;
  EXPECT_NE(text.find(" 66.67% "), std::string::npos) << text;
}

TEST(ProgressBar, OnATerminalFramesAreRedrawnUntilFinished) {
  std::ostringstream out;
  {
    ProgressBar bar(100, {.out = &out, .interactive = 1, .refresh = 5ms, .width = 60});
    for (int i = 0; i < 100; ++i) {
      bar.Increment();
      // Pauses at i = 0, 25, 50 and 75, four intervals each, which leaves room for the three
      // frames required below.
      if (i % 25 == 0) std::this_thread::sleep_for(20ms);
    }
    // Leaving the scope without Finish still ends the line, as a step that fails does.
  }
  std::string text = out.str();
  EXPECT_GE(CountOf(text, '\r'), 3u) << "no intermediate frames: " << text;
  ASSERT_EQ(CountOf(text, '\n'), 1u) << text;
  EXPECT_EQ(text.back(), '\n');
  std::string last = text.substr(text.rfind('\r') + 1);
  EXPECT_EQ(last.rfind("100 / 100 [", 0), 0u) << last;
  EXPECT_NE(last.find("100.00%"), std::string::npos) << last;

  // Finished but still alive, a bar draws nothing more.
  std::ostringstream quiet;
  ProgressBar finished(10, {.out = &quiet, .interactive = 1, .refresh = 1ms, .width = 60});
  finished.Finish();
  size_t afterFinish = quiet.str().size();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(quiet.str().size(), afterFinish) << "a finished bar kept redrawing";
}

}  // namespace
}  // namespace lorvex
