/*
 * Formats a log line in full, then writes it to standard error under a mutex, so that lines from
 * several threads do not mix; the fatal form does the same and then ends the process.
 */
#include "common/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

#include "common/strings.h"

namespace lorvex {

namespace {
std::mutex log_mutex;
}

void LogLine(const char* file, int line, std::string_view message) {
  std::string_view path(file);
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string text = std::string(stamp) + " " + std::string(path) + ":" + std::to_string(line) +
                     ": " + ShortenLongValues(message);
  if (text.empty() || text.back() != '\n') text += '\n';
  std::lock_guard lock(log_mutex);
  // Pending standard output goes first, which keeps the order when both streams share a terminal.
  std::cout.flush();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void LogFatal(const char* file, int line, std::string_view message) {
  LogLine(file, line, message);
  std::cout.flush();
  std::fflush(stdout);
  // _Exit runs no destructors or atexit handlers, hence the explicit flushes above.
  std::_Exit(1);
}

}  // namespace lorvex
