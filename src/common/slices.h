// List utilities used by the write path, the query graph and the HTTP handlers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace lorvex {

// Consecutive chunks of `size` elements in order; the last holds the remainder. An empty list
// gives no chunk. Only lists and views of them are accepted: anything else fails to compile.
template <class T>
std::vector<std::span<const T>> ChunkSlice(std::span<const T> list, std::size_t size) {
  std::vector<std::span<const T>> chunks;
  if (size == 0) return chunks;
  for (std::size_t start = 0; start < list.size(); start += size) {
    chunks.push_back(list.subspan(start, std::min(size, list.size() - start)));
  }
  return chunks;
}
template <class T>
std::vector<std::span<const T>> ChunkSlice(const std::vector<T>& list, std::size_t size) {
  return ChunkSlice(std::span<const T>(list), size);
}

template <class Strings>
bool IsStringInSlice(const std::string& value, const Strings& list) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// True when both have the same length and every element of `a` occurs in `b` (not symmetric).
template <class Strings>
bool AreStringSliceElementsEqual(const Strings& a, const Strings& b) {
  if (std::size(a) != std::size(b)) return false;
  return std::all_of(std::begin(a), std::end(a),
                     [&](const auto& element) { return IsStringInSlice(element, b); });
}

}  // namespace lorvex
