#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a throwaway MariaDB on a free port,
# runs every test with ctest, stops the server and exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
scripts/build.sh

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=$((20000 + RANDOM % 30000))
until port_is_free "$port"; do port=$((20000 + RANDOM % 30000)); done

dir=$root/.tmp/test-mariadb-$$
cleanup() {
  scripts/mariadb.sh stop "$dir" || true
  rm -rf "$dir"
}
trap cleanup EXIT
scripts/mariadb.sh start "$dir" "$port" lorvex_test lorvex_test
# The tests create a database of their own each, so the test user may create any database.
mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot \
  -e "GRANT ALL PRIVILEGES ON *.* TO 'lorvex_test'@'127.0.0.1' WITH GRANT OPTION"

export LORVEX_TEST_MARIADB_HOST=127.0.0.1:$port
export LORVEX_TEST_MARIADB_USER=lorvex_test
LORVEX_TEST_MARIADB_PASSWORD=$(cat "$dir/password")
export LORVEX_TEST_MARIADB_PASSWORD

ctest --test-dir "${LORVEX_BUILD_DIR:-$root/build}" --output-on-failure -j "${LORVEX_JOBS:-$(nproc)}" "$@"
