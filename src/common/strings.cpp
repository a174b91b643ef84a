/*
 * Formats, joins, compares and repairs text, and shortens long output. ShortenLongValues splits
 * its text into lines, and ShortenLine cuts the long values of each before it considers dropping
 * the line's middle. The shortening helpers count every byte that is not a UTF-8 continuation byte
 * as one character, so their cuts fall where a character starts. The case functions change ASCII
 * letters only, whatever the locale, and leave the bytes of other characters alone.
 */
#include "common/strings.h"

#include <algorithm>

#include <cstdarg>
#include <cstdio>

namespace lorvex {

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args stays
  // fresh for the writing pass.
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A negative size is a formatting error; like an empty result, it gives an empty string.
  if (size > 0) {
    out.resize(static_cast<size_t>(size));
    // The extra byte is for the terminating null, which lands on the string's own terminator.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  va_end(args);
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string FormatSeconds(std::chrono::nanoseconds duration) {
  return Sprintf("%f", std::chrono::duration<double>(duration).count());
}

// The caller must pass i < text.size(), since the lead byte is read unchecked. The bounds low and
// high apply to the second byte only; they exclude overlong forms, surrogates and code points
// above U+10FFFF. For example, E0 9F BF gives 0 because 9F is below A0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end of a truncated
  // sequence.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moves one byte only, so a valid character right after a broken one survives: E2 82 41
      // becomes two U+FFFD and "A".
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

namespace {

constexpr std::size_t kKeptCharacters = 100;
constexpr std::size_t kLongLineCharacters = 4 * kLongValueCharacters;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

// The byte offset just past the first `characters` characters of `text`.
std::size_t PrefixBytes(std::string_view text, std::size_t characters) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    // Stops at the lead byte of the first character not wanted, so the last one kept has all its
    // bytes: 2 characters of "aéb" give offset 3.
    if (!IsContinuationByte(text[i]) && seen++ == characters) break;
  }
  return i;
}

// The byte offset where the last `characters` characters of `text` begin.
std::size_t SuffixStart(std::string_view text, std::size_t characters) {
  std::size_t i = text.size();
  for (std::size_t seen = 0; i > 0 && seen < characters;) {
    --i;
    // Counts a character only on reaching its first byte, so the offset never falls inside one.
    if (!IsContinuationByte(text[i])) ++seen;
  }
  return i;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Copies white space as it is and cuts each overlong value to its first kKeptCharacters
// characters: one of 1,500 becomes 100 characters and "... (1500 characters)".
std::string ShortenLine(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t end = i;
    if (IsBlank(line[i])) {
      while (end < line.size() && IsBlank(line[end])) ++end;
      out.append(line.substr(i, end - i));
    } else {
      while (end < line.size() && !IsBlank(line[end])) ++end;
      std::string_view value = line.substr(i, end - i);
      // Characters never outnumber bytes, so the cheap size test spares short values the count.
      if (value.size() > kLongValueCharacters && CountCharacters(value) > kLongValueCharacters) {
        out.append(value.substr(0, PrefixBytes(value, kKeptCharacters)));
        out += Sprintf("... (%zu characters)", CountCharacters(value));
      } else {
        out.append(value);
      }
    }
    i = end;
  }
  // Measured after the values are cut, so a line that was long only because of one huge value
  // keeps its middle.
  if (out.size() <= kLongLineCharacters || CountCharacters(out) <= kLongLineCharacters) return out;
  std::string_view whole = out;
  // With over 4,000 characters here, a head and a tail of 1,000 each cannot overlap, so tail -
  // head does not wrap around. A line of 5,000 reports 3,000 dropped.
  std::size_t head = PrefixBytes(whole, kLongValueCharacters);
  std::size_t tail = SuffixStart(whole, kLongValueCharacters);
  return std::string(whole.substr(0, head)) +
         Sprintf(" ... (%zu characters) ... ", CountCharacters(whole.substr(head, tail - head))) +
         std::string(whole.substr(tail));
}

}  // namespace

std::string ShortenLongValues(std::string_view text) {
  // So few bytes can hold neither an overlong value nor an overlong line.
  if (text.size() <= kLongValueCharacters) return std::string(text);
  std::string out;
  out.reserve(std::min<std::size_t>(text.size(), 2 * kLongLineCharacters));
  // start may equal text.size() after a final line feed; the search then finds nothing, an empty
  // rest is added and the loop ends, so no line feed is lost or added.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out += ShortenLine(text.substr(start));
      break;
    }
    out += ShortenLine(text.substr(start, end - start));
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

}  // namespace lorvex
