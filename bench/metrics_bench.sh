#!/usr/bin/env bash
# What the metrics cost a request and a query: builds metrics_bench and runs it against a MariaDB
# server (LORVEX_BENCH_MARIADB_HOST, _USER, _PASSWORD, or a throwaway one started here). The report
# comes on standard error; extra arguments go to the benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LORVEX_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${LORVEX_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${LORVEX_JOBS:-$(nproc)}" --target metrics_bench >/dev/null

if [ -z "${LORVEX_BENCH_MARIADB_HOST:-}" ]; then
  source "$root/scripts/throwaway-mariadb.sh"
  start_throwaway_mariadb lorvex_bench LORVEX_BENCH_MARIADB
fi

"$build/bench/metrics_bench" "$@"
