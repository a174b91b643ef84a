// Property values of assets and relations: their kinds, their canonical JSON (what is stored and
// compared) and the decoding of a "properties" object with its name rules and limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/error.h"

namespace lorvex::json {
class Value;
}  // namespace lorvex::json

namespace lorvex::model {

// Stored as a number in the tables: keep the values.
enum class PropertyKind : int { Boolean = 1, Integer = 2, Float = 3, String = 4, List = 5 };

// "boolean" "integer" "float" "string" "list"
std::string_view KindName(PropertyKind kind);
// The kind named by KindName, or nullopt.
std::optional<PropertyKind> ParsePropertyKind(std::string_view name);

using PropertyScalar = std::variant<bool, int64_t, double, std::string>;
using PropertyValue = std::variant<bool, int64_t, double, std::string, std::vector<PropertyScalar>>;

struct Property {
  std::string Name;
  PropertyValue Value;
  bool operator==(const Property&) const = default;
};

// Sorted by name, unique, no nulls.
using Properties = std::vector<Property>;

// A property an importer's schema declares for a type.
struct DeclaredProperty {
  std::string Name;
  PropertyKind Kind = PropertyKind::String;
  std::string Description;
  bool operator==(const DeclaredProperty&) const = default;
};

PropertyKind KindOf(const PropertyValue& value);

// 1 to 64 characters of letters, digits and '_', not starting with a digit.
bool IsPropertyName(std::string_view name);
// The built-in names a property may not take: id, key, value, type, source, from_id, to_id,
// first_seen, last_seen.
bool IsReservedPropertyName(std::string_view name);

// Canonical JSON of one value: integers plain, floats the shortest text that reads back to the
// same double and always with a '.' or an exponent (1.0, 1e+300), strings escaped UTF-8.
std::string ValueJSON(const PropertyValue& value);
// Canonical JSON object of a set, keys sorted; "{}" when empty.
std::string PropertiesJSON(const Properties& properties);

struct PropertyLimits {
  size_t MaxProperties = 256, MaxStringBytes = 65536, MaxListElements = 1024;
};

// Reads a "properties" object: names, reserved names, kinds, finiteness, limits; a null member is
// an absent property, and of repeated names the last one counts. Errors are InvalidRequest and
// name the property ("property \"os\": ...").
Status DecodeProperties(const json::Value& object, const PropertyLimits& limits, Properties& out);

// Reads back what PropertiesJSON wrote.
Result<Properties> ParseStoredProperties(std::string_view canonicalJson);

// The names and kinds of what PropertiesJSON wrote, in its order, without decoding the values;
// the names point into `canonicalJson`. Fails as Internal on text that is not of that form.
using PropertyKinds = std::vector<std::pair<std::string_view, PropertyKind>>;
Status StoredPropertyKinds(std::string_view canonicalJson, PropertyKinds& out);

}  // namespace lorvex::model
