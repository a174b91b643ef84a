# Sourced by the test and benchmark scripts: starts a MariaDB of its own on a free port, in a
# folder that goes away with the calling shell, and exports where it is.
#   start_throwaway_mariadb NAME PREFIX
# NAME is the database and user name; PREFIX_HOST, PREFIX_USER and PREFIX_PASSWORD are exported.
# The user may create databases of its own (each test or benchmark run makes a fresh one).

start_throwaway_mariadb() {
  local name=$1 prefix=$2
  throwaway_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
  local port=$((20000 + RANDOM % 30000))
  until port_is_free "$port"; do port=$((20000 + RANDOM % 30000)); done

  throwaway_dir=$(dirname "$throwaway_scripts")/.tmp/$name-mariadb-$$
  # Globals, since the trap runs after this function has returned.
  trap '"$throwaway_scripts/mariadb.sh" stop "$throwaway_dir" || true; rm -rf "$throwaway_dir"' EXIT
  # Small unless the caller asks for the sized server (the benchmarks do).
  LORVEX_MARIADB_PROFILE=${LORVEX_MARIADB_PROFILE:-small} \
    "$throwaway_scripts/mariadb.sh" start "$throwaway_dir" "$port" "$name" "$name" >/dev/null
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot \
    -e "GRANT ALL PRIVILEGES ON *.* TO '$name'@'127.0.0.1' WITH GRANT OPTION"

  export "${prefix}_HOST=127.0.0.1:$port"
  export "${prefix}_USER=$name"
  export "${prefix}_PASSWORD=$(cat "$throwaway_dir/password")"
}
