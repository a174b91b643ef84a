#!/usr/bin/env bash
# Query plans over HTTP on a generated graph: the eight benchmark queries of query_bench, the
# count grouped by relation type, three label alternatives (two of them types without assets: the
# same rows) beside one label, and /api/database,
# each the median of several requests on one kept-alive connection. The graph is generated in
# the database (LORVEX_BENCH_ASSETS assets, default 1,000,000; LORVEX_BENCH_RELATIONS relations,
# default 5,000,000, less the few that repeat a row; the types and keys of query_bench), never stored in the repository; loading
# the default size takes minutes and several GB of disk, so no test or CI job runs this.
#
# With LORVEX_BENCH_REFERENCE set to another lorvex binary (e.g. a build of an earlier commit),
# the same graph is loaded for it too and every figure is printed beside the reference's, as a
# ratio: reference time / this time (above 1: this build is faster). The server comes from
# LORVEX_BENCH_MARIADB_HOST (and _USER, _PASSWORD), or a throwaway one is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LORVEX_BUILD_DIR:-$root/build}
assets=${LORVEX_BENCH_ASSETS:-1000000}
relations=${LORVEX_BENCH_RELATIONS:-5000000}
requests=${LORVEX_BENCH_REQUESTS:-15}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${LORVEX_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${LORVEX_JOBS:-$(nproc)}" --target lorvex >/dev/null

if [ -z "${LORVEX_BENCH_MARIADB_HOST:-}" ]; then
  export LORVEX_MARIADB_PROFILE=sized
  source "$root/scripts/throwaway-mariadb.sh"
  start_throwaway_mariadb lorvex_bench LORVEX_BENCH_MARIADB
fi
db_host=${LORVEX_BENCH_MARIADB_HOST%:*}
db_port=${LORVEX_BENCH_MARIADB_HOST##*:}
sql() {
  MYSQL_PWD=$LORVEX_BENCH_MARIADB_PASSWORD mariadb --no-defaults --protocol=tcp -h"$db_host" -P"$db_port" \
    -u"$LORVEX_BENCH_MARIADB_USER" "$@"
}

work=$(mktemp -d)
pids=()
databases=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  for database in "${databases[@]}"; do sql -e "DROP DATABASE IF EXISTS $database" || true; done
  rm -rf "$work"
}
previous_trap=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT$//")
trap 'cleanup; eval "$previous_trap"' EXIT

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts `binary` on a new database, which it gives its tables, then fills them; its port goes
# to `served`.
serve() {
  local name=$1 binary=$2 database=lorvex_plans_bench_${1}_$$ port
  databases+=("$database")
  sql -e "CREATE DATABASE $database"
  port=$((20000 + RANDOM % 30000))
  until port_is_free "$port"; do port=$((20000 + RANDOM % 30000)); done
  cat >"$work/$name.yml" <<YAML
mariadb_database: $database
mariadb_username: $LORVEX_BENCH_MARIADB_USER
mariadb_host: $LORVEX_BENCH_MARIADB_HOST
server_listen: 127.0.0.1:$port
YAML
  LORVEX_MARIADB_PASSWORD=$LORVEX_BENCH_MARIADB_PASSWORD "$binary" --config "$work/$name.yml" listen \
    >"$work/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 400); do port_is_free "$port" || break; sleep 0.05; done
  # Asset ids by type: hosts 4k, ips 4k+1, users 4k+2, services 4k+3; keys "k" and the id.
  local quarter=$((assets / 4 - 1))
  local ends="" counts=""
  if sql -N "$database" -e "SHOW COLUMNS FROM relations LIKE 'from_type'" | grep -q from_type; then
    ends=", from_type, to_type"
    counts=1
  fi
  local endValues=""
  [ -z "$ends" ] || endValues=", ELT(1 + seq % 4, 'host', 'user', 'service', 'host'), ELT(1 + seq % 4, 'ip', 'host', 'host', 'host')"
  sql "$database" -e "INSERT INTO assets (id, type, value) SELECT seq, ELT(1 + seq % 4, 'host', 'ip', 'user', 'service'), CONCAT('k', seq) FROM seq_1_to_$assets"
  for start in $(seq 0 1000000 $((relations - 1))); do
    local end=$((start + 1000000 < relations ? start + 1000000 : relations))
    sql "$database" -e "INSERT IGNORE INTO relations (from_id, to_id, type, source$ends) SELECT 4 * (1 + (seq * 7919) % $quarter) + ELT(1 + seq % 4, 0, 2, 3, 0), 4 * (1 + (seq * 104729) % $quarter) + ELT(1 + seq % 4, 1, 0, 0, 0), ELT(1 + seq % 4, 'resolves', 'uses', 'runs_on', 'connects_to'), 'bench'$endValues FROM seq_$((start + 1))_to_$end"
  done
  # The counts the write path would have kept.
  [ -z "$counts" ] || sql "$database" -e "INSERT INTO type_counts (owner, type, total) SELECT 'asset', type, COUNT(*) FROM assets GROUP BY type UNION ALL SELECT 'relation', type, COUNT(*) FROM relations GROUP BY type"
  sql "$database" -e "ANALYZE TABLE assets, relations" >/dev/null
  served=$port
}

cat >"$work/measure.py" <<'PY'
import http.client, json, statistics, sys, time
port, requests = int(sys.argv[1]), int(sys.argv[2])
cases = json.load(open(sys.argv[3]))
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
def once(case):
    if case["query"] is None:
        connection.request("GET", "/api/database")
    else:
        connection.request("POST", "/api/query", json.dumps({"q": case["query"]}), {"Content-Type": "application/json"})
    answer = connection.getresponse()
    body = answer.read()
    if answer.status != 200:
        raise SystemExit("%s: %d %s" % (case["name"], answer.status, body[:300]))
for case in cases:
    once(case)  # warm-up, and the translation cached
    times = []
    for _ in range(requests):
        start = time.perf_counter()
        once(case)
        times.append(time.perf_counter() - start)
    print("%s\t%.3f" % (case["name"], 1000 * statistics.median(times)))
PY
cat >"$work/cases.json" <<'JSON'
[
 {"name": "label scan", "query": "MATCH (n:host) RETURN n LIMIT 100"},
 {"name": "key lookup", "query": "MATCH (n:ip) WHERE n.value = 'k4001' RETURN n"},
 {"name": "one hop", "query": "MATCH (h:host)-[r:resolves]->(i:ip) RETURN h, r, i LIMIT 100"},
 {"name": "two hops", "query": "MATCH (u:user)-[:uses]->(h:host)-[:resolves]->(i:ip) WHERE u.value = 'k10002' RETURN u, h, i"},
 {"name": "count", "query": "MATCH (n:service) RETURN COUNT(n)"},
 {"name": "contains", "query": "MATCH (h:host) WHERE h.value CONTAINS '999' RETURN h.value LIMIT 50"},
 {"name": "or (union)", "query": "MATCH (a:host)-[:connects_to]->(b:host) WHERE a.value = 'k400' OR b.value = 'k400' RETURN a, b"},
 {"name": "distinct page", "query": "MATCH (s:service)-[:runs_on]->(h:host) RETURN DISTINCT h.value SKIP 10 LIMIT 20"},
 {"name": "grouped count", "query": "MATCH (a)-[r]->(b) RETURN type(r), count(*)"},
 {"name": "typed count", "query": "MATCH (:host)-[r:resolves]->(:ip) RETURN count(*)"},
 {"name": "one label", "query": "MATCH (n:host) WHERE n.value CONTAINS '999' RETURN n.value"},
 {"name": "three labels", "query": "MATCH (n:host:router:switch) WHERE n.value CONTAINS '999' RETURN n.value"},
 {"name": "/api/database", "query": null}
]
JSON

printf 'graph: %s assets, %s relations; median of %s requests each, in ms\n' "$assets" "$relations" "$requests"
serve this "$build/lorvex"
port=$served
python3 "$work/measure.py" "$port" "$requests" "$work/cases.json" >"$work/this.tsv"
if [ -n "${LORVEX_BENCH_REFERENCE:-}" ]; then
  serve reference "$LORVEX_BENCH_REFERENCE"
  reference=$served
  python3 "$work/measure.py" "$reference" "$requests" "$work/cases.json" >"$work/reference.tsv"
  # Each once more, in turn, so that neither has the machine to itself: the faster run counts.
  python3 "$work/measure.py" "$port" "$requests" "$work/cases.json" >"$work/this2.tsv"
  python3 "$work/measure.py" "$reference" "$requests" "$work/cases.json" >"$work/reference2.tsv"
  python3 - "$work/this.tsv" "$work/this2.tsv" "$work/reference.tsv" "$work/reference2.tsv" <<'PY'
import math, sys
def read(path):
    return [line.rstrip("\n").split("\t") for line in open(path)]
this, again, reference, reference2 = (read(path) for path in sys.argv[1:5])
print("%-16s %12s %12s %8s" % ("", "reference", "this", "x"))
eight = []
for (name, a), (_, b), (_, r1), (_, r2) in zip(this, again, reference, reference2):
    t = min(float(a), float(b))
    r = min(float(r1), float(r2))
    ratio = r / t
    if len(eight) < 8: eight.append(ratio)
    print("%-16s %12.3f %12.3f %8.2f" % (name, r, t, ratio))
print("%-16s %12s %12s %8.2f" % ("eight (geomean)", "", "", math.exp(sum(map(math.log, eight)) / len(eight))))
PY
else
  column -t -s $'\t' "$work/this.tsv"
fi
