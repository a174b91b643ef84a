#!/usr/bin/env bash
# Several instances on one machine: a MariaDB primary with one read replica (GTID replication)
# and two Lorvex instances sharing them, all on loopback, kept in .lorvex/cluster/.
#   scripts/cluster.sh [start]   installs what is missing, builds Lorvex and the web console, starts
#                                (creating them on first use) both servers and both instances, and
#                                prints where they are
#   scripts/cluster.sh stop      stops the instances and the servers by their pids
# LORVEX_CLUSTER_DB_PORT (default 53316; the replica takes the next port), LORVEX_CLUSTER_LISTEN_1
# and LORVEX_CLUSTER_LISTEN_2 (default 127.0.0.1:8081 and 127.0.0.1:8082) change the addresses
# written into new configuration files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

state=$root/.lorvex/cluster
primary_port=${LORVEX_CLUSTER_DB_PORT:-53316}
replica_port=$((primary_port + 1))
listens=("${LORVEX_CLUSTER_LISTEN_1:-127.0.0.1:8081}" "${LORVEX_CLUSTER_LISTEN_2:-127.0.0.1:8082}")

running() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

stop_instance() {
  local pidfile=$1
  if running "$pidfile"; then
    local pid
    pid=$(cat "$pidfile")
    kill -TERM "$pid"
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$pidfile"
}

case "${1:-start}" in
stop)
  for i in 1 2; do stop_instance "$state/lorvex-$i.pid"; done
  [ -d "$state/replica" ] && scripts/mariadb-replica.sh stop "$state/replica"
  [ -d "$state/primary" ] && scripts/mariadb.sh stop "$state/primary"
  echo "Stopped the instances and the servers in $state"
  ;;
start)
  scripts/install-deps.sh
  scripts/build.sh
  scripts/build-web.sh
  mkdir -p "$state"
  # The primary writes the binary log its replica reads; its options must exist before its first start.
  scripts/mariadb-replica.sh primary "$state/primary"
  scripts/mariadb.sh start "$state/primary" "$primary_port" lorvex lorvex >/dev/null
  password=$(cat "$state/primary/password")

  # The demo importer, as the run command makes it, on the primary: the replica copies it.
  if [ ! -s "$state/demo-token" ]; then
    (umask 077 && openssl rand -hex 24 >"$state/demo-token")
  fi
  token=$(cat "$state/demo-token")
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$primary_port" -ulorvex -p"$password" lorvex <<SQL
CREATE TABLE IF NOT EXISTS importers (
	id INTEGER AUTO_INCREMENT NOT NULL,
	name VARCHAR(64) NOT NULL,
	auth_token VARCHAR(64) NOT NULL,

	CONSTRAINT pk_importer PRIMARY KEY (id),
	UNIQUE unique_importer_idx (name, auth_token)
);
INSERT IGNORE INTO importers (name, auth_token) VALUES ('demo', '$token');
SQL
  # Both servers share the machine: the replica keeps the server's default sizes.
  LORVEX_MARIADB_PROFILE=small \
    scripts/mariadb-replica.sh start "$state/replica" "$replica_port" "$state/primary" "$primary_port" lorvex lorvex

  for i in 1 2; do
    config=$state/config-$i.yml
    if [ ! -f "$config" ]; then
      (umask 077 && cat >"$config" <<YAML
mariadb_database: lorvex
mariadb_username: lorvex
mariadb_password: "$password"
mariadb_host: 127.0.0.1:$primary_port
mariadb_read_hosts: 127.0.0.1:$replica_port
server_listen: ${listens[$((i - 1))]}
YAML
      )
    fi
    pidfile=$state/lorvex-$i.pid
    if running "$pidfile"; then
      echo "Instance $i is already running (pid $(cat "$pidfile"))"
      continue
    fi
    nohup build/lorvex --config "$config" listen >"$state/lorvex-$i.log" 2>&1 </dev/null &
    echo $! >"$pidfile"
  done

  urls=()
  for i in 1 2; do
    listen=$(sed -n 's/^server_listen: *//p' "$state/config-$i.yml")
    url=http://$listen
    urls+=("$url")
    for _ in $(seq 1 300); do
      curl -s -o /dev/null "$url/" && break
      if ! running "$state/lorvex-$i.pid"; then
        echo "Instance $i did not start; see $state/lorvex-$i.log:" >&2
        tail -n 20 "$state/lorvex-$i.log" >&2
        exit 1
      fi
      sleep 0.1
    done
  done

  cat <<TEXT

Two Lorvex instances share one database: ${urls[0]}/ and ${urls[1]}/ (the console on both)
(MariaDB primary on 127.0.0.1:$primary_port, read replica on 127.0.0.1:$replica_port; configuration,
logs and data in .lorvex/cluster). Either instance takes the updates; the bulks are applied one
at a time. Queries go to the replica. The demo importer's token is $token

Try:
  curl -s -X POST "${urls[0]}/api/graph/update?token=$token" \\
    -d '{"updates":{"asset_upserts":[{"type":"device","key":"laptop"}]},"schema":{"vertices":["device"],"edges":[]}}'
  curl -s -X POST "${urls[1]}/api/query" -d '{"q":"MATCH (d:device) RETURN d.value"}'
Stop everything with: scripts/cluster.sh stop

TEXT
  ;;
*)
  echo "usage: scripts/cluster.sh [start|stop]" >&2
  exit 2
  ;;
esac
