// Values given with a query for its $name parameters, as the HTTP API and the command line pass
// them, and how they become the arguments of a statement's placeholders.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "model/query_result.h"

namespace lorvex::engine {

struct ParameterValue {
  enum class Kind { Null, Boolean, Integer, Double, String, List };
  Kind Type = Kind::Null;
  bool Boolean = false;
  int64_t Integer = 0;
  double Double = 0;
  std::string String;                // the text itself, no escapes
  std::vector<ParameterValue> List;  // of scalars only

  bool operator==(const ParameterValue&) const = default;
};

inline ParameterValue StringParameter(std::string text) {
  ParameterValue value;
  value.Type = ParameterValue::Kind::String;
  value.String = std::move(text);
  return value;
}

using Parameters = std::map<std::string, ParameterValue, std::less<>>;

// Where the argument of one placeholder comes from.
struct ArgumentSource {
  enum class Role {
    Value,     // the parameter's value
    ListItem,  // one item of a list parameter, after IN
    Limit,     // a non-negative integer; 0 stands for no limit
    Skip,      // a non-negative integer, only with a limit
    Json,      // a list parameter as the text of its JSON array (null for a null), for UNWIND
  };
  std::string Parameter;
  size_t Item = 0;  // for ListItem
  Role Use = Role::Value;

  bool operator==(const ArgumentSource&) const = default;
};

// What a translation depends on of the parameters: their names, kinds and list lengths, not
// their values. Two sets of parameters of one shape share their translation.
std::string ParameterShape(const Parameters& parameters);

// The arguments of the placeholders; fails for a LIMIT or SKIP value out of its range.
Result<std::vector<model::SQLArgument>> ResolveArguments(const std::vector<ArgumentSource>& sources,
                                                         const Parameters& parameters);

}  // namespace lorvex::engine
