/*
 * Wraps simdjson's DOM behind an opaque handle, so that callers can read JSON without seeing the
 * parser's types. Parsing fills a heap-held Impl with the document and its root element; Root
 * hands that out as a Value, and lookups and walks yield further Values from it. ValueAccess
 * converts between the handle's bytes and the simdjson element on the way in and out. The record
 * readers build on Find, itself a one-key FindMembers, and write their target only once the
 * conversion has succeeded. Values and the string views taken from them point into the Document
 * and must not outlive it.
 */
#include "common/json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "common/strings.h"

namespace lorvex::json {

namespace dom = simdjson::dom;

// The handle in Value is 16 bytes aligned to 8; if the parser's element ever outgrew that, Make
// would write past the array, so the build stops here instead.
static_assert(sizeof(dom::element) <= 16 && alignof(dom::element) <= 8);
// Copying an element to raw bytes and back with memcpy is defined only for trivially copyable
// types.
static_assert(std::is_trivially_copyable_v<dom::element>);

struct ValueAccess {
  static dom::element Get(const Value& value) {
    dom::element element;
    std::memcpy(static_cast<void*>(&element), value.handle_, sizeof element);
    return element;
  }
  static Value Make(const dom::element& element) {
    Value value;
    std::memcpy(value.handle_, static_cast<const void*>(&element), sizeof element);
    return value;
  }
};

namespace {

Error parserError(simdjson::error_code code) { return Error(simdjson::error_message(code)); }

Kind kindOf(const dom::element& element) {
  switch (element.type()) {
    case dom::element_type::NULL_VALUE: return Kind::Null;
    case dom::element_type::BOOL: return Kind::Bool;
    // All three numeric types fold into one kind, so 1 and 1.5 both report Number; IsInteger looks
    // at the parser's own type where the difference matters.
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: return Kind::Number;
    case dom::element_type::STRING: return Kind::String;
    case dom::element_type::ARRAY: return Kind::Array;
    case dom::element_type::OBJECT: return Kind::Object;
  }
  return Kind::Null;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the first JSON value of `text` ends; the whole text when that cannot be told, in
// which case the parser reports what is wrong.
std::size_t firstValueEnd(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  if (i == text.size()) return text.size();
  char first = text[i];
  if (first == '{' || first == '[' || first == '"') {
    // Only the depth is counted, not which bracket closes which: "[}" also ends here and is left
    // for the parser to reject. In {"a":"}"} x the quoted brace is skipped, so the result is 9.
    int depth = 0;
    bool inString = false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (inString) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          inString = false;
          // At depth 0 the string is itself the first value; deeper down it is just a key or
          // member of the value being measured.
          if (depth == 0) return i + 1;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth <= 0) return i + 1;
      }
    }
    return text.size();
  }
  while (i < text.size() && !isSpace(text[i]) && !std::strchr(",:[]{}\"", text[i])) ++i;
  // A bare number or word ends at white space or punctuation: "12,3" gives 2. strchr also finds
  // its terminator, so a NUL byte ends the value too.
  return i;
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

Kind Value::kind() const { return kindOf(ValueAccess::Get(*this)); }

bool Value::IsInteger() const {
  auto type = ValueAccess::Get(*this).type();
  return type == dom::element_type::INT64 || type == dom::element_type::UINT64;
}

// Puts the details in brackets after the parser's own message, as in (member "q": expected string,
// found number).
Error Value::TypeError(Kind expected, std::string_view member) const {
  std::string detail = member.empty() ? std::string() : "member \"" + std::string(member) + "\": ";
  return Error(std::string(simdjson::error_message(simdjson::INCORRECT_TYPE)) + " (" + detail + "expected " +
               std::string(KindName(expected)) + ", found " + std::string(KindName(kind())) + ")");
}

// The view refers to the document's own string storage; copy it if it must live longer.
Result<std::string_view> Value::GetString() const {
  std::string_view out;
  if (ValueAccess::Get(*this).get_string().get(out)) return Fail(TypeError(Kind::String));
  return out;
}

Result<int64_t> Value::GetInt64() const {
  auto element = ValueAccess::Get(*this);
  int64_t out;
  if (auto code = element.get_int64().get(out)) {
    // A number can fail here too: 1.5 is not an integer and 9223372036854775808 is one above the
    // int64 range. The parser's message is kept for these, since "expected number, found number"
    // would explain nothing.
    if (kindOf(element) == Kind::Number) return Fail(parserError(code));
    return Fail(TypeError(Kind::Number));
  }
  return out;
}

Result<double> Value::GetDouble() const {
  double out;
  // simdjson converts integers to double here as well, so 3 reads as 3.0 and a failure means that
  // the value is no number.
  if (ValueAccess::Get(*this).get_double().get(out)) return Fail(TypeError(Kind::Number));
  return out;
}

Result<bool> Value::GetBool() const {
  bool out;
  if (ValueAccess::Get(*this).get_bool().get(out)) return Fail(TypeError(Kind::Bool));
  return out;
}

Result<std::optional<Value>> Value::Find(std::string_view key) const {
  std::optional<Value> found[1];
  if (auto status = FindMembers(*this, std::span<const std::string_view>(&key, 1), found); !status) {
    return Fail(status.error());
  }
  return found[0];
}

Status FindMembers(const Value& object, std::span<const std::string_view> keys, std::span<std::optional<Value>> found) {
  auto element = ValueAccess::Get(object);
  dom::object members;
  if (element.get_object().get(members)) {
    // Returns without touching `found`, so the entries must be empty beforehand if the caller is
    // to read them as "not there".
    if (element.is_null()) return {};
    return Fail(object.TypeError(Kind::Object));
  }
  constexpr std::size_t kMaxKeys = 64;
  bool exact[kMaxKeys] = {};
  // Bounded by both spans and by the size of `exact`, which keeps every index below in range; one
  // call matches at most 64 keys.
  const std::size_t count = std::min({keys.size(), found.size(), kMaxKeys});
  for (dom::key_value_pair field : members) {
    bool matched = false;
    // Exact spellings are tried against all keys first, so with keys "id" and "ID" a field "ID"
    // goes to the second, not to the first that matches without case. A field fills one entry at
    // most.
    for (std::size_t i = 0; i < count && !matched; ++i) {
      if (field.key == keys[i]) {
        found[i] = ValueAccess::Make(field.value);
        exact[i] = true;
        matched = true;
      }
    }
    for (std::size_t i = 0; i < count && !matched; ++i) {
      // Once an exact match is held, variants in case no longer replace it: for key "id",
      // {"ID":1,"id":2,"Id":3} gives 1, then 2, and stays at 2.
      if (!exact[i] && EqualsIgnoreCaseAscii(field.key, keys[i])) {
        found[i] = ValueAccess::Make(field.value);
        matched = true;
      }
    }
  }
  return {};
}

// The header's template passes its functor as `context` with a plain function to call it, which
// keeps the simdjson loop in this file. An error from the callback is handed back unchanged.
Status Value::forEachElement(void* context, ElementCallback callback) const {
  dom::array array;
  if (ValueAccess::Get(*this).get_array().get(array)) return Fail(TypeError(Kind::Array));
  for (dom::element element : array) {
    if (auto status = callback(context, ValueAccess::Make(element)); !status) return status;
  }
  return {};
}

Status Value::forEachMember(void* context, MemberCallback callback) const {
  dom::object object;
  if (ValueAccess::Get(*this).get_object().get(object)) return Fail(TypeError(Kind::Object));
  for (dom::key_value_pair field : object) {
    if (auto status = callback(context, field.key, ValueAccess::Make(field.value)); !status) return status;
  }
  return {};
}

std::size_t Value::Size() const {
  auto element = ValueAccess::Get(*this);
  dom::array array;
  // simdjson stores the count in the document and caps it at 0xFFFFFF, so that result means "this
  // many or more".
  if (!element.get_array().get(array)) return array.size();
  dom::object object;
  if (!element.get_object().get(object)) return object.size();
  return 0;
}

// Only the parsed document is kept: the parser's index of the text is freed as soon as the
// parsing is done, which lowers the peak while callers build their records from it.
struct Document::Impl {
  dom::document document;
  dom::element root;
};

// Elements hold a pointer to the dom::document, so it must stay at one address. Moving a Document
// moves only the pointer to Impl, and Values taken earlier stay valid.
Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Impl.
Document::~Document() = default;

// Needs a Document that still owns its Impl, so not one that has been moved from.
Value Document::Root() const { return ValueAccess::Make(impl_->root); }

Result<Document> Document::Parse(std::string_view text) {
  try {
    auto impl = std::make_unique<Impl>();
    simdjson::error_code code;
    {
      dom::parser parser;
      code = parser.parse_into_document(impl->document, text.data(), text.size()).get(impl->root);
      if (code == simdjson::UTF8_ERROR) {
        // Bad bytes are read as U+FFFD, as they would be written.
        std::string repaired = SanitizeUtf8(text);
        // The document keeps its own copy of the strings, so `repaired` may go away at the end of
        // this block.
        code = parser.parse_into_document(impl->document, repaired.data(), repaired.size()).get(impl->root);
      }
    }
    if (code) return Fail(parserError(code));
    return Document(std::move(impl));
  } catch (const std::bad_alloc&) {
    // A failed allocation becomes an ordinary error, so callers have one way of handling failure.
    return Fail(parserError(simdjson::MEMALLOC));
  }
}

Result<Document> Document::ParseFirstValue(std::string_view text) {
  // Most texts hold exactly one value; only when that fails is the first value cut out.
  auto whole = Parse(text);
  if (whole) return whole;
  std::size_t end = firstValueEnd(text);
  // Nothing would be cut off, so a second parse would fail the same way; the first error is
  // returned.
  if (end >= text.size()) return whole;
  return Parse(text.substr(0, end));
}

Status AssignString(const std::optional<Value>& member, std::string_view key, std::string& out) {
  if (!member) return {};
  std::string_view text;
  auto element = ValueAccess::Get(*member);
  if (element.get_string().get(text)) {
    // Null is looked at only after the string read has failed, and leaves `out` as it was.
    if (element.is_null()) return {};
    return Fail(member->TypeError(Kind::String, key));
  }
  out.assign(text);
  return {};
}

Status ReadString(const Value& object, std::string_view key, std::string& out) {
  auto member = object.Find(key);
  if (!member) return Fail(member.error());
  return AssignString(*member, key, out);
}

Status ReadInt64(const Value& object, std::string_view key, int64_t& out) {
  return ReadMember(object, key, [&](const Value& member) -> Status {
    // Checked before GetInt64 so that a wrong kind is reported with the member's name.
    if (member.kind() != Kind::Number) return Fail(member.TypeError(Kind::Number, key));
    auto number = member.GetInt64();
    if (!number) return Fail(number.error());
    out = *number;
    return {};
  });
}

Status ReadBool(const Value& object, std::string_view key, bool& out) {
  return ReadMember(object, key, [&](const Value& member) -> Status {
    auto flag = member.GetBool();
    // GetBool fails only for a wrong kind, so the error can be rebuilt here with the key in it.
    if (!flag) return Fail(member.TypeError(Kind::Bool, key));
    out = *flag;
    return {};
  });
}

Result<std::string> DecodeStringMember(std::string_view text, std::string_view key) {
  auto document = Document::ParseFirstValue(text);
  if (!document) return Fail(document.error());
  std::string out;
  if (auto status = ReadString(document->Root(), key, out); !status) return Fail(status.error());
  // Returns an owned string because the document is destroyed with this function.
  return out;
}

}  // namespace lorvex::json
