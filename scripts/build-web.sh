#!/usr/bin/env bash
# Builds the web console into web/build/: `npm ci` when the lockfile is newer than the installed
# packages, then the Vite build (which writes a gzip copy beside each text file) when a source is
# newer than the last build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/web

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "The console needs Node.js and npm: run scripts/install-deps.sh" >&2
  exit 1
fi

# The browser tests drive Debian's chromium; no package may fetch a browser of its own.
export PUPPETEER_SKIP_DOWNLOAD=1 PUPPETEER_SKIP_CHROME_DOWNLOAD=1 PUPPETEER_SKIP_CHROME_HEADLESS_SHELL_DOWNLOAD=1
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1

cd "$web"
# The test runner may start several console tests at once: one build at a time.
exec 9>"$web/.build-lock"
flock 9
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

stamp=build/index.html
if [ ! -f "$stamp" ] || [ -n "$(find index.html vite.config.ts tsconfig.json package-lock.json src -newer "$stamp" -print -quit)" ]; then
  npm run --silent build >/dev/null
  echo "Built the console into web/build/"
fi
