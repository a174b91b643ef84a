// GCC's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc at every basic block; the
// libFuzzer of clang 14 only reads 8-bit counters. This turns each (previous block, block) pair
// into one of 64 Ki counters, as AFL does, and registers them. The integer comparison hooks of
// trace-cmp have the same form in both compilers and reach libFuzzer as they are; GCC's hooks
// for floating-point comparisons have no counterpart there and do nothing.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);

namespace {
alignas(64) uint8_t counters[1 << 16];
thread_local uintptr_t previous = 0;
}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__sanitizer_cov_trace_pc() {
  uintptr_t block = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  ++counters[(block ^ previous) & 0xFFFF];
  previous = block >> 1;
}

extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}

__attribute__((constructor(101), no_sanitize_coverage)) static void RegisterCounters() {
  __sanitizer_cov_8bit_counters_init(counters, counters + sizeof counters);
}
