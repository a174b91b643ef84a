# Sourced by the test and benchmark scripts: starts a MariaDB of its own on a free port, in a
# folder that goes away with the calling shell, and exports where it is.
#   start_throwaway_mariadb NAME PREFIX [PATTERN]
# NAME is the database and user name; PREFIX_HOST, PREFIX_USER and PREFIX_PASSWORD are exported.
# The user may create databases of its own (each test or benchmark run makes a fresh one).
# With PATTERN (such as 'cluster%.%') the server also gets a read replica of the databases that
# match it: PREFIX_REPLICA_HOST is where it answers to the same user (reads only) and
# PREFIX_REPLICA_DIR its folder, for scripts/mariadb.sh stop and start.

start_throwaway_mariadb() {
  local name=$1 prefix=$2 pattern=${3:-}
  throwaway_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
  # Below the range the system takes local ports of outgoing connections from: a port that a
  # client connection holds, or held a moment ago, cannot be listened on.
  local ephemeral=32768
  [ -r /proc/sys/net/ipv4/ip_local_port_range ] && read -r ephemeral _ </proc/sys/net/ipv4/ip_local_port_range
  local span=$((ephemeral - 20000))
  [ "$span" -ge 1000 ] || span=30000
  free_port() {
    local port=$((20000 + RANDOM % span))
    until port_is_free "$port" && [ "$port" != "${1:-}" ]; do port=$((20000 + RANDOM % span)); done
    echo "$port"
  }
  local port
  port=$(free_port)

  throwaway_dir=$(dirname "$throwaway_scripts")/.tmp/$name-mariadb-$$
  throwaway_replica_dir=
  # Globals, since the trap runs after this function has returned.
  trap '[ -z "$throwaway_replica_dir" ] || "$throwaway_scripts/mariadb.sh" stop "$throwaway_replica_dir" || true
        "$throwaway_scripts/mariadb.sh" stop "$throwaway_dir/primary" || true; rm -rf "$throwaway_dir"' EXIT
  # Small unless the caller asks for the sized server (the benchmarks do); the replica too.
  local profile=${LORVEX_MARIADB_PROFILE:-small}
  [ -z "$pattern" ] || "$throwaway_scripts/mariadb-replica.sh" primary "$throwaway_dir/primary"
  LORVEX_MARIADB_PROFILE=$profile \
    "$throwaway_scripts/mariadb.sh" start "$throwaway_dir/primary" "$port" "$name" "$name" >/dev/null
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot \
    -e "GRANT ALL PRIVILEGES ON *.* TO '$name'@'127.0.0.1' WITH GRANT OPTION"

  export "${prefix}_HOST=127.0.0.1:$port"
  export "${prefix}_USER=$name"
  export "${prefix}_PASSWORD=$(cat "$throwaway_dir/primary/password")"

  if [ -n "$pattern" ]; then
    local replica_port
    replica_port=$(free_port "$port")
    throwaway_replica_dir=$throwaway_dir/replica
    LORVEX_MARIADB_PROFILE=$profile "$throwaway_scripts/mariadb-replica.sh" start "$throwaway_replica_dir" \
      "$replica_port" "$throwaway_dir/primary" "$port" "$name" "$name" "$pattern"
    mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$replica_port" -uroot \
      -e "GRANT SELECT, REPLICATION SLAVE ADMIN ON *.* TO '$name'@'127.0.0.1'"
    export "${prefix}_REPLICA_HOST=127.0.0.1:$replica_port"
    export "${prefix}_REPLICA_DIR=$throwaway_replica_dir"
  fi
}
