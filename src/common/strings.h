// Small text helpers shared by every subsystem: printf-style formatting, joining, case.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// ASCII upper-casing; used for keys and environment variable names.
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);

// Seconds with six decimals, as "%f" prints them.
std::string FormatSeconds(std::chrono::nanoseconds duration);

// Length of the well-formed UTF-8 sequence that starts at text[i], or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// Replaces every byte that is not part of well-formed UTF-8 with U+FFFD.
std::string SanitizeUtf8(std::string_view text);

// Values longer than this many characters are shortened in printed messages and log lines.
inline constexpr std::size_t kLongValueCharacters = 1000;

// The text with every value of more than kLongValueCharacters characters (code points) cut to
// its first ones and "... (N characters)". A value is a run without white space; a line that
// is still longer than four such values keeps its start and end and gives the length of the
// middle it drops. Shorter texts come back unchanged.
std::string ShortenLongValues(std::string_view text);

}  // namespace lorvex
