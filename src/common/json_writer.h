// JSON writing shared by every subsystem: compact output, keys in the order they are written,
// and strings escaped so that the text is safe to embed in HTML.
//
//   JsonWriter w;
//   w.BeginObject().Key("columns").BeginArray().String("a").String("b").EndArray()
//    .Key("count").Int(3).Key("next").Null().Key("graph").Raw(graphJson).EndObject();
//   std::string text = w.Take();   // {"columns":["a","b"],"count":3,"next":null,"graph":{...}}
//
// Commas and colons are placed by the writer. Inside strings ", \ and control characters are
// escaped (\n, \r, \t short, the others as \u00XX); <, >, &, U+2028 and U+2029 become \u003c-style
// escapes with lower-case hex digits; each byte that is not part of well-formed UTF-8 is written
// as \ufffd. Write a set's members between BeginArray and EndArray, so an empty set gives [].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace lorvex {

class JsonWriter {
 public:
  JsonWriter() = default;

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // Names the next value inside an object.
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Uint(uint64_t value);
  // Shortest text that reads back as the same double; NaN and infinities, which JSON cannot
  // represent, are written as null.
  JsonWriter& Double(double value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // Inserts already encoded JSON (for example another record's MarshalJSON) as one value.
  JsonWriter& Raw(std::string_view json);

  // Convenience for a key followed by a string value.
  JsonWriter& Field(std::string_view key, std::string_view value) { return Key(key).String(value); }

  void Reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void beforeValue() {
    if (afterKey_) {
      afterKey_ = false;
    } else if (!first_) {
      out_.push_back(',');
    }
    first_ = false;
  }

  std::string out_;
  bool first_ = true;
  bool afterKey_ = false;
};

// Appends `value` as a quoted, escaped JSON string.
void AppendJsonString(std::string& out, std::string_view value);
std::string JsonQuote(std::string_view value);

}  // namespace lorvex
