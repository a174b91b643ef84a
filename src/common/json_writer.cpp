/*
 * Builds JSON text by appending to one string, with no tree in between. Two flags decide the
 * punctuation: first_ says that nothing precedes the next item in the current container, and
 * afterKey_ that a key has just been written. Every value passes through beforeValue, which reads
 * and updates both, while Key places its own comma and colon. Strings and keys share
 * AppendJsonString, which copies unescaped stretches in one go. The writer does not check nesting,
 * so callers must pair each Begin with its End and give each key one value.
 */
#include "common/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "common/strings.h"

namespace lorvex {

namespace {

// 0: copy as is; 1: needs an escape; 2: first byte of a multi-byte sequence (or invalid).
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  table['<'] = 1;
  table['>'] = 1;
  table['&'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
  return table;
}();

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  char buffer[6] = {'\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF],
                    kHex[code & 0xF]};
  out.append(buffer, 6);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view value) {
  const std::size_t size = value.size();
  std::size_t i = 0;
  while (i < size && kByteClass[static_cast<unsigned char>(value[i])] == 0) ++i;
  // Covers the text and its two quotes; escapes make the output longer, and the string then grows
  // as needed.
  out.reserve(out.size() + size + 2);
  out.push_back('"');
  if (i == size) {
    // The common case: nothing to escape.
    out.append(value);
    out.push_back('"');
    return;
  }
  // Bytes from runStart up to i are checked but not yet written. It starts at 0, not i, so that
  // the clean prefix scanned above is copied with the first run.
  std::size_t runStart = 0;
  while (i < size) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    uint8_t cls = kByteClass[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      // A length of 0 marks a byte that starts no well-formed sequence. The test for length 3
      // comes first below, so the reads at i + 1 and i + 2 stay inside the text.
      std::size_t length = Utf8SequenceLength(value, i);
      // U+2028 and U+2029 end lines in JavaScript.
      bool lineSeparator = length == 3 && c == 0xE2 && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xA8;
      // Well-formed characters simply stay in the run and are copied with it.
      if (length != 0 && !lineSeparator) {
        i += length;
        continue;
      }
      out.append(value.data() + runStart, i - runStart);
      if (length == 0) {
        out.append("\\ufffd");
        i += 1;
      } else {
        appendUnicodeEscape(out, static_cast<unsigned char>(value[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
        i += 3;
      }
      runStart = i;
      continue;
    }
    out.append(value.data() + runStart, i - runStart);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      // Takes the remaining control characters as well as <, > and &.
      default: appendUnicodeEscape(out, c); break;
    }
    ++i;
    runStart = i;
  }
  out.append(value.data() + runStart, size - runStart);
  out.push_back('"');
}

std::string JsonQuote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  AppendJsonString(out, value);
  return out;
}

JsonWriter& JsonWriter::BeginObject() {
  beforeValue();
  out_.push_back('{');
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_.push_back('}');
  // The closed container is itself an item of the one around it, so whatever follows needs a
  // comma. This is why no stack of flags is kept.
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  beforeValue();
  out_.push_back('[');
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_.push_back(']');
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  if (!first_) out_.push_back(',');
  AppendJsonString(out_, key);
  out_.push_back(':');
  first_ = false;
  // Tells beforeValue to leave out the comma, as the value belongs to this key.
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  beforeValue();
  AppendJsonString(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  beforeValue();
  // The longest int64 text, -9223372036854775808, has 20 characters, so the conversion cannot run
  // out of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t value) {
  beforeValue();
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Double(double value) {
  // Must come before beforeValue: Null calls it too, and a second call would add a stray comma.
  if (!std::isfinite(value)) return Null();
  beforeValue();
  // The longest results are negative numbers just above 1e-6 in size: sign, "0.", five zeros and
  // 17 digits make 25 characters.
  char buffer[32];
  double magnitude = std::fabs(value);
  // Plain decimals for everyday magnitudes, exponent form only for the very large or small.
  auto format = (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) ? std::chars_format::fixed
                                                                             : std::chars_format::scientific;
  // Without a precision, to_chars gives the fewest digits that read back exactly: 100.0 gives 100,
  // and 1e21 gives 1e+21.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  out_.append(buffer, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::Null() {
  beforeValue();
  out_.append("null");
  return *this;
}

// The text is not checked, so it must be one complete JSON value; an empty one would leave a key
// without a value.
JsonWriter& JsonWriter::Raw(std::string_view json) {
  beforeValue();
  out_.append(json);
  return *this;
}

}  // namespace lorvex
