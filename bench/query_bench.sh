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
  port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
  port=$((20000 + RANDOM % 30000))
  until port_is_free "$port"; do port=$((20000 + RANDOM % 30000)); done
  dir=$root/.tmp/query-bench-mariadb-$$
  cleanup() {
    "$root/scripts/mariadb.sh" stop "$dir" || true
    rm -rf "$dir"
  }
  trap cleanup EXIT
  "$root/scripts/mariadb.sh" start "$dir" "$port" lorvex_bench lorvex_bench >/dev/null
  # The benchmark creates and drops a database of its own.
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot \
    -e "GRANT ALL PRIVILEGES ON *.* TO 'lorvex_bench'@'127.0.0.1'"
  export LORVEX_BENCH_MARIADB_HOST=127.0.0.1:$port
  export LORVEX_BENCH_MARIADB_USER=lorvex_bench
  LORVEX_BENCH_MARIADB_PASSWORD=$(cat "$dir/password")
  export LORVEX_BENCH_MARIADB_PASSWORD
fi

# The statements the store prints go nowhere; the report comes on the original standard output.
"$build/bench/query_bench" "$@"
