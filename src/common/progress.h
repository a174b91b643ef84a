// Terminal progress bars for long steps: "count / total [bar] percentage speed" on standard error,
// redrawn while the step runs when standard error is a terminal, and finished with a last line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace lorvex {

struct ProgressOptions {
  // Where the bar is drawn; standard error when null.
  std::ostream* out = nullptr;
  // Whether intermediate frames are drawn; by default, whether standard error is a terminal.
  // Without them (a service writing to a log) only the finished line appears.
  int interactive = -1;  // -1: detect, 0: no, 1: yes
  std::chrono::milliseconds refresh{200};
  // Width of the whole line; by default the terminal's, or 80.
  int width = 0;
};

class ProgressBar {
 public:
  explicit ProgressBar(int64_t total, ProgressOptions options = {});
  // Finishes the bar, so that a step that returns early still ends its line.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Increment() { Add(1); }
  void Add(int64_t count) { current_.fetch_add(count, std::memory_order_relaxed); }
  int64_t Current() const { return current_.load(std::memory_order_relaxed); }
  int64_t Total() const { return total_; }

  // Draws the last frame and ends its line; later calls do nothing.
  void Finish();

  // One frame's text, without carriage return or line feed.
  static std::string Format(int64_t current, int64_t total, std::chrono::nanoseconds elapsed, int width);

 private:
  void draw(bool last);
  void refreshLoop();

  const int64_t total_;
  std::atomic<int64_t> current_{0};
  std::ostream* out_;
  bool interactive_;
  std::chrono::milliseconds refresh_;
  int width_;
  std::chrono::steady_clock::time_point start_;

  std::mutex mutex_;
  std::condition_variable stop_;
  bool finished_ = false;
  size_t lastLength_ = 0;
  std::thread refresher_;
};

}  // namespace lorvex
