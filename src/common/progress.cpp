/*
 * Draws a progress line from an atomic counter. In interactive mode the constructor draws the
 * first frame and starts a thread that redraws at each refresh interval; Finish sets finished_
 * under mutex_, wakes and joins that thread, then draws the last frame. Drawing therefore passes
 * from one thread to the next, which is why lastLength_ needs no lock.
 */
#include "common/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <system_error>

#include "common/strings.h"

namespace lorvex {

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kMinimumBarWidth = 10;

int TerminalWidth() {
  winsize size{};
  // A terminal that reports zero columns gets the default width too.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

std::string FormatSpeed(double perSecond) {
  if (perSecond >= 1e6) return Sprintf("%.2fM/s", perSecond / 1e6);
  // From 10,000 up: 12,345 gives "12.3k/s", while 9,999 stays "9999/s".
  if (perSecond >= 1e4) return Sprintf("%.1fk/s", perSecond / 1e3);
  return Sprintf("%.0f/s", perSecond);
}

}  // namespace

ProgressBar::ProgressBar(int64_t total, ProgressOptions options)
    : total_(std::max<int64_t>(total, 0)),
      out_(options.out ? options.out : &std::cerr),
      interactive_(options.interactive < 0 ? isatty(STDERR_FILENO) == 1 : options.interactive == 1),
      refresh_(options.refresh),
      width_(options.width > 0 ? options.width : (interactive_ ? TerminalWidth() : kDefaultWidth)),
      start_(std::chrono::steady_clock::now()) {
  if (interactive_) {
    draw(false);
    try {
      refresher_ = std::thread([this] { refreshLoop(); });
    } catch (const std::system_error&) {
      // No thread to spare: the bar still shows its finished line.
    }
  }
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
  }
  stop_.notify_all();
  // Not joinable when the bar is not interactive or the thread could not start.
  if (refresher_.joinable()) refresher_.join();
  draw(true);
}

void ProgressBar::refreshLoop() {
  std::unique_lock lock(mutex_);
  // A timeout with finished_ still false returns false and draws a frame; Finish ends the wait
  // early.
  while (!stop_.wait_for(lock, refresh_, [this] { return finished_; })) {
    // Drawing without the lock keeps slow output from blocking Finish at the mutex.
    lock.unlock();
    draw(false);
    lock.lock();
  }
}

void ProgressBar::draw(bool last) {
  std::string frame = Format(Current(), total_, std::chrono::steady_clock::now() - start_, width_);
  std::string text;
  if (interactive_) {
    text = "\r" + frame;
    // Blank out what a longer earlier frame left behind.
    if (frame.size() < lastLength_) text.append(lastLength_ - frame.size(), ' ');
    lastLength_ = frame.size();
  } else {
    text = frame;
  }
  if (last) text += '\n';
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
  out_->flush();
}

// For 50 of 200 after 10 seconds at width 80, the counts take 9 characters and the tail 12,
// leaving 57 for the bar: 14 '=', one '>' and 42 '-'.
std::string ProgressBar::Format(int64_t current, int64_t total, std::chrono::nanoseconds elapsed, int width) {
  double fraction = total > 0 ? std::clamp(static_cast<double>(current) / static_cast<double>(total), 0.0, 1.0)
                              : 1.0;  // nothing to do is all done
  double seconds = std::chrono::duration<double>(elapsed).count();
  double speed = seconds > 0 ? static_cast<double>(current) / seconds : 0.0;

  std::string counts = Sprintf("%lld / %lld ", static_cast<long long>(current), static_cast<long long>(total));
  std::string tail = Sprintf(" %6.2f%% %s", fraction * 100.0, FormatSpeed(speed).c_str());
  // The 2 is for the brackets. The minimum wins over the width, so a narrow terminal gets a longer
  // line.
  int barWidth = std::max(kMinimumBarWidth, width - static_cast<int>(counts.size() + tail.size()) - 2);
  int filled = static_cast<int>(fraction * barWidth);

  std::string bar = "[";
  if (filled >= barWidth) {
    bar.append(static_cast<size_t>(barWidth), '=');
  } else {
    bar.append(static_cast<size_t>(filled), '=');
    bar += '>';
    bar.append(static_cast<size_t>(barWidth - filled - 1), '-');
  }
  bar += ']';
  return counts + bar + tail;
}

}  // namespace lorvex
