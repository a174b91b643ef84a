#!/usr/bin/env bash
# Measures what the graph's history costs (bench/history_bench.cpp): builds history_bench and runs
# it against a MariaDB server, sized as scripts/mariadb.sh sizes the project's server. With
# LORVEX_BENCH_MARIADB_HOST (and _USER, _PASSWORD) set it uses that server; otherwise it starts a
# throwaway one on a free port and stops it at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LORVEX_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${LORVEX_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${LORVEX_JOBS:-$(nproc)}" --target history_bench >/dev/null

if [ -z "${LORVEX_BENCH_MARIADB_HOST:-}" ]; then
  export LORVEX_MARIADB_PROFILE=sized
  source "$root/scripts/throwaway-mariadb.sh"
  start_throwaway_mariadb lorvex_bench LORVEX_BENCH_MARIADB
fi

"$build/bench/history_bench"
