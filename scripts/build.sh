#!/usr/bin/env bash
# Configures and builds Lorvex into build/ (or $LORVEX_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LORVEX_BUILD_DIR:-$root/build}
jobs=${LORVEX_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${LORVEX_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" -j "$jobs"
