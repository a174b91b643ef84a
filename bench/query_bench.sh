#!/usr/bin/env bash
# Measures what a query costs beyond its SQL: builds query_bench and runs it against a MariaDB
# server. With LORVEX_BENCH_MARIADB_HOST (and _USER, _PASSWORD) set it uses that server; otherwise
# it starts a throwaway one on a free port and stops it at the end. Extra arguments go to the
# benchmark (e.g. --benchmark_filter=Querier or --benchmark_min_time=0.1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LORVEX_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${LORVEX_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${LORVEX_JOBS:-$(nproc)}" --target query_bench >/dev/null

if [ -z "${LORVEX_BENCH_MARIADB_HOST:-}" ]; then
  source "$root/scripts/throwaway-mariadb.sh"
  start_throwaway_mariadb lorvex_bench LORVEX_BENCH_MARIADB
fi

# The statements the store prints go nowhere; the report comes on the original standard output.
"$build/bench/query_bench" "$@"
