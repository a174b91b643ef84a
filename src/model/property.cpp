/*
 * Turns a JSON object of properties into a sorted, typed list and writes such a list back in one
 * fixed text form. DecodeProperties decodes the members by their JSON kind, resolves repeats and
 * nulls, then checks the count; ValueJSON and PropertiesJSON share the append helpers on the way
 * out. ParseStoredProperties reads that output through the same decoder with the limits lifted.
 * StoredPropertyKinds scans the same text byte by byte instead, so it depends on details the
 * writer keeps: no spaces, names without escapes, and a '.' or an exponent in floats.
 */
#include "model/property.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/json_reader.h"
#include "common/json_writer.h"

namespace lorvex::model {

namespace {

// In the order of PropertyKind, whose values start at 1: entry i names the kind i + 1, which
// KindName and ParsePropertyKind rely on.
constexpr std::array<std::string_view, 5> kKindNames = {"boolean", "integer", "float", "string", "list"};

constexpr std::array<std::string_view, 9> kReservedNames = {"id",     "key",     "value",      "type",     "source",
                                                            "from_id", "to_id", "first_seen", "last_seen"};

constexpr size_t kMaxNameLength = 64;

// Expects a finite value, which is what decodeScalar lets through; an infinity would come out as
// text that is not JSON.
void appendDouble(std::string& out, double value) {
  char buffer[64];
  // With no format given, to_chars writes the shortest text that reads back to the same double:
  // 1.0 gives "1", completed to "1.0" below, and 1e300 gives "1e+300", left as it is.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, ec == std::errc() ? static_cast<size_t>(end - buffer) : 0);
  out += text;
  // Without a '.' or an exponent the text would read back as an integer.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void appendScalar(std::string& out, const PropertyScalar& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          appendDouble(out, v);
        } else {
          AppendJsonString(out, v);
        }
      },
      value);
}

void appendValue(std::string& out, const PropertyValue& value) {
  if (const auto* list = std::get_if<std::vector<PropertyScalar>>(&value)) {
    out.push_back('[');
    for (size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out.push_back(',');
      appendScalar(out, (*list)[i]);
    }
    out.push_back(']');
    return;
  }
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // visit compiles this lambda for the list alternative too, and a PropertyScalar cannot be
        // built from a list, so the check must be made at compile time even though lists have
        // returned above.
        if constexpr (!std::is_same_v<T, std::vector<PropertyScalar>>) appendScalar(out, PropertyScalar(v));
      },
      value);
}

// The name as it appears in messages: quoted, and cut when a sender made it huge.
std::string quotedName(std::string_view name) {
  // Longer than the 64 characters a valid name may have, so a valid name is shown whole.
  constexpr size_t kShown = 80;
  if (name.size() <= kShown) return JsonQuote(name);
  return JsonQuote(name.substr(0, kShown)) + "...";
}

Error propertyError(std::string_view name, std::string_view detail) {
  return Error(ErrorKind::InvalidRequest, "property " + quotedName(name) + ": " + std::string(detail));
}

// Decodes a single value or one list element. decodeValue handles null, arrays and objects itself
// before calling this, so those cases are reached from inside a list, and their messages say so.
Result<PropertyScalar> decodeScalar(const json::Value& value, const PropertyLimits& limits) {
  switch (value.kind()) {
    case json::Kind::Bool: return PropertyScalar(value.GetBool().value());
    case json::Kind::String: {
      std::string_view text = value.GetString().value();
      if (text.size() > limits.MaxStringBytes) {
        return Fail(ErrorKind::InvalidRequest, "a string of " + std::to_string(text.size()) +
                                                   " bytes is over the limit of " +
                                                   std::to_string(limits.MaxStringBytes));
      }
      return PropertyScalar(std::string(text));
    }
    case json::Kind::Number: {
      if (value.IsInteger()) {
        auto integer = value.GetInt64();
        // An integer that GetInt64 cannot give is refused rather than rounded to a double, which
        // would change both its value and its kind.
        if (!integer) return Fail(ErrorKind::InvalidRequest, "the integer is outside the 64-bit range");
        return PropertyScalar(*integer);
      }
      double number = value.GetDouble().value();
      if (!std::isfinite(number)) return Fail(ErrorKind::InvalidRequest, "the number is not finite");
      return PropertyScalar(number);
    }
    case json::Kind::Null: return Fail(ErrorKind::InvalidRequest, "a list may not hold null");
    case json::Kind::Array: return Fail(ErrorKind::InvalidRequest, "a list may not hold lists");
    case json::Kind::Object: return Fail(ErrorKind::InvalidRequest, "a list may not hold objects");
  }
  return Fail(ErrorKind::InvalidRequest, "unknown value");
}

