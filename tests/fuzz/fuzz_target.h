// The entry point every fuzz target defines: libFuzzer calls it with each generated input, the
// corpus replay of the test command with each file of the target's corpus. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace lorvex::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A property that must hold for every input.
inline void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace lorvex::fuzz
