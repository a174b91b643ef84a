#!/usr/bin/env bash
# Measures what a query costs beyond its SQL: builds query_bench and runs it against a MariaDB
# server, then measures queries per second over HTTP with wrk (a mix of the same eight queries,
# at 1, 8 and 32 connections), once with the pool's default idle connections and once with
# mariadb_max_idle_connections: 0. With LORVEX_BENCH_MARIADB_HOST (and _USER, _PASSWORD) set it
# uses that server; otherwise it starts a throwaway one on a free port and stops it at the end.
# Extra arguments go to the benchmark (e.g. --benchmark_filter=Querier or --benchmark_min_time=0.1).
# Each time is the median of LORVEX_BENCH_REPETITIONS runs (default 5). LORVEX_BENCH_WRK_SECONDS
# sets each wrk run's length (default 10); without wrk the HTTP part is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LORVEX_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${LORVEX_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${LORVEX_JOBS:-$(nproc)}" --target query_bench lorvex >/dev/null

if [ -z "${LORVEX_BENCH_MARIADB_HOST:-}" ]; then
  source "$root/scripts/throwaway-mariadb.sh"
  start_throwaway_mariadb lorvex_bench LORVEX_BENCH_MARIADB
fi

# Medians of several repetitions, run in random order so that a change in the machine's load
# falls on every benchmark alike: the server is shared with whatever else runs on the machine.
repetitions=(--benchmark_repetitions="${LORVEX_BENCH_REPETITIONS:-5}" --benchmark_report_aggregates_only=true
  --benchmark_enable_random_interleaving=true)
wrk=$(command -v wrk || true)
if [ -z "$wrk" ]; then
  "$build/bench/query_bench" "${repetitions[@]}" "$@"
  echo "wrk not found: no HTTP measurements" >&2
  exit 0
fi

database=lorvex_query_bench_http_$$
work=$(mktemp -d)
server_pid=
db_host=${LORVEX_BENCH_MARIADB_HOST%:*}
db_port=${LORVEX_BENCH_MARIADB_HOST##*:}
sql() {
  MYSQL_PWD=$LORVEX_BENCH_MARIADB_PASSWORD mariadb --no-defaults --protocol=tcp -h"$db_host" -P"$db_port" \
    -u"$LORVEX_BENCH_MARIADB_USER" "$@"
}
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  sql -e "DROP DATABASE IF EXISTS $database" || true
  rm -rf "$work"
}
# The throwaway server's own trap stops it; this one runs first.
previous_trap=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT$//")
trap 'cleanup; eval "$previous_trap"' EXIT

# The Google Benchmark part keeps its loaded database for the HTTP part.
LORVEX_BENCH_DATABASE=$database "$build/bench/query_bench" "${repetitions[@]}" "$@"

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
seconds=${LORVEX_BENCH_WRK_SECONDS:-10}

# Prints the queries per second of one wrk run; fails when a request got no 2xx answer.
measure() {
  local connections=$1 port=$2 threads=$(( $1 < 8 ? $1 : 8 ))
  local out
  out=$("$wrk" -t"$threads" -c"$connections" -d"${seconds}s" -s "$root/bench/query_mix.lua" \
    "http://127.0.0.1:$port/")
  if grep -q "Non-2xx" <<<"$out"; then
    echo "wrk: some answers were not successful:" >&2
    echo "$out" >&2
    return 1
  fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

declare -A qps
for idle in 16 0; do
  port=$((20000 + RANDOM % 30000))
  until port_is_free "$port"; do port=$((20000 + RANDOM % 30000)); done
  cat >"$work/config.yml" <<YAML
mariadb_database: $database
mariadb_username: $LORVEX_BENCH_MARIADB_USER
mariadb_host: $LORVEX_BENCH_MARIADB_HOST
mariadb_max_idle_connections: $idle
server_listen: 127.0.0.1:$port
YAML
  LORVEX_MARIADB_PASSWORD=$LORVEX_BENCH_MARIADB_PASSWORD "$build/lorvex" --config "$work/config.yml" listen \
    >/dev/null 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 1 200); do port_is_free "$port" || break; sleep 0.05; done
  "$wrk" -t1 -c1 -d1s -s "$root/bench/query_mix.lua" "http://127.0.0.1:$port/" >/dev/null  # warm-up
  for connections in 1 8 32; do
    qps[$idle,$connections]=$(measure "$connections" "$port")
  done
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
done

printf '\nqueries/s over HTTP (wrk, %ss each, mix of the eight queries; %s cores)\n' "$seconds" "$(nproc)"
printf '%-12s %14s %8s %18s %8s\n' "connections" "idle 16" "x of 1" "idle 0" "x of 1"
for connections in 1 8 32; do
  printf '%-12s %14.0f %8.1f %18.0f %8.1f\n' "$connections" "${qps[16,$connections]}" \
    "$(awk -v a="${qps[16,$connections]}" -v b="${qps[16,1]}" 'BEGIN {print a / b}')" \
    "${qps[0,$connections]}" \
    "$(awk -v a="${qps[0,$connections]}" -v b="${qps[0,1]}" 'BEGIN {print a / b}')"
done
