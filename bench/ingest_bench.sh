#!/usr/bin/env bash
# Measures the ingestion path: builds ingest_bench and runs it against a MariaDB server.
# With LORVEX_BENCH_MARIADB_HOST (and _USER, _PASSWORD) set it uses that server; otherwise it
# starts a throwaway one on a free port, sized as scripts/mariadb.sh sizes the project's server,
# and stops it at the end. LORVEX_BENCH_SEED picks the synthetic graph. --large adds the scaling
# run at 1,000,000 assets (minutes, and several GB of memory). Other arguments go to the
# benchmark (e.g. --benchmark_filter=Updater).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LORVEX_BUILD_DIR:-$root/build}

args=()
for arg in "$@"; do
  if [ "$arg" = --large ]; then export LORVEX_BENCH_LARGE=1; else args+=("$arg"); fi
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${LORVEX_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${LORVEX_JOBS:-$(nproc)}" --target ingest_bench >/dev/null

if [ -z "${LORVEX_BENCH_MARIADB_HOST:-}" ]; then
  export LORVEX_MARIADB_PROFILE=sized
  source "$root/scripts/throwaway-mariadb.sh"
  start_throwaway_mariadb lorvex_bench LORVEX_BENCH_MARIADB
fi

# The updater runs without a printer here: only the report comes out.
"$build/bench/ingest_bench" "${args[@]}"
