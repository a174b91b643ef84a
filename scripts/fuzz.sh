#!/usr/bin/env bash
# Builds one fuzz target for libFuzzer, with AddressSanitizer, UndefinedBehaviorSanitizer and
# coverage, into build-fuzz/ (or $LORVEX_FUZZ_BUILD_DIR), and runs it for SECONDS.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is one of tests/fuzz/*.cpp: bulk_json schema_json query_body cypher basic_auth url.
# New inputs go to build-fuzz/corpus/TARGET, faults to build-fuzz/artifacts/TARGET/; the seeds in
# tests/fuzz/corpus/TARGET are read, never written. Needs libclang-rt-14-dev (libFuzzer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz.sh TARGET SECONDS [libFuzzer options...]}
seconds=${2:?usage: fuzz.sh TARGET SECONDS [libFuzzer options...]}
shift 2
if [ ! -f "$root/tests/fuzz/$target.cpp" ] || [ ! -d "$root/tests/fuzz/corpus/$target" ]; then
  echo "unknown fuzz target $target; targets: bulk_json schema_json query_body cypher basic_auth url" >&2
  exit 2
fi
if ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  echo "libFuzzer is missing: apt-get install libclang-rt-14-dev" >&2
  exit 2
fi
build=${LORVEX_FUZZ_BUILD_DIR:-$root/build-fuzz}
cmake -S "$root" -B "$build" -DLORVEX_FUZZ=ON -DLORVEX_BUILD_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "fuzz_$target" -j "${LORVEX_JOBS:-$(nproc)}"

mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/$target/" "$@" "$build/corpus/$target" "$root/tests/fuzz/corpus/$target"
