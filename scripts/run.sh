#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the project's own MariaDB in .lorvex/,
# writes config.yml for it, registers a demo importer with `lorvex importer`, builds the web console
# and runs `lorvex listen`; on an empty database, a sample graph is posted through the demo importer
# once the service answers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

db_port=${LORVEX_DB_PORT:-53306}
listen=${LORVEX_LISTEN:-127.0.0.1:8080}
state=$root/.lorvex

scripts/install-deps.sh
scripts/build.sh
scripts/build-web.sh
scripts/mariadb.sh start "$state/mariadb" "$db_port" lorvex lorvex
password=$(cat "$state/mariadb/password")

if [ ! -f config.yml ]; then
  (umask 077 && cat >config.yml <<YAML
mariadb_database: lorvex
mariadb_username: lorvex
mariadb_password: "$password"
mariadb_host: 127.0.0.1:$db_port
server_listen: $listen
YAML
  )
  echo "Wrote config.yml"
fi

# The demo importer, registered with `lorvex importer`; its token is kept in .lorvex/demo-token
# (the database keeps only its digest), and a new one is made when that file is gone.
importers=$(build/lorvex --config config.yml importer list | tail -n +2)
if [ ! -s "$state/demo-token" ] || ! grep -qx demo <<<"$importers"; then
  action=add
  grep -qx demo <<<"$importers" && action=rotate
  (umask 077 && build/lorvex --config config.yml importer "$action" demo | tail -n 1 >"$state/demo-token")
fi
token=$(cat "$state/demo-token")

url=http://$listen

# Something to look at on the first visit: a small infrastructure, posted by the demo importer.
# `lorvex importer` above has created the tables, so the count works on a new database.
assets=$(build/lorvex --config config.yml count 2>/dev/null | sed -n 's/^\([0-9]*\) assets$/\1/p' || true)
if [ "${assets:-0}" = 0 ]; then
  (
    for _ in $(seq 1 300); do
      curl -s -o /dev/null -f "$url/healthz" && break
      sleep 0.2
    done
    node web/sample/sample-graph.mjs 60 |
      curl -s -o /dev/null -X POST "$url/api/graph/update?token=$token" --data-binary @- &&
      echo "Posted a sample graph through the demo importer"
  ) &
fi

cat <<TEXT

Lorvex is starting on $url (MariaDB on 127.0.0.1:$db_port, data in .lorvex/mariadb).
The console: $url/
A demo importer "demo" is registered with the token $token (in .lorvex/demo-token)

Try, from another terminal:
  curl -s -X POST "$url/api/graph/update?token=$token" \\
    -d '{"updates":{"asset_upserts":[{"type":"device","key":"laptop"},{"type":"software","key":"editor"}],"relation_upserts":[{"type":"uses","from":{"type":"device","key":"laptop"},"to":{"type":"software","key":"editor"}}]},"schema":{"vertices":["device","software"],"edges":[{"from_type":"device","relation_type":"uses","to_type":"software"}]}}'
  curl -s "$url/api/graph/read?token=$token"
  curl -s "$url/api/graph/status?token=$token"
  curl -s "$url/api/sources"
  curl -s "$url/api/schema"
  curl -s -X POST "$url/api/query" -d '{"q":"MATCH (d:device)-[:uses]->(s:software) RETURN d, s.value"}'
  curl -s -X POST "$url/api/query" -d '{"q":"MATCH (h:host)-[:runs]->(:software)<-[:affects]-(v:vulnerability) WHERE v.score >= 9.0 RETURN h.key, h.os, v.key, v.score"}'
  curl -s "$url/metrics"
  curl -s "$url/readyz"
  build/lorvex --config config.yml count
  build/lorvex --config config.yml importer add another-source
Stop the service with Ctrl-C; stop the database with: scripts/mariadb.sh stop .lorvex/mariadb

TEXT
exec build/lorvex --config config.yml listen
