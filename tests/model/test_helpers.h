// Order-free views of model listings, for comparing sets in tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "model/asset.h"
#include "model/schema.h"

namespace lorvex::model::testing {

// Repeats are kept, so an asset listed twice still fails a comparison.
inline std::vector<std::string> Texts(const std::vector<Asset>& assets) {
  std::vector<std::string> out;
  for (const auto& asset : assets) out.push_back(FormatValue(asset));
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> Texts(const std::vector<Relation>& relations) {
  std::vector<std::string> out;
  for (const auto& relation : relations) out.push_back(FormatValue(relation));
  std::sort(out.begin(), out.end());
  return out;
}

// Parts are joined by single blanks, and an empty part keeps its blank: an edge with only the
// source "a" becomes "a" followed by two blanks.
inline std::vector<std::string> Texts(const std::vector<RelationType>& edges) {
  std::vector<std::string> out;
  for (const auto& edge : edges) out.push_back(edge.FromType + " " + edge.Type + " " + edge.ToType);
  std::sort(out.begin(), out.end());
  return out;
}

// Takes its argument by value, so the caller's list keeps its order.
inline std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}


}  // namespace lorvex::model::testing
