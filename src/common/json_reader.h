// JSON reading shared by every subsystem.
//
// Records are read member by member from a parsed Document:
//   - object keys match the record's keys without regard to ASCII case; a key spelled exactly
//     wins over one that differs in case, and of equal candidates the last one wins;
//   - keys the record does not know are ignored;
//   - a missing key or a null leaves the target untouched, so a fresh record keeps it empty;
//   - a value of the wrong JSON type fails, and the caller fails the whole decoding with that
//     error; decode into fresh values and swap them in only on success, so that a failed
//     decoding leaves earlier content unchanged.
//
//   auto document = json::Document::ParseFirstValue(body);
//   if (!document) return Fail(document.error());
//   std::string query;
//   if (auto status = json::ReadString(document->Root(), "q", query); !status) return Fail(status.error());
//
// Strings with invalid UTF-8 are read with U+FFFD in place of each bad byte.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/error.h"

namespace lorvex::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

// Lower-case name of a kind: "null", "boolean", "number", "string", "array", "object".
std::string_view KindName(Kind kind);

// One value inside a Document; valid as long as the Document lives. Cheap to copy.
class Value {
 public:
  Kind kind() const;
  bool IsNull() const { return kind() == Kind::Null; }
  // A number written without a fraction or an exponent (it may still be outside int64).
  bool IsInteger() const;

  // Each fails with a type error unless the value has that kind.
  Result<std::string_view> GetString() const;
  Result<int64_t> GetInt64() const;
  Result<double> GetDouble() const;
  Result<bool> GetBool() const;

  // The member of an object that matches `key` (see the rules above), or nullopt when there is
  // none. A null value has no members; any other non-object fails with a type error.
  Result<std::optional<Value>> Find(std::string_view key) const;

  // Calls fn(const Value&) -> Status for each element of an array, stopping at the first error.
  // Fails with a type error unless the value is an array.
  template <class F>
  Status ForEachElement(F&& fn) const {
    return forEachElement(&fn, [](void* context, const Value& element) -> Status {
      return (*static_cast<std::remove_reference_t<F>*>(context))(element);
    });
  }
  // Calls fn(std::string_view key, const Value&) -> Status for each member of an object in order.
  template <class F>
  Status ForEachMember(F&& fn) const {
    return forEachMember(&fn, [](void* context, std::string_view key, const Value& member) -> Status {
      return (*static_cast<std::remove_reference_t<F>*>(context))(key, member);
    });
  }
  // Number of elements of an array or members of an object; 0 for other values.
  std::size_t Size() const;

  // The type error for this value where `expected` was wanted, naming the member if given.
  Error TypeError(Kind expected, std::string_view member = {}) const;

 private:
  friend struct ValueAccess;
  // Values come only from a Document: an unbound one would point at no document.
  Value() = default;
  using ElementCallback = Status (*)(void*, const Value&);
  using MemberCallback = Status (*)(void*, std::string_view, const Value&);
  Status forEachElement(void* context, ElementCallback callback) const;
  Status forEachMember(void* context, MemberCallback callback) const;

  // The parser's element handle, kept opaque so that users need not include the parser.
  alignas(8) unsigned char handle_[16] = {};
};

// A parsed JSON text; move-only.
class Document {
 public:
  // The whole text must be one JSON value, with nothing but white space after it.
  static Result<Document> Parse(std::string_view text);
  // Reads the first JSON value of the text; what follows it is not looked at.
  static Result<Document> ParseFirstValue(std::string_view text);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Value Root() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Looks up several keys in one pass over an object: found[i] becomes the member matching keys[i]
// (see the rules above), or stays nullopt. A null value has no members; any other non-object
// fails with a type error. `found` must be as long as `keys`.
Status FindMembers(const Value& object, std::span<const std::string_view> keys, std::span<std::optional<Value>> found);

// Assigns a member found by FindMembers to `out` when it is present and not null; a member of
// another kind fails with a type error naming `key`.
Status AssignString(const std::optional<Value>& member, std::string_view key, std::string& out);

// Member readers for records. When `object` is null or lacks the key, or the member is null,
// the target is left as it is; a member of another kind fails.
Status ReadString(const Value& object, std::string_view key, std::string& out);
Status ReadInt64(const Value& object, std::string_view key, int64_t& out);
Status ReadBool(const Value& object, std::string_view key, bool& out);

// Calls fn(const Value&) for the member `key` when it is present and not null.
template <class F>
Status ReadMember(const Value& object, std::string_view key, F&& fn) {
  auto member = object.Find(key);
  if (!member) return Fail(member.error());
  if (!member->has_value() || (*member)->IsNull()) return {};
  return fn(**member);
}

// Calls fn(const Value&) for every element of the array member `key`; a missing or null member
// gives no call, a member that is not an array fails.
template <class F>
Status ReadArray(const Value& object, std::string_view key, F&& fn) {
  return ReadMember(object, key, [&](const Value& array) { return array.ForEachElement(fn); });
}

// Decodes the first JSON value of `text` as an object and returns its string member `key`
// (empty when missing or null). A null value gives an empty string.
Result<std::string> DecodeStringMember(std::string_view text, std::string_view key);

}  // namespace lorvex::json
