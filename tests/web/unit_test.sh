#!/usr/bin/env bash
# The console's pure logic (rows to graph elements, CSV, history, error places, query texts) and
# its API module (the shapes of the answers, the request bodies with their parameters).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/build-web.sh"
cd "$root/web"
npm run --silent test:unit
