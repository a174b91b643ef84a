#!/usr/bin/env bash
# The test command: installs what is missing, builds Lorvex and the web console, starts a throwaway MariaDB on a free port,
# runs every test with ctest, stops the server and exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
scripts/build.sh -DLORVEX_WERROR=ON
scripts/build-web.sh

source scripts/throwaway-mariadb.sh
# The replica serves the tests of several instances, whose databases are named cluster_*.
start_throwaway_mariadb lorvex_test LORVEX_TEST_MARIADB 'cluster%.%'

ctest --test-dir "${LORVEX_BUILD_DIR:-$root/build}" --output-on-failure -j "${LORVEX_JOBS:-$(nproc)}" "$@"
