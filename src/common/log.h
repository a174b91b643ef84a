// The process log: fatal errors as "YYYY/MM/DD HH:MM:SS file.cpp:LINE: message" on standard error.
#pragma once

#include <string_view>

namespace lorvex {

// Writes one log line with the local date, time and the base name of `file`.
void LogLine(const char* file, int line, std::string_view message);
// Writes the log line and ends the process with status 1.
[[noreturn]] void LogFatal(const char* file, int line, std::string_view message);

}  // namespace lorvex

#define LORVEX_LOG(message) ::lorvex::LogLine(__FILE__, __LINE__, (message))
#define LORVEX_FATAL(message) ::lorvex::LogFatal(__FILE__, __LINE__, (message))
