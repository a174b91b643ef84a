/*
 * Turns a query's named parameter values into the positional arguments of its SQL statement, and
 * summarises their kinds in a text that can serve as a key for a translation. ResolveArguments
 * walks the placeholder sources in order, looks each name up and converts the value by the
 * source's role: a scalar, an item of a list, a checked row count or JSON text. The first failure
 * ends the walk and no arguments are returned.
 */
#include "engine/parameters.h"

#include <limits>

#include "common/json_writer.h"
#include "common/strings.h"

namespace lorvex::engine {

namespace {

char KindLetter(ParameterValue::Kind kind) {
  switch (kind) {
    case ParameterValue::Kind::Null:
      return 'n';
    case ParameterValue::Kind::Boolean:
      return 'b';
    case ParameterValue::Kind::Integer:
      return 'i';
    case ParameterValue::Kind::Double:
      return 'd';
    case ParameterValue::Kind::String:
      return 's';
    case ParameterValue::Kind::List:
      return 'l';
  }
  return '?';
}

// Null and List both fall through to monostate, so a list used where a scalar is expected is
// passed on as a null, without an error.
model::SQLArgument ScalarArgument(const ParameterValue& value) {
  switch (value.Type) {
    case ParameterValue::Kind::Boolean:
      return value.Boolean;
    case ParameterValue::Kind::Integer:
      return value.Integer;
    case ParameterValue::Kind::Double:
      return value.Double;
    case ParameterValue::Kind::String:
      return value.String;
    case ParameterValue::Kind::Null:
    case ParameterValue::Kind::List:
      break;
  }
  return std::monostate{};
}

void WriteJson(JsonWriter& out, const ParameterValue& value) {
  switch (value.Type) {
    case ParameterValue::Kind::Null:
      out.Null();
      break;
    case ParameterValue::Kind::Boolean:
      out.Bool(value.Boolean);
      break;
    case ParameterValue::Kind::Integer:
      out.Int(value.Integer);
      break;
    case ParameterValue::Kind::Double: {
      // A float stays a float in JSON: 2.0, not 2.
      JsonWriter number;
      number.Double(value.Double);
      std::string text = number.Take();
      // A whole number gets a fraction, so "2" becomes "2.0", while "1.5" and "1e+30" stay as they
      // are. The n leaves words such as nan or inf without a suffix.
      if (text.find_first_of(".en") == std::string::npos) text += ".0";
      out.Raw(text);
      break;
    }
    case ParameterValue::Kind::String:
      out.String(value.String);
      break;
    case ParameterValue::Kind::List:
      out.BeginArray();
      for (const auto& item : value.List) WriteJson(out, item);
      out.EndArray();
      break;
  }
}

Error Invalid(const char* clause) {
  return Error(ErrorKind::InvalidRequest, Sprintf("%s must be a non-negative integer literal", clause));
}

}  // namespace

// The map is sorted by name, so the order in which parameters were given does not matter. A list
// ids of 1 and "a" with an integer n gives "ids:l2is;n:i;".
std::string ParameterShape(const Parameters& parameters) {
  std::string shape;
  for (const auto& [name, value] : parameters) {
    shape += name;
    shape += ':';
    shape += KindLetter(value.Type);
    if (value.Type == ParameterValue::Kind::List) {
      shape += std::to_string(value.List.size());
      for (const auto& item : value.List) shape += KindLetter(item.Type);
    }
    shape += ';';
  }
  return shape;
}

Result<std::vector<model::SQLArgument>> ResolveArguments(const std::vector<ArgumentSource>& sources,
                                                         const Parameters& parameters) {
  std::vector<model::SQLArgument> arguments;
  arguments.reserve(sources.size());
  // Carries a LIMIT of 0 over to a later SKIP, so the LIMIT source has to come before the SKIP
  // source.
  bool unlimited = false;
  for (const ArgumentSource& source : sources) {
    auto found = parameters.find(source.Parameter);
    if (found == parameters.end()) {
      return Fail(ErrorKind::InvalidRequest, Sprintf("Missing parameter: %s", source.Parameter.c_str()));
    }
    const ParameterValue& value = found->second;
    switch (source.Use) {
      case ArgumentSource::Role::Value:
        arguments.push_back(ScalarArgument(value));
        break;
      case ArgumentSource::Role::ListItem:
        // A value that is not a list normally has an empty List, so it fails here too, even for
        // item 0.
        if (source.Item >= value.List.size()) return Fail("A list parameter changed its length");
        arguments.push_back(ScalarArgument(value.List[source.Item]));
        break;
      case ArgumentSource::Role::Limit:
        if (value.Type != ParameterValue::Kind::Integer || value.Integer < 0) return Fail(Invalid("LIMIT"));
        // LIMIT 0 stands for no limit, as written in the query.
        unlimited = value.Integer == 0;
        // SQL would return no rows for LIMIT 0, so the largest int64_t is bound instead.
        arguments.emplace_back(std::in_place_type<int64_t>, unlimited ? std::numeric_limits<int64_t>::max() : value.Integer);
        break;
      case ArgumentSource::Role::Json: {
        // Bound as an SQL null, not as the JSON text null.
        if (value.Type == ParameterValue::Kind::Null) {
          arguments.emplace_back(std::monostate{});
          break;
        }
        JsonWriter out;
        WriteJson(out, value);
        arguments.emplace_back(out.Take());
        break;
      }
      case ArgumentSource::Role::Skip:
        // Checked before the value itself, so even SKIP 0 is refused after LIMIT 0.
        if (unlimited) {
          return Fail(ErrorKind::InvalidRequest, "SKIP must be used in combination with limit");
        }
        if (value.Type != ParameterValue::Kind::Integer || value.Integer < 0) return Fail(Invalid("SKIP"));
        arguments.emplace_back(std::in_place_type<int64_t>, value.Integer);
        break;
    }
  }
  return arguments;
}

}  // namespace lorvex::engine
