// Values given with a query for its $name parameters, as the HTTP API and the command line pass them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

}  // namespace lorvex::engine