// Nullopt for null, the absent property.
Result<std::optional<PropertyValue>> decodeValue(const json::Value& value, const PropertyLimits& limits) {
  switch (value.kind()) {
    case json::Kind::Null: return std::optional<PropertyValue>();
    case json::Kind::Object: return Fail(ErrorKind::InvalidRequest, "objects are not property values");
    case json::Kind::Array: {
      // Checked before the reserve, so an oversized list is refused without allocating room for
      // its elements.
      if (value.Size() > limits.MaxListElements) {
        return Fail(ErrorKind::InvalidRequest, "a list of " + std::to_string(value.Size()) +
                                                   " elements is over the limit of " +
                                                   std::to_string(limits.MaxListElements));
      }
      std::vector<PropertyScalar> list;
      list.reserve(value.Size());
      RETURN_IF_ERROR(value.ForEachElement([&](const json::Value& element) -> Status {
        // Each string in the list is held to MaxStringBytes by itself; their total is not limited
        // here.
        ASSIGN_OR_RETURN(auto scalar, decodeScalar(element, limits));
        list.push_back(std::move(scalar));
        return {};
      }));
      return std::optional<PropertyValue>(std::move(list));
    }
    default: break;
  }
  ASSIGN_OR_RETURN(auto scalar, decodeScalar(value, limits));
  // The two variants are different types, so the held value is unpacked and moved into a
  // PropertyValue with the same alternative.
  return std::optional<PropertyValue>(std::visit([](auto&& v) { return PropertyValue(std::move(v)); }, std::move(scalar)));
}

}  // namespace

std::string_view KindName(PropertyKind kind) {
  int index = static_cast<int>(kind) - 1;
  // Covers a number cast to the enum that is none of its values, such as 0 or 6.
  if (index < 0 || index >= static_cast<int>(kKindNames.size())) return "unknown";
  return kKindNames[static_cast<size_t>(index)];
}

std::optional<PropertyKind> ParsePropertyKind(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<PropertyKind>(i + 1);
  }
  return std::nullopt;
}

PropertyKind KindOf(const PropertyValue& value) {
  // The indexes follow the order of alternatives in PropertyValue, so reordering that variant
  // would change the kinds reported here.
  switch (value.index()) {
    case 0: return PropertyKind::Boolean;
    case 1: return PropertyKind::Integer;
    case 2: return PropertyKind::Float;
    case 3: return PropertyKind::String;
    default: return PropertyKind::List;
  }
}

// Compares with explicit ASCII ranges, so the locale has no say and the bytes of a non-ASCII
// letter are refused. StoredPropertyKinds relies on the result: such a name holds no quote or
// backslash.
bool IsPropertyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool IsReservedPropertyName(std::string_view name) {
  // The comparison is exact: "id" is reserved, "Id" is not.
  return std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end();
}

std::string ValueJSON(const PropertyValue& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

// Writes the members in the order given and does not sort, so equal sets give equal text just when
// the caller keeps `properties` sorted and unique.
std::string PropertiesJSON(const Properties& properties) {
  std::string out = "{";
  for (size_t i = 0; i < properties.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendJsonString(out, properties[i].Name);
    out.push_back(':');
    appendValue(out, properties[i].Value);
  }
  out.push_back('}');
  return out;
}

Status DecodeProperties(const json::Value& object, const PropertyLimits& limits, Properties& out) {
  if (object.kind() != json::Kind::Object) {
    return Fail(ErrorKind::InvalidRequest,
                "properties must be an object, found " + std::string(json::KindName(object.kind())));
  }
  // Nulls are kept until repeats are resolved, so that a later null removes an earlier value.
  struct Member {
    // A view of the name in the JSON value, copied into a string once the member is known to stay.
    std::string_view Name;
    std::optional<PropertyValue> Value;
  };
  std::vector<Member> members;
  members.reserve(object.Size());
  RETURN_IF_ERROR(object.ForEachMember([&](std::string_view name, const json::Value& member) -> Status {
    // Names are checked before values, so a reserved or malformed name fails even when its value
    // is null.
    if (!IsPropertyName(name)) {
      return Fail(propertyError(name, "a name is 1 to 64 letters, digits or _, not starting with a digit"));
    }
    if (IsReservedPropertyName(name)) return Fail(propertyError(name, "the name is reserved"));
    // Repeats are decoded too: an earlier value that breaks a limit fails the whole object
    // although a later one would replace it.
    auto value = decodeValue(member, limits);
    if (!value) return Fail(propertyError(name, value.error().Message()));
    members.push_back(Member{name, std::move(*value)});
    return {};
  }));
  // A stable sort keeps repeats in order; the loop keeps the last of each run.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.Name < b.Name; });
  Properties unique;
  unique.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    // For {"b":1,"a":2,"b":null} the sorted members are a=2, b=1, b=null: b=1 is skipped for the
    // repeat after it, b=null is dropped as absent, and a=2 alone remains.
    if (i + 1 < members.size() && members[i + 1].Name == members[i].Name) continue;
    if (!members[i].Value) continue;
    unique.push_back(Property{std::string(members[i].Name), std::move(*members[i].Value)});
  }
  // Counts what is left after repeats and nulls are gone. With a limit of 256 and 257 properties
  // left, the error names unique[256], the last in name order.
  if (unique.size() > limits.MaxProperties) {
    // Named: the first one past the limit in name order.
    return Fail(propertyError(unique[limits.MaxProperties].Name,
                              "the set has " + std::to_string(unique.size()) + " properties, over the limit of " +
                                  std::to_string(limits.MaxProperties)));
  }
  // Assigned after the last check, so a failure leaves `out` as it was.
  out = std::move(unique);
  return {};
}

