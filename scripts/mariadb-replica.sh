#!/usr/bin/env bash
# A read replica of a project MariaDB server (see mariadb.sh): loopback only, read-only, fed by
# GTID replication from the primary.
#   mariadb-replica.sh primary DIR
#       writes DIR/my.cnf for the primary (server id 1, a binary log); before its first start
#   mariadb-replica.sh start DIR PORT PRIMARY_DIR PRIMARY_PORT DATABASE USER [PATTERN]
#       starts the replica; on first use it is created from a copy of DATABASE on the primary,
#       with the primary's USER and password, and replicates from the copy's GTID position on.
#       Later starts resume replication where it stopped. PATTERN (a replicate-wild-do-table
#       pattern such as 'cluster%.%') limits what is replicated.
#   mariadb-replica.sh stop DIR
#       stops it by its pid
set -euo pipefail

scripts=$(cd "$(dirname "$0")" && pwd)
command=${1:?usage: mariadb-replica.sh primary DIR | start DIR PORT PRIMARY_DIR PRIMARY_PORT DATABASE USER [PATTERN] | stop DIR}
dir=${2:?data folder missing}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

client() {
  local port=$1
  shift
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot "$@"
}

case "$command" in
primary)
  if [ ! -f "$dir/my.cnf" ]; then
    cat >"$dir/my.cnf" <<CNF
[mariadbd]
server-id=1
log-bin=primary-bin
binlog-format=ROW
CNF
  fi
  ;;
start)
  port=${3:?port missing}
  primary_dir=${4:?primary folder missing}
  primary_port=${5:?primary port missing}
  database=${6:?database missing}
  user=${7:?user missing}
  pattern=${8:-}
  primary_dir=$(cd "$primary_dir" && pwd)
  new=false
  if [ ! -d "$dir/data/mysql" ]; then
    new=true
    {
      echo "[mariadbd]"
      echo "server-id=$port"
      echo "read-only=ON"
      echo "relay-log=replica-relay"
      [ -n "$pattern" ] && echo "replicate-wild-do-table=$pattern"
    } >"$dir/my.cnf"
    # The same account answers on both servers.
    (umask 077 && cp "$primary_dir/password" "$dir/password")
  fi
  "$scripts/mariadb.sh" start "$dir" "$port" "$database" "$user" >/dev/null
  if $new; then
    if [ ! -s "$primary_dir/replication-password" ]; then
      (umask 077 && openssl rand -hex 16 >"$primary_dir/replication-password")
    fi
    replication_password=$(cat "$primary_dir/replication-password")
    # Kept out of the binary log: the replica needs no replication account of its own.
    client "$primary_port" <<SQL
SET sql_log_bin = 0;
CREATE USER IF NOT EXISTS 'lorvex_replication'@'127.0.0.1' IDENTIFIED BY '$replication_password';
ALTER USER 'lorvex_replication'@'127.0.0.1' IDENTIFIED BY '$replication_password';
GRANT REPLICATION SLAVE ON *.* TO 'lorvex_replication'@'127.0.0.1';
SQL
    # The copy sets gtid_slave_pos to the position it was taken at.
    mariadb-dump --no-defaults --protocol=tcp -h127.0.0.1 -P"$primary_port" -uroot --single-transaction \
      --gtid --master-data=1 --databases "$database" | client "$port"
    client "$port" <<SQL
CHANGE MASTER TO MASTER_HOST = '127.0.0.1', MASTER_PORT = $primary_port,
  MASTER_USER = 'lorvex_replication', MASTER_PASSWORD = '$replication_password',
  MASTER_USE_GTID = slave_pos;
START SLAVE;
SQL
  fi
  for _ in $(seq 1 100); do
    status=$(client "$port" -e "SHOW SLAVE STATUS\G")
    if grep -q "Slave_IO_Running: Yes" <<<"$status" && grep -q "Slave_SQL_Running: Yes" <<<"$status"; then
      exit 0
    fi
    sleep 0.1
  done
  echo "The replica in $dir does not replicate from port $primary_port:" >&2
  grep -E "Running|Last_.*Error" <<<"$status" >&2 || true
  exit 1
  ;;
stop)
  "$scripts/mariadb.sh" stop "$dir"
  ;;
*)
  echo "unknown command $command" >&2
  exit 2
  ;;
esac
