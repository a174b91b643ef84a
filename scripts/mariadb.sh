#!/usr/bin/env bash
# A MariaDB server that belongs to the project: its own data directory, loopback only, no systemd.
#   mariadb.sh start DIR PORT DATABASE USER   starts it (creating it on first use) and prints
#                                              the generated password's file, DIR/password
#   mariadb.sh stop DIR                        stops it by its pid
# Server options of its own (replication, for one) go in DIR/my.cnf, read when it exists.
# The server is sized for bulk loads: a buffer pool of a quarter of the memory the machine (or
# its control group) has, and a redo log large enough for a batch of inserts. Commits stay
# durable. LORVEX_MARIADB_PROFILE=small keeps the server's own defaults (the test servers).
set -euo pipefail

command=${1:?usage: mariadb.sh start DIR PORT DATABASE USER | stop DIR}
dir=${2:?data folder missing}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
pidfile=$dir/mysqld.pid

run_as=()
[ "$(id -u)" -eq 0 ] && run_as=(--user=root)
defaults=(--no-defaults)
[ -f "$dir/my.cnf" ] && defaults=(--defaults-file="$dir/my.cnf")

# The memory this process may use, in bytes: the machine's, or its control group's when lower.
available_memory() {
  local total limit
  total=$(awk '/^MemTotal:/ { print $2 * 1024 }' /proc/meminfo)
  limit=$(cat /sys/fs/cgroup/memory.max 2>/dev/null || cat /sys/fs/cgroup/memory/memory.limit_in_bytes 2>/dev/null || echo max)
  if [[ "$limit" =~ ^[0-9]+$ ]] && [ "$limit" -lt "$total" ]; then total=$limit; fi
  echo "$total"
}

server_sizing() {
  if [ "${LORVEX_MARIADB_PROFILE:-}" = small ]; then return; fi
  local pool=$(($(available_memory) / 4))
  # The server rounds the pool to whole chunks of 128 MiB; below that, it keeps its default.
  pool=$((pool / 134217728 * 134217728))
  [ "$pool" -ge 134217728 ] && echo "--innodb-buffer-pool-size=$pool"
  echo "--innodb-log-file-size=1G"
  echo "--innodb-log-buffer-size=64M"
  echo "--innodb-flush-log-at-trx-commit=1"
}

client() {
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot "$@"
}

case "$command" in
start)
  port=${3:?port missing}
  database=${4:?database missing}
  user=${5:?user missing}
  if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    echo "MariaDB already running in $dir"
  else
    mkdir -p "$dir/tmp"
    if [ ! -d "$dir/data/mysql" ]; then
      # A temporary folder of its own: installs running side by side collide in /tmp.
      TMPDIR="$dir/tmp" mariadb-install-db --no-defaults --datadir="$dir/data" "${run_as[@]}" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
        cat "$dir/install.log" >&2
        exit 1
      }
    fi
    mariadbd "${defaults[@]}" --datadir="$dir/data" --socket="$dir/mysqld.sock" --pid-file="$pidfile" \
      --log-error="$dir/error.log" --tmpdir="$dir/tmp" --port="$port" --bind-address=127.0.0.1 \
      "${run_as[@]}" --skip-name-resolve --character-set-server=utf8mb4 \
      --collation-server=utf8mb4_general_ci $(server_sizing) </dev/null >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
      client -e "SELECT 1" >/dev/null 2>&1 && break
      if ! kill -0 $! 2>/dev/null; then
        echo "MariaDB failed to start; see $dir/error.log:" >&2
        tail -n 20 "$dir/error.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    client -e "SELECT 1" >/dev/null 2>&1 || { echo "MariaDB did not answer in time" >&2; exit 1; }
  fi
  if [ ! -s "$dir/password" ]; then
    (umask 077 && openssl rand -hex 16 >"$dir/password")
  fi
  password=$(cat "$dir/password")
  client <<SQL
CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS '$user'@'127.0.0.1' IDENTIFIED BY '$password';
ALTER USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON \`$database\`.* TO '$user'@'127.0.0.1';
SQL
  ;;
stop)
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 200); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  ;;
*)
  echo "unknown command $command" >&2
  exit 2
  ;;
esac