Result<Properties> ParseStoredProperties(std::string_view canonicalJson) {
  ASSIGN_OR_RETURN(auto document, json::Document::Parse(canonicalJson));
  // Stored sets passed the limits when they were sent; the ones of today may be lower.
  constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
  Properties out;
  auto status = DecodeProperties(document.Root(), PropertyLimits{kNoLimit, kNoLimit, kNoLimit}, out);
  // DecodeProperties reports InvalidRequest, but this text came from storage and not from a
  // request, hence the change of kind.
  if (!status) return Fail(Prefix("Invalid stored properties: ", status.error()).As(ErrorKind::Internal));
  return out;
}

namespace {

// Past the string that starts at `at` (its opening quote), or npos when it does not end.
size_t skipString(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so the quote in \" does not end the string.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// Each round of the loop starts with `at` on the opening quote of a name and ends just past the
// value, on ',' or '}'. For {"n":1.5,"os":"x"} it yields n as Float, then os as String. On failure
// `out` may hold the pairs read before the fault.
Status StoredPropertyKinds(std::string_view text, PropertyKinds& out) {
  out.clear();
  auto malformed = [&] { return Fail(ErrorKind::Internal, "Invalid stored properties: not canonical JSON"); };
  // Once both braces are known to be there, a text of two characters can be nothing but "{}".
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return malformed();
  size_t at = 1;
  if (text.size() == 2) return {};
  while (true) {
    // Names follow the name rule: no escapes.
    if (at >= text.size() || text[at] != '"') return malformed();
    const size_t nameEnd = text.find('"', at + 1);
    if (nameEnd == std::string_view::npos || nameEnd + 1 >= text.size() || text[nameEnd + 1] != ':') return malformed();
    const std::string_view name = text.substr(at + 1, nameEnd - at - 1);
    at = nameEnd + 2;
    if (at >= text.size()) return malformed();
    PropertyKind kind;
    const char first = text[at];
    if (first == '"') {
      kind = PropertyKind::String;
      // An unended string gives npos, which the check after the branches turns into a failure.
      at = skipString(text, at);
    } else if (first == '[') {
      // List elements are scalars: the first bracket outside a string closes it.
      kind = PropertyKind::List;
      ++at;
      while (at < text.size() && text[at] != ']') at = text[at] == '"' ? skipString(text, at) : at + 1;
      // A string without an end leaves `at` at npos, which also stops the loop; incrementing it
      // unguarded would wrap to 0 and pass the check below.
      if (at < text.size()) ++at;
    } else if (text.substr(at, 4) == "true") {
      kind = PropertyKind::Boolean;
      // What follows the word is not looked at here; in "truex" the x is refused below, being
      // neither ',' nor '}'.
      at += 4;
    } else if (text.substr(at, 5) == "false") {
      kind = PropertyKind::Boolean;
      at += 5;
    } else {
      // Canonical floats always have a '.' or an exponent, integers neither.
      kind = PropertyKind::Integer;
      const size_t start = at;
      while (at < text.size() && text[at] != ',' && text[at] != '}') {
        const char c = text[at];
        // One such character settles the kind: 1e+300 becomes Float at its 'e', while -5 stays
        // Integer.
        if (c == '.' || c == 'e' || c == 'E') kind = PropertyKind::Float;
        else if (c != '-' && c != '+' && (c < '0' || c > '9')) return malformed();
        ++at;
      }
      if (at == start) return malformed();
    }
    if (at == std::string_view::npos || at >= text.size()) return malformed();
    out.emplace_back(name, kind);
    // The closing brace must also be the last character, so a second object after the first is
    // malformed.
    if (text[at] == '}') return at + 1 == text.size() ? Status{} : malformed();
    if (text[at] != ',') return malformed();
    // The next round demands a quote here, so a trailing comma as in {"a":1,} fails.
    ++at;
  }
}

}  // namespace lorvex::model
