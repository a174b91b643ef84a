#!/usr/bin/env bash
# Measures the ingestion path: builds ingest_bench and runs it against a MariaDB server.
# With LORVEX_BENCH_MARIADB_HOST (and _USER, _PASSWORD) set it uses that server; otherwise it
# starts a throwaway one on a free port and stops it at the end. LORVEX_BENCH_SEED picks the
# synthetic graph. Extra arguments go to the benchmark (e.g. --benchmark_filter=Updater).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LORVEX_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${LORVEX_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${LORVEX_JOBS:-$(nproc)}" --target ingest_bench >/dev/null

if [ -z "${LORVEX_BENCH_MARIADB_HOST:-}" ]; then
  port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
  port=$((20000 + RANDOM % 30000))
  until port_is_free "$port"; do port=$((20000 + RANDOM % 30000)); done
  dir=$root/.tmp/bench-mariadb-$$
  cleanup() {
    "$root/scripts/mariadb.sh" stop "$dir" || true
    rm -rf "$dir"
  }
  trap cleanup EXIT
  "$root/scripts/mariadb.sh" start "$dir" "$port" lorvex_bench lorvex_bench >/dev/null
  # The benchmark creates and drops databases of its own.
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot \
    -e "GRANT ALL PRIVILEGES ON *.* TO 'lorvex_bench'@'127.0.0.1'"
  export LORVEX_BENCH_MARIADB_HOST=127.0.0.1:$port
  export LORVEX_BENCH_MARIADB_USER=lorvex_bench
  LORVEX_BENCH_MARIADB_PASSWORD=$(cat "$dir/password")
  export LORVEX_BENCH_MARIADB_PASSWORD
fi

# The updater's progress lines would drown the report (its bars stay on standard error).
"$build/bench/ingest_bench" "$@" | grep -v -e '^Start ' -e ' inserted in ' -e ' removed in ' \
  -e '^	' -e '^The schema needs an update$'
