#!/usr/bin/env bash
# The console in headless Chromium against real `lorvex listen` services on the test MariaDB:
# one open, one behind a password. Builds the console first when needed.
#   console_test.sh LORVEX_BINARY OUTPUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
binary=$1
output=$2

: "${LORVEX_TEST_MARIADB_HOST:?run through scripts/test.sh, which starts the test MariaDB}"
db_host=${LORVEX_TEST_MARIADB_HOST%:*}
db_port=${LORVEX_TEST_MARIADB_HOST##*:}
database=lorvex_console_$$
work=$(mktemp -d)
pids=()

sql() {
  MYSQL_PWD=$LORVEX_TEST_MARIADB_PASSWORD mariadb --no-defaults --protocol=tcp -h"$db_host" -P"$db_port" \
    -u"$LORVEX_TEST_MARIADB_USER" "$@"
}

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  sql -e "DROP DATABASE IF EXISTS $database" || true
  sql -e "DROP DATABASE IF EXISTS ${database}_users" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/build-web.sh"

free_port() {
  local port=$((20000 + RANDOM % 30000))
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((20000 + RANDOM % 30000)); done
  echo "$port"
}

sql -e "CREATE DATABASE $database"
admin_password=$(openssl rand -hex 12)
hash=$(htpasswd -nbs admin "$admin_password" | cut -d: -f2-)

# Starts a service on a free port and waits until it answers; another test may take the port
# first, so a service that exits at once is started again on another one. The config names no
# secret of the database, which comes from the environment. Sets the port in the named variable.
start_service() {
  local name=$1 extra=$2 db=${3:-$database} port pid
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    cat >"$work/$name.yml" <<YAML
mariadb_database: $db
mariadb_username: $LORVEX_TEST_MARIADB_USER
mariadb_host: $LORVEX_TEST_MARIADB_HOST
server_listen: 127.0.0.1:$port
$extra
YAML
    # The static route serves ./web/build/ of the working directory.
    (cd "$root" && LORVEX_MARIADB_PASSWORD=$LORVEX_TEST_MARIADB_PASSWORD exec "$binary" --config "$work/$name.yml" listen \
      >"$work/$name.log" 2>&1) &
    pid=$!
    for _ in $(seq 1 300); do
      # Alive after answering: the answer came from this service, not from one that took the port.
      if curl -s -o /dev/null "http://127.0.0.1:$port/" && sleep 0.2 && kill -0 "$pid" 2>/dev/null; then
        pids+=("$pid")
        printf -v "${name}_port" %s "$port"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "The $name service did not start:" >&2
  cat "$work/$name.log" >&2
  return 1
}

start_service open ""
start_service locked "password: '$hash'"

# A service with users of the table, on a database of its own: its users close every route.
sql -e "CREATE DATABASE ${database}_users"
reader_password=$(openssl rand -hex 12)
cat >"$work/users-admin.yml" <<YAML
mariadb_database: ${database}_users
mariadb_username: $LORVEX_TEST_MARIADB_USER
mariadb_host: $LORVEX_TEST_MARIADB_HOST
YAML
add_user() {
  printf '%s\n' "$3" | LORVEX_MARIADB_PASSWORD=$LORVEX_TEST_MARIADB_PASSWORD \
    "$binary" --config "$work/users-admin.yml" user add "$1" --role "$2" >/dev/null
}
add_user rita reader "$reader_password"
add_user ada admin "$reader_password"
start_service users "" "${database}_users"

# Importers are rows of their table, as operators register them.
inventory_token=$(openssl rand -hex 24)
scanner_token=$(openssl rand -hex 24)
sql "$database" -e "INSERT INTO importers (name, auth_token) VALUES ('inventory', '$inventory_token'), ('scanner', '$scanner_token')"

post() {
  curl -sf -X POST "http://127.0.0.1:$open_port/api/graph/update?token=$1" --data-binary @- >/dev/null
}
# A moment before the first bulk, where the history of the test's database begins.
started_at=$(date -u +%Y-%m-%dT%H:%M:%S.%3NZ)
sleep 0.1
post "$inventory_token" <"$root/web/test/browser/fixture.json"
node "$root/web/sample/sample-graph.mjs" 180 | post "$scanner_token"

mkdir -p "$output"
cd "$root/web"
LORVEX_OPEN_URL=http://127.0.0.1:$open_port/ LORVEX_LOCKED_URL=http://127.0.0.1:$locked_port/ \
  LORVEX_USERS_URL=http://127.0.0.1:$users_port/ LORVEX_USER_PASSWORD=$reader_password \
  LORVEX_ADMIN_PASSWORD=$admin_password LORVEX_OUTPUT_DIR=$output \
  LORVEX_SCANNER_TOKEN=$scanner_token LORVEX_STARTED_AT=$started_at \
  node --test test/browser/console.test.mjs
