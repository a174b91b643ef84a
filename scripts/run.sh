#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the project's own MariaDB in .lorvex/,
# writes config.yml for it, registers a demo importer, builds the web console and runs `lorvex listen`;
# on an empty database, a sample graph is posted through the demo importer once the service answers.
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

# The demo importer: a row in importers with a generated token, kept across runs.
if [ ! -s "$state/demo-token" ]; then
  (umask 077 && openssl rand -hex 24 >"$state/demo-token")
fi
token=$(cat "$state/demo-token")
mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$db_port" -ulorvex -p"$password" lorvex <<SQL
CREATE TABLE IF NOT EXISTS importers (
	id INTEGER AUTO_INCREMENT NOT NULL,
	name VARCHAR(64) NOT NULL,
	auth_token VARCHAR(64) NOT NULL,

	CONSTRAINT pk_importer PRIMARY KEY (id),
	UNIQUE unique_importer_idx (name, auth_token)
);
INSERT IGNORE INTO importers (name, auth_token) VALUES ('demo', '$token');
SQL

url=http://$listen

# Something to look at on the first visit: a small infrastructure, posted by the demo importer.
# Before the first `listen` there are no tables yet, and so no asset either.
assets=$(build/lorvex --config config.yml count 2>/dev/null | sed -n 's/^\([0-9]*\) assets$/\1/p' || true)
if [ "${assets:-0}" = 0 ]; then
  (
    for _ in $(seq 1 300); do
      curl -s -o /dev/null "$url/" && break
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
A demo importer "demo" is registered with the token $token

Try, from another terminal:
  curl -s -X POST "$url/api/graph/update?token=$token" \\
    -d '{"updates":{"asset_upserts":[{"type":"device","key":"laptop"},{"type":"software","key":"editor"}],"relation_upserts":[{"type":"uses","from":{"type":"device","key":"laptop"},"to":{"type":"software","key":"editor"}}]},"schema":{"vertices":["device","software"],"edges":[{"from_type":"device","relation_type":"uses","to_type":"software"}]}}'
  curl -s "$url/api/graph/read?token=$token"
  curl -s "$url/api/sources"
  curl -s "$url/api/schema"
  curl -s -X POST "$url/api/query" -d '{"q":"MATCH (d:device)-[:uses]->(s:software) RETURN d, s.value"}'
  build/lorvex --config config.yml count
Stop the service with Ctrl-C; stop the database with: scripts/mariadb.sh stop .lorvex/mariadb

TEXT
exec build/lorvex --config config.yml listen
